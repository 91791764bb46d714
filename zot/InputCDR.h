#ifndef ZOT_INPUTCDR_H
#define ZOT_INPUTCDR_H

// The broker's input stream: the framework's CDR reader plus the ORB core
// the data arrived for (null for a stream made without one). Generated
// extraction operators use the framework's reads on it; what they need of
// the ORB core (whether a received octet sequence may share the stream's
// buffer) they ask through `orb_core()`.

#include <cstddef>

#include "qel/InputCDR.h"
#include "zot/Basic_Types.h"

class ZOT_ORB_Core;

class ZOT_InputCDR : public QEL_InputCDR {
public:
  // Over the caller's `size` octets, read in place.
  ZOT_InputCDR(const char *buf, size_t size,
               int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
               CORBA::Octet major_version = 1, CORBA::Octet minor_version = 2,
               ZOT_ORB_Core *orb_core = nullptr);
  // Adopts the reference `data` carries (`flag` DONT_DELETE: the caller
  // keeps it).
  ZOT_InputCDR(QEL_Data_Block *data, QEL_Message_Block::Message_Flags flag = 0,
               int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
               CORBA::Octet major_version = 1, CORBA::Octet minor_version = 2,
               ZOT_ORB_Core *orb_core = nullptr);
  // As above with the data framed by two offsets from the buffer's base.
  ZOT_InputCDR(QEL_Data_Block *data, QEL_Message_Block::Message_Flags flag,
               size_t read_pointer_position, size_t write_pointer_position,
               int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
               CORBA::Octet major_version = 1, CORBA::Octet minor_version = 2,
               ZOT_ORB_Core *orb_core = nullptr);
  // A copy of the chain in one block of the stream's own, whose reference
  // count `lock` guards.
  explicit ZOT_InputCDR(const QEL_Message_Block *data,
                        int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
                        CORBA::Octet major_version = 1,
                        CORBA::Octet minor_version = 2,
                        QEL_Lock *lock = nullptr,
                        ZOT_ORB_Core *orb_core = nullptr);

  ZOT_ORB_Core *orb_core() const { return orb_core_; }

private:
  ZOT_ORB_Core *orb_core_;
};

#endif // ZOT_INPUTCDR_H
