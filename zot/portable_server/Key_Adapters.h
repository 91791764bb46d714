#ifndef ZOT_KEY_ADAPTERS_H
#define ZOT_KEY_ADAPTERS_H

// The keys of the object adapter's maps, which become object ids and parts
// of the object keys clients hold: counter keys for ids the adapter
// assigns, and the adapters between an active map's slot key and the
// octets that carry it. Every word is a 32-bit value in host order.
//
// Encoded keys reach `decode` from clients: one shorter than the slot key
// (8 octets) is refused with -1, nothing past its end is read. The plain
// keys `decode` makes are views of the encoded key's octets (not owned):
// valid only while the encoded key is alive and unchanged.

#include <cstdint>

#include "qel/Active_Map_Manager_Key.h"
#include "zot/sequences/Basic_Sequences.h"

namespace zot_key_adapters {

constexpr CORBA::ULong slot_key_size =
    static_cast<CORBA::ULong>(QEL_Active_Map_Manager_Key::size());

// Decoding runs for every request: inline.
inline int decode_slot_key(const CORBA::OctetSeq &modified_key,
                           QEL_Active_Map_Manager_Key &active_key) {
  if (modified_key.length() < slot_key_size)
    return -1;
  active_key.decode(modified_key.get_buffer());
  return 0;
}

// `view` refers to the octets of `key` from `offset` on, without owning
// them.
inline void make_view(const CORBA::OctetSeq &key, CORBA::ULong offset,
                      CORBA::OctetSeq &view) {
  CORBA::Octet *octets = const_cast<CORBA::Octet *>(key.get_buffer());
  view.replace(key.maximum() - offset, key.length() - offset,
               octets == nullptr ? nullptr : octets + offset, false);
}

} // namespace zot_key_adapters

// Makes 4-octet keys from a counter: the first is 1. Each map holds its own.
class ZOT_Incremental_Key_Generator {
public:
  int operator()(CORBA::OctetSeq &key);

private:
  uint32_t counter_ = 0;
};

// The encoded key is the slot key alone; the plain key is not kept.
class ZOT_Ignore_Original_Key_Adapter {
public:
  int encode(const CORBA::OctetSeq &original_key,
             const QEL_Active_Map_Manager_Key &active_key,
             CORBA::OctetSeq &modified_key);
  int decode(const CORBA::OctetSeq &modified_key,
             QEL_Active_Map_Manager_Key &active_key) {
    return zot_key_adapters::decode_slot_key(modified_key, active_key);
  }
  // A view of the whole encoded key.
  int decode(const CORBA::OctetSeq &modified_key,
             CORBA::OctetSeq &original_key) {
    zot_key_adapters::make_view(modified_key, 0, original_key);
    return 0;
  }
};

// The encoded key is the slot key followed by the plain key's octets.
class ZOT_Preserve_Original_Key_Adapter {
public:
  int encode(const CORBA::OctetSeq &original_key,
             const QEL_Active_Map_Manager_Key &active_key,
             CORBA::OctetSeq &modified_key);
  int decode(const CORBA::OctetSeq &modified_key,
             QEL_Active_Map_Manager_Key &active_key) {
    return zot_key_adapters::decode_slot_key(modified_key, active_key);
  }
  // A view of the octets behind the slot key.
  int decode(const CORBA::OctetSeq &modified_key,
             CORBA::OctetSeq &original_key) {
    if (modified_key.length() < zot_key_adapters::slot_key_size)
      return -1;
    zot_key_adapters::make_view(modified_key, zot_key_adapters::slot_key_size,
                                original_key);
    return 0;
  }
};

#endif // ZOT_KEY_ADAPTERS_H
