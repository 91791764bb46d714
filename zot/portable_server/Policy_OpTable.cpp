/*
 * Finds the row of a `CORBA::Policy` operation name with one hash and at most one comparison.
 * `lookup` checks the length, hashes the name to an index into `wordlist`, and accepts the row
 * only if the whole name matches. The weights, the bounds and the row positions depend on one
 * another and must change together.
 */
#include "zot/portable_server/Policy_OpTable.h"

#include <cstring>

#include "zot/portable_server/Policy_Skeleton.h"

namespace {

constexpr unsigned int min_word_length = 4;
constexpr unsigned int max_word_length = 16;
constexpr unsigned int min_hash_value = 4;
constexpr unsigned int max_hash_value = 21;

// 0 for '_', 'a', 'c', 'd', 't' and 'y', 5 for 'e', 22 for every other
// character below 128.
constexpr unsigned char weight(unsigned char c) {
  switch (c) {
  case '_':
  case 'a':
  case 'c':
  case 'd':
  case 't':
  case 'y':
    return 0;
  case 'e':
    return 5;
  default:
    return 22;
  }
}

using POA_CORBA::_ZOT_Policy_Direct_Proxy_Impl;

// A row's position is its name's hash: `copy` is 4 + 0 + 0 = 4, and `_get_policy_type` is 16 + 0 +
// 5 = 21. A row moved elsewhere is no longer found. The built-in operations have no direct proxy
// function.
const ZOT_operation_db_entry wordlist[max_hash_value + 1] = {
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"copy", &POA_CORBA::Policy::copy_skel,
     &_ZOT_Policy_Direct_Proxy_Impl::copy},
    {"_is_a", &ZOT_ServantBase::_is_a_thru_poa_skel, nullptr},
    {"", nullptr, nullptr},
    {"destroy", &POA_CORBA::Policy::destroy_skel,
     &_ZOT_Policy_Direct_Proxy_Impl::destroy},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"_component", &ZOT_ServantBase::_component_thru_poa_skel, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"_non_existent", &ZOT_ServantBase::_non_existent_thru_poa_skel, nullptr},
    {"_repository_id", &ZOT_ServantBase::_repository_id_thru_poa_skel, nullptr},
    {"_interface", &ZOT_ServantBase::_interface_skel, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"_get_policy_type", &POA_CORBA::Policy::_get_policy_type_skel,
     &_ZOT_Policy_Direct_Proxy_Impl::_get_policy_type},
};

} // namespace

unsigned int ZOT_CORBA_Policy_Perfect_Hash_OpTable::hash(const char *str,
                                                         unsigned int len) {
  return len + weight(static_cast<unsigned char>(str[0])) +
         weight(static_cast<unsigned char>(str[len - 1]));
}

const ZOT_operation_db_entry *
ZOT_CORBA_Policy_Perfect_Hash_OpTable::lookup(const char *str,
                                              unsigned int len) {
  // Must come before the character reads and the hash: with length 0, `str[len - 1]` would index
  // outside the name.
  if (len < min_word_length || len > max_word_length)
    return nullptr;
  const unsigned char first = static_cast<unsigned char>(str[0]);
  const unsigned char last = static_cast<unsigned char>(str[len - 1]);
  if (first > 127 || last > 127)
    return nullptr;
  const unsigned int key = hash(str, len);
  if (key < min_hash_value || key > max_hash_value)
    return nullptr;
  const ZOT_operation_db_entry &slot = wordlist[key];
  // The whole name, and nothing beyond it: a prefix of a longer name, or
  // a name padded with NULs, is another operation.
  if (std::strlen(slot.opname) != len || std::memcmp(str, slot.opname, len))
    return nullptr;
  return &slot;
}
