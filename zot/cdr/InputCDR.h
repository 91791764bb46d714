#ifndef ZOT_INPUTCDR_H
#define ZOT_INPUTCDR_H

// The broker's input stream: the framework's CDR reader plus the ORB core
// the data arrived for (null for a stream made without one), the mapping of
// a failed read to the system exception the client or the server must
// raise, and the value-type indirection tables, shared by counting.
//
// Every framework constructor exists with a trailing ORB core (null by
// default). Generated extraction operators use the framework's reads;
// whether received octets may share the stream's block they ask of the
// stream itself (`share_octets()`), not of the ORB core, which sits above
// the streams.

#include <cstddef>

#include "qel/InputCDR.h"
#include "qel/Intrusive_Auto_Ptr.h"
#include "zot/types/Basic_Types.h"
#include "zot/cdr/VT_Indirection_Map_T.h"

class ZOT_ORB_Core;
class ZOT_OutputCDR;

class ZOT_InputCDR : public QEL_InputCDR {
public:
  typedef QEL_Intrusive_Auto_Ptr<ZOT_VT_String_Map> String_Map_Handle;
  typedef QEL_Intrusive_Auto_Ptr<ZOT_VT_Value_Map> Value_Map_Handle;

  // Over the caller's `size` octets, read in place.
  ZOT_InputCDR(const char *buf, size_t size,
               int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
               CORBA::Octet major_version = 1, CORBA::Octet minor_version = 2,
               ZOT_ORB_Core *orb_core = nullptr);
  // An empty stream over an owned buffer of `size` octets.
  explicit ZOT_InputCDR(size_t size,
                        int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
                        CORBA::Octet major_version = 1,
                        CORBA::Octet minor_version = 2,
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
  // The unread data of `rhs` (the framework's copy rules), with rhs's ORB
  // core or the given one.
  ZOT_InputCDR(const ZOT_InputCDR &rhs);
  ZOT_InputCDR(const ZOT_InputCDR &rhs, ZOT_ORB_Core *orb_core);
  // The `size` octets `offset` octets after rhs's read position.
  ZOT_InputCDR(const ZOT_InputCDR &rhs, size_t size, size_t offset,
               ZOT_ORB_Core *orb_core = nullptr);
  // The encapsulation of `size` octets at rhs's read position.
  ZOT_InputCDR(const ZOT_InputCDR &rhs, size_t size,
               ZOT_ORB_Core *orb_core = nullptr);
  // Takes over rhs's data.
  ZOT_InputCDR(Transfer_Contents rhs, ZOT_ORB_Core *orb_core = nullptr);
  // A copy of everything `rhs` has written, in one new block (later writes
  // into rhs do not show here). A null allocator is the framework's
  // default: a caller with an ORB core passes the core's output-CDR
  // allocators.
  ZOT_InputCDR(const ZOT_OutputCDR &rhs,
               QEL_Allocator *buffer_allocator = nullptr,
               QEL_Allocator *data_block_allocator = nullptr,
               QEL_Allocator *message_block_allocator = nullptr,
               ZOT_ORB_Core *orb_core = nullptr);
  ~ZOT_InputCDR() override;

  // Shares rhs's data (the framework's rules), ORB core and tables.
  ZOT_InputCDR &operator=(const ZOT_InputCDR &rhs) = default;

  ZOT_ORB_Core *orb_core() const { return orb_core_; }
  // Another core, as if the stream were made for it.
  void orb_core(ZOT_ORB_Core *orb_core) {
    orb_core_ = orb_core;
    share_octets_ = orb_core != nullptr;
  }

  // Whether received octet sequences may keep the stream's block instead of
  // a copy, its reference count being shared between threads. Set when the
  // stream is made for an ORB core (or copied from a stream that has it),
  // clear without one; whoever makes a stream for a core whose resource
  // factory does not say its input allocators are locked clears it.
  bool share_octets() const { return share_octets_; }
  void share_octets(bool share) { share_octets_ = share; }

  // Clears flag bits of the stream's own message block.
  void clr_mb_flags(QEL_Message_Block::Message_Flags flags);

  // Client side: the reply of an operation that ran. EINVAL: MARSHAL
  // 0x4F4D0006; ERANGE: DATA_CONVERSION 0x4F4D0001; EACCES: INV_OBJREF
  // 0x4F4D0002; anything else: MARSHAL 0; all COMPLETED_YES.
  [[noreturn]] static void throw_stub_exception(int error_num);
  // Server side: a request whose operation has not run. EINVAL: MARSHAL
  // 0x4F4D0005; ERANGE: DATA_CONVERSION 0x4F4D0001; EACCES: BAD_PARAM
  // 0x4F4D0017; anything else: MARSHAL 0; all COMPLETED_NO.
  [[noreturn]] static void throw_skel_exception(int error_num);

  // --- value-type indirection tables: by repository id, by codebase URL,
  // by value ---
  ZOT_VT_String_Map *get_repo_id_map() const { return repo_id_map_.get(); }
  ZOT_VT_String_Map *get_codebase_url_map() const {
    return codebase_url_map_.get();
  }
  ZOT_VT_Value_Map *get_value_map() const { return value_map_.get(); }
  // Holds one reference to `map` (null: none), dropping the old one.
  void set_repo_id_map(ZOT_VT_String_Map *map) { repo_id_map_.reset(map); }
  void set_codebase_url_map(ZOT_VT_String_Map *map) {
    codebase_url_map_.reset(map);
  }
  void set_value_map(ZOT_VT_Value_Map *map) { value_map_.reset(map); }
  // Empties the tables that exist; they stay with the stream.
  void reset_vt_indirect_maps();

private:
  ZOT_ORB_Core *orb_core_;
  bool share_octets_;
  String_Map_Handle repo_id_map_;
  String_Map_Handle codebase_url_map_;
  Value_Map_Handle value_map_;
};

#endif // ZOT_INPUTCDR_H
