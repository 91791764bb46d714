#include "zot/portable_server/Key_Adapters.h"

#include <cstring>

namespace {

constexpr CORBA::ULong slot_key_size =
    static_cast<CORBA::ULong>(QEL_Active_Map_Manager_Key::size());

int decode_slot_key(const CORBA::OctetSeq &modified_key,
                    QEL_Active_Map_Manager_Key &active_key) {
  if (modified_key.length() < slot_key_size)
    return -1;
  active_key.decode(modified_key.get_buffer());
  return 0;
}

// `view` refers to `length` octets of `key` from `offset` on, without
// owning them.
void make_view(const CORBA::OctetSeq &key, CORBA::ULong offset,
               CORBA::OctetSeq &view) {
  CORBA::Octet *octets = const_cast<CORBA::Octet *>(key.get_buffer());
  view.replace(key.maximum() - offset, key.length() - offset,
               octets == nullptr ? nullptr : octets + offset, false);
}

} // namespace

int ZOT_Incremental_Key_Generator::operator()(CORBA::OctetSeq &key) {
  key.length(sizeof counter_);
  ++counter_;
  std::memcpy(key.get_buffer(), &counter_, sizeof counter_);
  return 0;
}

int ZOT_Ignore_Original_Key_Adapter::encode(
    const CORBA::OctetSeq &, const QEL_Active_Map_Manager_Key &active_key,
    CORBA::OctetSeq &modified_key) {
  modified_key.length(slot_key_size);
  active_key.encode(modified_key.get_buffer());
  return 0;
}

int ZOT_Ignore_Original_Key_Adapter::decode(
    const CORBA::OctetSeq &modified_key,
    QEL_Active_Map_Manager_Key &active_key) {
  return decode_slot_key(modified_key, active_key);
}

int ZOT_Ignore_Original_Key_Adapter::decode(const CORBA::OctetSeq &modified_key,
                                            CORBA::OctetSeq &original_key) {
  make_view(modified_key, 0, original_key);
  return 0;
}

int ZOT_Preserve_Original_Key_Adapter::encode(
    const CORBA::OctetSeq &original_key,
    const QEL_Active_Map_Manager_Key &active_key,
    CORBA::OctetSeq &modified_key) {
  const CORBA::ULong length = original_key.length();
  modified_key.length(length + slot_key_size);
  CORBA::Octet *octets = modified_key.get_buffer();
  active_key.encode(octets);
  if (length != 0)
    std::memcpy(octets + slot_key_size, original_key.get_buffer(), length);
  return 0;
}

int ZOT_Preserve_Original_Key_Adapter::decode(
    const CORBA::OctetSeq &modified_key,
    QEL_Active_Map_Manager_Key &active_key) {
  return decode_slot_key(modified_key, active_key);
}

int ZOT_Preserve_Original_Key_Adapter::decode(
    const CORBA::OctetSeq &modified_key, CORBA::OctetSeq &original_key) {
  if (modified_key.length() < slot_key_size)
    return -1;
  make_view(modified_key, slot_key_size, original_key);
  return 0;
}
