#ifndef ZOT_MMAP_ALLOCATOR_H
#define ZOT_MMAP_ALLOCATOR_H

// The allocator of output buffers that can be sent with sendfile: a heap
// inside a memory-mapped file, so that a buffer's address tells its offset
// in the file.
//
// The file is private to this process: created 0600 in the temporary
// directory and unlinked as soon as it is mapped (outgoing messages are
// nobody else's to read, and nothing is left behind). The kernel chooses
// the address, which then stays fixed while the pool grows inside its
// reservation; no fault handler is needed since no other process maps
// the file.
//
// sendfile does not copy: the socket keeps the file's pages themselves
// until the peer has read them (on loopback, until the reading process
// took them), long after the call returned and the message was freed. So
// every buffer owns whole pages, and freeing it punches them out of the
// file: a later buffer at the same place writes to fresh pages while the
// old ones live on for the socket.

#include <sys/types.h>

#include "qel/Allocator_Adapter_T.h"
#include "qel/MMAP_Memory_Pool.h"
#include "qel/Malloc_T.h"
#include "qel/Thread_Mutex.h"

class ZOT_MMAP_Allocator
    : public QEL_Allocator_Adapter<
          QEL_Malloc<QEL_Lite_MMAP_Memory_Pool, QEL_Thread_Mutex>> {
public:
  // A failure is logged and leaves the allocator unusable: `handle()` is
  // then -1 and every allocation fails.
  ZOT_MMAP_Allocator();
  ~ZOT_MMAP_Allocator() override;

  ZOT_MMAP_Allocator(const ZOT_MMAP_Allocator &) = delete;
  ZOT_MMAP_Allocator &operator=(const ZOT_MMAP_Allocator &) = delete;

  // Page-aligned buffers of whole pages; free() drops their pages from
  // the file before the memory returns to the pool.
  void *malloc(size_t nbytes) override;
  void *calloc(size_t nbytes, char initial_value = '\0') override;
  void *calloc(size_t n_elem, size_t elem_size,
               char initial_value = '\0') override;
  void free(void *ptr) override;

  // The file lost its name when it was mapped, and the name may be
  // someone else's by now: nothing is unlinked, the destructor unmaps.
  int remove() override { return 0; }

  // The backing file's descriptor.
  int handle();
  // Whether freed buffers' pages leave the file, so that a socket still
  // sending them keeps the old pages: without it (a file system that
  // cannot punch holes) the pool's buffers must not be sent with sendfile.
  bool punches_holes() const { return punches_holes_; }
  // Where `p` lies in the backing file: 0 at the base, the mapped size one
  // past the end, -1 outside.
  off_t offset(const void *p);

private:
  typedef QEL_Allocator_Adapter<
      QEL_Malloc<QEL_Lite_MMAP_Memory_Pool, QEL_Thread_Mutex>>
      Base;
  static const MEMORY_POOL_OPTIONS *pool_options();
  bool punches_holes_ = false;
};

#endif // ZOT_MMAP_ALLOCATOR_H
