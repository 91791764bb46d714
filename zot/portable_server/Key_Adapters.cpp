/*
 * Writes the octets of generated ids and of keys that carry a slot key; each output is sized
 * before its buffer is fetched.
 */
#include "zot/portable_server/Key_Adapters.h"

#include <cstring>

using zot_key_adapters::slot_key_size;

int ZOT_Incremental_Key_Generator::operator()(CORBA::OctetSeq &key) {
  key.length(sizeof counter_);
  // Counting before copying makes the first key 1; after 4294967295 the counter wraps to 0.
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

int ZOT_Preserve_Original_Key_Adapter::encode(
    const CORBA::OctetSeq &original_key,
    const QEL_Active_Map_Manager_Key &active_key,
    CORBA::OctetSeq &modified_key) {
  const CORBA::ULong length = original_key.length();
  // A 5-octet plain key gives 13 octets: slot key in 0 to 7, plain key from 8.
  modified_key.length(length + slot_key_size);
  CORBA::Octet *octets = modified_key.get_buffer();
  active_key.encode(octets);
  if (length != 0)
    std::memcpy(octets + slot_key_size, original_key.get_buffer(), length);
  return 0;
}
