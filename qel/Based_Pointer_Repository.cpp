/*
 * Maps each region's base address to its size and answers address lookups by a linear scan. The
 * three operations pass a lambda to one helper, which takes the mutex before the map is touched;
 * that is why the map itself is built with a null mutex. A missing table or a lock that cannot be
 * taken gives -1.
 */
#include "qel/Based_Pointer_Repository.h"

#include <cerrno>
#include <new>

#include "qel/Guard_T.h"
#include "qel/Map_Manager.h"
#include "qel/Null_Mutex.h"
#include "qel/Thread_Mutex.h"

struct QEL_Based_Pointer_Repository::Rep {
  typedef QEL_Map_Manager<void *, size_t, QEL_Null_Mutex> MAP;

  Rep() : regions(1024, QEL_Allocator::instance()) {}

  // The first region (in the map's order) that holds `addr`, or end().
  MAP::ITERATOR region_of(void *addr) {
    const char *a = static_cast<const char *>(addr);
    MAP::ITERATOR it = regions.begin();
    for (; !it.done(); it.advance()) {
      const char *base = static_cast<const char *>(it->key());
      // The order test comes first, so the difference is not negative when it becomes a size_t.
      // The end is exclusive: a region at 0x1000 of size 0x100 holds 0x10FF but not 0x1100.
      if (base <= a && static_cast<size_t>(a - base) < it->item())
        break;
    }
    return it;
  }

  QEL_Thread_Mutex lock;
  MAP regions; // guarded by lock
};

QEL_Based_Pointer_Repository::QEL_Based_Pointer_Repository()
    : rep_(new (std::nothrow) Rep) {
  if (rep_ == nullptr)
    errno = ENOMEM;
}

QEL_Based_Pointer_Repository::~QEL_Based_Pointer_Repository() {
  delete rep_;
}

namespace {
// Runs `op` on the representation under its lock; -1 without one.
template <class OP> int locked(QEL_Based_Pointer_Repository::Rep *rep, OP op) {
  if (rep == nullptr)
    return -1;
  QEL_Guard<QEL_Thread_Mutex> guard(rep->lock);
  return guard.locked() ? op(*rep) : -1;
}
} // namespace

int QEL_Based_Pointer_Repository::bind(void *base, size_t size) {
  return locked(rep_, [&](Rep &rep) { return rep.regions.rebind(base, size); });
}

int QEL_Based_Pointer_Repository::find(void *addr, void *&base) {
  return locked(rep_, [&](Rep &rep) {
    Rep::MAP::ITERATOR it = rep.region_of(addr);
    base = it.done() ? nullptr : it->key();
    return it.done() ? 0 : 1;
  });
}

int QEL_Based_Pointer_Repository::unbind(void *addr) {
  return locked(rep_, [&](Rep &rep) {
    Rep::MAP::ITERATOR it = rep.region_of(addr);
    // An address inside the region is enough; the map is keyed by the base.
    return it.done() ? 0 : rep.regions.unbind(it->key());
  });
}
