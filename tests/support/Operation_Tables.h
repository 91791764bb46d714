#ifndef ZOT_TEST_SUPPORT_OPERATION_TABLES_H
#define ZOT_TEST_SUPPORT_OPERATION_TABLES_H

// The operations of a CORBA::Policy servant in each of the four operation
// table kinds, as a skeleton generator would write them: the same rows, a
// distinct skeleton per operation (direct ones only for the IDL
// operations), and for the perfect hash a table computed for these names
// (length plus a weight of the second character: every name its own slot).

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zot/portable_server/Dynamic_Hash_OpTable.h"
#include "zot/portable_server/Perfect_Hash_OpTable.h"
#include "zot/portable_server/Search_OpTables.h"

namespace zot_test {

template <int N> void skeleton(ZOT_ServerRequest &, void *, void *) {}
template <int N>
void direct_skeleton(ZOT_Abstract_ServantBase *, ZOT::Argument **, int) {}

// Sorted by name, as the binary search needs.
inline const ZOT_operation_db_entry *policy_operations() {
  static const ZOT_operation_db_entry rows[] = {
      {"_component", &skeleton<0>, nullptr},
      {"_get_policy_type", &skeleton<1>, &direct_skeleton<1>},
      {"_interface", &skeleton<2>, nullptr},
      {"_is_a", &skeleton<3>, nullptr},
      {"_non_existent", &skeleton<4>, nullptr},
      {"_repository_id", &skeleton<5>, nullptr},
      {"copy", &skeleton<6>, &direct_skeleton<6>},
      {"destroy", &skeleton<7>, &direct_skeleton<7>}};
  return rows;
}
constexpr unsigned int policy_operation_count = 8;

class Policy_Binary_Search_OpTable final : public ZOT_Binary_Search_OpTable {
public:
  const ZOT_operation_db_entry *lookup(const char *opname) override {
    const ZOT_operation_db_entry *rows = policy_operations();
    int low = 0;
    int high = static_cast<int>(policy_operation_count) - 1;
    while (low <= high) {
      const int mid = (low + high) / 2;
      const int order = std::strcmp(opname, rows[mid].opname);
      if (order == 0)
        return &rows[mid];
      if (order < 0)
        high = mid - 1;
      else
        low = mid + 1;
    }
    return nullptr;
  }
};

class Policy_Linear_Search_OpTable final : public ZOT_Linear_Search_OpTable {
public:
  const ZOT_operation_db_entry *lookup(const char *opname) override {
    const ZOT_operation_db_entry *rows = policy_operations();
    for (unsigned int i = 0; i < policy_operation_count; ++i)
      if (std::strcmp(opname, rows[i].opname) == 0)
        return &rows[i];
    return nullptr;
  }
};

class Policy_Perfect_Hash_OpTable final : public ZOT_Perfect_Hash_OpTable {
public:
  unsigned int hash(const char *str, unsigned int len) override {
    return len + (str[1] == 'c' ? 1U : 0U);
  }
  const ZOT_operation_db_entry *lookup(const char *str,
                                       unsigned int len) override {
    if (len < min_length || len > max_length)
      return nullptr;
    const unsigned int key = hash(str, len);
    if (key > max_hash)
      return nullptr;
    const char *const s = wordlist[key].opname;
    return *str == *s && std::strcmp(str + 1, s + 1) == 0 ? &wordlist[key]
                                                          : nullptr;
  }

private:
  static constexpr unsigned int min_length = 4;
  static constexpr unsigned int max_length = 16;
  static constexpr unsigned int max_hash = 17;
  // The rows by hash value; an empty name where none hashes.
  static constexpr ZOT_operation_db_entry wordlist[max_hash + 1] = {
      {"", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"copy", &skeleton<6>, &direct_skeleton<6>},
      {"_is_a", &skeleton<3>, nullptr},
      {"", nullptr, nullptr},
      {"destroy", &skeleton<7>, &direct_skeleton<7>},
      {"", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"_interface", &skeleton<2>, nullptr},
      {"_component", &skeleton<0>, nullptr},
      {"", nullptr, nullptr},
      {"_non_existent", &skeleton<4>, nullptr},
      {"_repository_id", &skeleton<5>, nullptr},
      {"", nullptr, nullptr},
      {"_get_policy_type", &skeleton<1>, &direct_skeleton<1>},
      {"", nullptr, nullptr}};
};

inline ZOT_Dynamic_Hash_OpTable *
policy_dynamic_table(unsigned int buckets = 16) {
  return new ZOT_Dynamic_Hash_OpTable(policy_operations(),
                                      policy_operation_count, buckets, nullptr);
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_OPERATION_TABLES_H
