#ifndef QEL_NAME_SPACE_MAP_CHECK_H
#define QEL_NAME_SPACE_MAP_CHECK_H

// The check of the map that a local name space finds in its file, made once
// when it opens the file and before any lookup or list follows the map: a
// map damaged in the file must be refused, not walked into a crash or an
// endless loop.
//
// Looked at: the map and its bucket table lie inside the file and the table
// has the size every map is made with; each bucket's chain is a ring of
// bindings inside the file whose back links are right (which also rules out
// cycles), and that together count what the map says it holds; each
// binding's name and value are strings inside the file that end with their
// zero character, its type a text that ends inside the file, and its name
// hashes to its bucket. Not looked at: the characters themselves, and which
// pool block holds them.

#include <cstddef>

#include "qel/Local_Name_Space.h"
#include "qel/Shared_Memory_Extent.h"

class QEL_Name_Space_Map_Check {
public:
  // The file occupies `file` in this process.
  explicit QEL_Name_Space_Map_Check(const QEL_Shared_Memory_Extent &file)
      : file_(file) {}

  // Whether `map` (found in the file) lies inside it, is sound as above and
  // has `buckets` buckets.
  bool sound(QEL_Name_Space_Map &map, size_t buckets) const;

private:
  typedef QEL_Name_Space_Map::ENTRY ENTRY;

  bool chain_sound(const ENTRY *sentinel, size_t bucket, size_t buckets,
                   size_t &entries) const;
  bool binding_sound(const ENTRY *e, size_t bucket, size_t buckets) const;
  bool string_sound(const QEL_NS_String &s) const;

  QEL_Shared_Memory_Extent file_;
};

#endif
