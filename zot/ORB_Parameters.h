#ifndef ZOT_ORB_PARAMETERS_H
#define ZOT_ORB_PARAMETERS_H

// The settings an ORB takes from its -ORB options.
//
// Built so far: the settings the GIOP layer reads, with their defaults;
// the option parsing and the other settings arrive with ORB initialisation.

#include <cstddef>

#include "qel/OutputCDR.h"
#include "zot/Basic_Types.h"

class ZOT_ORB_Parameters {
public:
  // Below this many octets an octet block is copied instead of chained
  // ("-ORBCDRTradeoff").
  size_t cdr_memcpy_tradeoff() const { return cdr_memcpy_tradeoff_; }
  void cdr_memcpy_tradeoff(size_t octets) { cdr_memcpy_tradeoff_ = octets; }

  // The largest GIOP message sent whole, 0 for no limit
  // ("-ORBMaxMessageSize").
  CORBA::ULong max_message_size() const { return max_message_size_; }
  void max_message_size(CORBA::ULong octets) { max_message_size_ = octets; }

  // The largest GIOP message accepted from a peer, header included, and
  // the most octets of fragments a connection keeps waiting for their last
  // part; a peer that announces more is disconnected. 64 MiB by default.
  size_t max_incoming_message_size() const {
    return max_incoming_message_size_;
  }
  void max_incoming_message_size(size_t octets) {
    max_incoming_message_size_ = octets;
  }

private:
  size_t cdr_memcpy_tradeoff_ = QEL_DEFAULT_CDR_MEMCPY_TRADEOFF;
  CORBA::ULong max_message_size_ = 0;
  size_t max_incoming_message_size_ = size_t{64} << 20; // 64 MiB
};

#endif // ZOT_ORB_PARAMETERS_H
