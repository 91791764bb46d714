/*
 * Answers code-set questions by scanning a fixed table, by locale name or by numeric id, where the
 * first matching entry wins. The two lookups that return character sets first do everything that
 * can fail, then write the outputs through store_sets(), so a failure changes none of them.
 * Compatibility means that two entries have at least one character-set id in common. The table is
 * only read, so the lookups share no changing state.
 */
#include "qel/Codeset_Registry.h"

#include <cerrno>
#include <cstring>
#include <new>

const QEL_Codeset_Registry::registry_entry *
QEL_Codeset_Registry::find(uint32_t codeset_id) {
  for (size_t i = 0; i < num_registry_entries_; ++i)
    if (registry_db_[i].codeset_id_ == codeset_id)
      return &registry_db_[i];
  return nullptr;
}

uint16_t *QEL_Codeset_Registry::copy_sets(const registry_entry &entry) {
  // At least one element, so that an entry without sets still hands out
  // an array the caller can free like any other.
  const size_t n = entry.num_sets_ > 0 ? entry.num_sets_ : 1;
  uint16_t *sets = new (std::nothrow) uint16_t[n]();
  if (sets == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  // The size is in bytes: three sets copy 6. With no sets nothing is copied, and the one zeroed
  // element stays.
  std::memcpy(sets, entry.char_sets_,
              entry.num_sets_ * sizeof(entry.char_sets_[0]));
  return sets;
}

int QEL_Codeset_Registry::locale_to_registry_i(const char *locale,
                                               uint32_t &codeset_id,
                                               uint16_t *num_sets,
                                               uint16_t **char_sets) {
  if (locale == nullptr) {
    errno = EINVAL;
    return 0;
  }
  // Entries without a locale name are skipped, since strcmp cannot take a null pointer.
  for (size_t i = 0; i < num_registry_entries_; ++i) {
    const registry_entry &entry = registry_db_[i];
    if (entry.loc_name_ == nullptr || std::strcmp(entry.loc_name_, locale))
      continue;
    // Copied before any output is written, so that running out of memory leaves codeset_id and the
    // count alone.
    uint16_t *sets = nullptr;
    if (char_sets != nullptr && (sets = copy_sets(entry)) == nullptr)
      return 0;
    codeset_id = entry.codeset_id_;
    store_sets(entry, sets, num_sets, char_sets);
    return 1;
  }
  // Finding no match leaves errno as it was, unlike a null name or a failed allocation.
  return 0;
}

int QEL_Codeset_Registry::registry_to_locale_i(uint32_t codeset_id,
                                               QEL_String_Base<char> &locale,
                                               uint16_t *num_sets,
                                               uint16_t **char_sets) {
  const registry_entry *entry = find(codeset_id);
  if (entry == nullptr)
    return 0;
  uint16_t *sets = nullptr;
  if (char_sets != nullptr && (sets = copy_sets(*entry)) == nullptr)
    return 0;
  // The name last of the fallible steps: a failed set() leaves the string
  // as it was, so every output stays untouched on failure.
  if (locale.set(entry->loc_name_, true) == -1) {
    // The caller has not been given the copy yet, so it must be freed here.
    delete[] sets;
    return 0;
  }
  store_sets(*entry, sets, num_sets, char_sets);
  return 1;
}

void QEL_Codeset_Registry::store_sets(const registry_entry &entry,
                                      uint16_t *sets, uint16_t *num_sets,
                                      uint16_t **char_sets) {
  if (num_sets != nullptr)
    *num_sets = entry.num_sets_;
  if (char_sets != nullptr)
    *char_sets = sets;
}

// Compares each pair: {1, 2} and {2, 7} match at i = 1, j = 0. The bound max_charsets_ keeps the
// reads inside the arrays whatever the counts say. An entry without sets shares none, not even
// with itself.
bool QEL_Codeset_Registry::share_a_set(const registry_entry &a,
                                       const registry_entry &b) {
  for (uint16_t i = 0; i < a.num_sets_ && i < max_charsets_; ++i)
    for (uint16_t j = 0; j < b.num_sets_ && j < max_charsets_; ++j)
      if (a.char_sets_[i] == b.char_sets_[j])
        return true;
  return false;
}

int QEL_Codeset_Registry::is_compatible_i(uint32_t codeset_a,
                                          uint32_t codeset_b) {
  const registry_entry *a = nullptr;
  const registry_entry *b = nullptr;
  // One pass finds both entries and stops as soon as it has them. The two tests are independent,
  // so equal ids are both met by the same entry.
  for (size_t i = 0;
       i < num_registry_entries_ && (a == nullptr || b == nullptr); ++i) {
    const registry_entry &entry = registry_db_[i];
    if (a == nullptr && entry.codeset_id_ == codeset_a)
      a = &entry;
    if (b == nullptr && entry.codeset_id_ == codeset_b)
      b = &entry;
  }
  return a != nullptr && b != nullptr && share_a_set(*a, *b) ? 1 : 0;
}

int QEL_Codeset_Registry::get_max_bytes_i(uint32_t codeset_id) {
  const registry_entry *entry = find(codeset_id);
  return entry != nullptr ? entry->max_bytes_ : 0;
}
