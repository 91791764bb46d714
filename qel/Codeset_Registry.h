#ifndef QEL_CODESET_REGISTRY_H
#define QEL_CODESET_REGISTRY_H

// Maps between locale names and the numeric code-set ids of the OSF
// code-set registry, and tells which code sets share a character set (and
// so can be converted into each other without loss of meaning).
//
// The table is fixed at build time, so every lookup is a short scan with no
// locking. Names and ids absent from the table give 0 and leave every
// output untouched.

#include <cstddef>
#include <cstdint>

#include "qel/String_Base.h"

class QEL_Codeset_Registry {
public:
  QEL_Codeset_Registry() = delete;

  // The most character sets one code set may belong to.
  static constexpr size_t max_charsets_ = 5;

  struct registry_entry {
    const char *desc_;
    const char *loc_name_;
    uint32_t codeset_id_;
    uint16_t num_sets_;
    uint16_t char_sets_[max_charsets_];
    uint16_t max_bytes_;
  };

  // The first entry whose locale name equals `locale` exactly (case
  // counts). Stores its code-set id, its number of character sets in
  // *num_sets and a new array (freed by the caller with delete[]) with a
  // copy of its character-set ids in *char_sets; either pointer may be null
  // to skip that output. 1, or 0 when no entry matches (EINVAL for a null
  // name) or the array cannot be allocated (ENOMEM).
  static int locale_to_registry_i(const char *locale, uint32_t &codeset_id,
                                  uint16_t *num_sets = nullptr,
                                  uint16_t **char_sets = nullptr);

  // The first entry with `codeset_id`: its locale name is copied into
  // `locale` (empty when it has none), the rest as above. 1, or 0 when the
  // id is absent or a copy cannot be allocated (ENOMEM).
  static int registry_to_locale_i(uint32_t codeset_id,
                                  QEL_String_Base<char> &locale,
                                  uint16_t *num_sets = nullptr,
                                  uint16_t **char_sets = nullptr);

  // 1 when both ids are in the table and share at least one character
  // set (so an id in the table is compatible with itself), else 0.
  static int is_compatible_i(uint32_t codeset_a, uint32_t codeset_b);

  // The most octets one character of the code set takes, or 0 when the id
  // is absent.
  static int get_max_bytes_i(uint32_t codeset_id);

  static const registry_entry registry_db_[];
  static const size_t num_registry_entries_;

private:
  static const registry_entry *find(uint32_t codeset_id);
  // A new array with the entry's character sets; null with ENOMEM.
  static uint16_t *copy_sets(const registry_entry &entry);
  // Stores the count and the copied sets, each when asked.
  static void store_sets(const registry_entry &entry, uint16_t *sets,
                         uint16_t *num_sets, uint16_t **char_sets);
  static bool share_a_set(const registry_entry &a, const registry_entry &b);
};

#endif // QEL_CODESET_REGISTRY_H
