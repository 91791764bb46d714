#ifndef QEL_HASH_MAP_WITH_ALLOCATOR_T_H
#define QEL_HASH_MAP_WITH_ALLOCATOR_T_H

// A hash map that lives in an allocator's memory (a memory-mapped file, for
// instance) and outlives the allocator objects of the process that made
// it. Every operation that may allocate or free is given the allocator to
// use, and re-points the map at it first, so that a map found again in a
// file never calls through another process's allocator.

#include <cstddef>

#include "qel/Allocator.h"
#include "qel/Functor.h"
#include "qel/Hash_Map_Manager_T.h"
#include "qel/Null_Mutex.h"

template <class EXT, class INT>
class QEL_Hash_Map_With_Allocator
    : public QEL_Hash_Map_Manager_Ex<EXT, INT, QEL_Hash<EXT>, QEL_Equal_To<EXT>,
                                     QEL_Null_Mutex> {
  typedef QEL_Hash_Map_Manager_Ex<EXT, INT, QEL_Hash<EXT>, QEL_Equal_To<EXT>,
                                  QEL_Null_Mutex>
      BASE;

public:
  typedef typename BASE::ENTRY ENTRY;

  // `size` buckets from `alloc`; on failure the map has none (logged).
  explicit QEL_Hash_Map_With_Allocator(QEL_Allocator *alloc)
      : BASE(BASE::default_size, alloc, alloc) {}
  QEL_Hash_Map_With_Allocator(size_t size, QEL_Allocator *alloc)
      : BASE(size, alloc, alloc) {}

  int bind(const EXT &ext_id, const INT &int_id, QEL_Allocator *alloc) {
    use(alloc);
    return BASE::bind_i(ext_id, int_id);
  }
  int rebind(const EXT &ext_id, const INT &int_id, EXT &old_ext_id,
             INT &old_int_id, QEL_Allocator *alloc) {
    use(alloc);
    ENTRY *entry = nullptr;
    return BASE::rebind_i(ext_id, int_id, &old_ext_id, &old_int_id, entry);
  }
  int find(const EXT &ext_id, INT &int_id, QEL_Allocator *alloc) {
    use(alloc);
    return BASE::find_i(ext_id, int_id);
  }
  int find(const EXT &ext_id, ENTRY *&entry, QEL_Allocator *alloc) {
    use(alloc);
    return BASE::find_i(ext_id, entry);
  }
  int find(const EXT &ext_id, QEL_Allocator *alloc) {
    ENTRY *entry = nullptr;
    return find(ext_id, entry, alloc);
  }
  int unbind(const EXT &ext_id, INT &int_id, QEL_Allocator *alloc) {
    use(alloc);
    return BASE::unbind_i(ext_id, int_id);
  }
  int unbind(const EXT &ext_id, QEL_Allocator *alloc) {
    use(alloc);
    return BASE::unbind_i(ext_id);
  }
  int unbind(ENTRY *entry, QEL_Allocator *alloc) {
    use(alloc);
    return BASE::unbind_i(entry);
  }
  // Frees every entry and the bucket array.
  int close(QEL_Allocator *alloc) {
    use(alloc);
    return BASE::close_i();
  }

private:
  void use(QEL_Allocator *alloc) { this->allocators(alloc, alloc); }
};

#endif
