#include "qel/Name_Space_Map_Check.h"

#include <cstdint>

namespace {

typedef QEL_Hash_Map_Manager_Ex<QEL_NS_String, QEL_NS_Internal,
                                QEL_Hash<QEL_NS_String>,
                                QEL_Equal_To<QEL_NS_String>, QEL_Null_Mutex>
    Plain_Map;

// Where the map keeps its buckets, without following anything.
class Bucket_Table
    : public QEL_Hash_Map_Iterator_Base_Ex<
          QEL_NS_String, QEL_NS_Internal, QEL_Hash<QEL_NS_String>,
          QEL_Equal_To<QEL_NS_String>, QEL_Null_Mutex> {
public:
  explicit Bucket_Table(Plain_Map &map)
      : QEL_Hash_Map_Iterator_Base_Ex(map, 0) {}
  using QEL_Hash_Map_Iterator_Base_Ex::bucket;
};

// Pointers and sizes in the map and its entries are 8-octet words.
const size_t grain = 8;

} // namespace

bool QEL_Name_Space_Map_Check::sound(QEL_Name_Space_Map &map,
                                     size_t buckets) const {
  if (!file_.holds(&map, sizeof map, grain) || map.total_size() != buckets ||
      buckets > file_.size() / sizeof(ENTRY))
    return false;
  const Bucket_Table table(map);
  if (!file_.holds(table.bucket(0), buckets * sizeof(ENTRY), grain))
    return false;
  size_t entries = 0;
  for (size_t i = 0; i < buckets; ++i)
    if (!chain_sound(table.bucket(static_cast<ptrdiff_t>(i)), i, buckets,
                     entries))
      return false;
  return entries == map.current_size();
}

// Follows one bucket's ring back to its sentinel. A binding met twice would
// need two different back links, so the walk ends; `entries` (all chains
// together) is bounded by what the file can hold all the same.
bool QEL_Name_Space_Map_Check::chain_sound(const ENTRY *sentinel, size_t bucket,
                                           size_t buckets,
                                           size_t &entries) const {
  const ENTRY *previous = sentinel;
  for (const ENTRY *e = sentinel->next_; e != sentinel; e = e->next_) {
    if (!file_.holds(e, sizeof(ENTRY), grain) || e->prev_ != previous ||
        ++entries > file_.size() / sizeof(ENTRY) ||
        !binding_sound(e, bucket, buckets))
      return false;
    previous = e;
  }
  return sentinel->prev_ == previous;
}

bool QEL_Name_Space_Map_Check::binding_sound(const ENTRY *e, size_t bucket,
                                             size_t buckets) const {
  return string_sound(e->ext_id_) && string_sound(e->int_id_.value()) &&
         file_.holds_text(e->int_id_.type()) &&
         QEL_Hash<QEL_NS_String>()(e->ext_id_) % buckets == bucket;
}

// At least the zero character, and ending with it.
bool QEL_Name_Space_Map_Check::string_sound(const QEL_NS_String &s) const {
  const size_t length = s.len();
  const wchar_t *characters = s.fast_rep();
  return length >= sizeof(wchar_t) && length % sizeof(wchar_t) == 0 &&
         file_.holds(characters, length, alignof(wchar_t)) &&
         characters[length / sizeof(wchar_t) - 1] == L'\0';
}
