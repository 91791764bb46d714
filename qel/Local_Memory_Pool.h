#ifndef QEL_LOCAL_MEMORY_POOL_H
#define QEL_LOCAL_MEMORY_POOL_H

// Memory pools private to the process: page-rounded chunks of the heap, and
// pages of the program break.

#include <cstddef>
#include <sys/types.h>

#include "qel/Unbounded_Stack.h"

// Carries nothing: the heap and break pools take no options.
struct QEL_Local_Memory_Pool_Options {};

class QEL_Local_Memory_Pool {
public:
  typedef QEL_Local_Memory_Pool_Options OPTIONS;
  // No other process reaches this memory (see QEL_Malloc_T).
  static constexpr bool private_to_process = true;

  explicit QEL_Local_Memory_Pool(const char *backing_store_name = nullptr,
                                 const OPTIONS *options = nullptr);
  virtual ~QEL_Local_Memory_Pool();

  QEL_Local_Memory_Pool(const QEL_Local_Memory_Pool &) = delete;
  QEL_Local_Memory_Pool &operator=(const QEL_Local_Memory_Pool &) = delete;

  virtual void *init_acquire(size_t nbytes, size_t &rounded_bytes,
                             int &first_time);
  // A fresh chunk of `nbytes` rounded up to pages; null with ENOMEM.
  virtual void *acquire(size_t nbytes, size_t &rounded_bytes);
  // Frees every chunk.
  virtual int release(int destroy = 1);
  virtual int sync(ssize_t len = -1, int flags = 0);
  virtual int sync(void *addr, size_t len, int flags = 0);
  virtual int protect(ssize_t len = -1, int prot = 0);
  virtual int protect(void *addr, size_t len, int prot = 0);
  virtual int remap(void *addr);
  virtual void *base_addr() const;
  virtual void dump() const;
  virtual size_t round_up(size_t nbytes);

private:
  // Every chunk handed out, to be freed by release. A stack: each chunk is
  // fresh memory, so there is no duplicate to look for, and a pool that
  // grows page by page to thousands of chunks pays nothing per chunk for
  // the ones before it.
  QEL_Unbounded_Stack<char *> allocated_chunks_;
};

class QEL_Sbrk_Memory_Pool {
public:
  typedef QEL_Local_Memory_Pool_Options OPTIONS;
  // No other process reaches this memory (see QEL_Malloc_T).
  static constexpr bool private_to_process = true;

  explicit QEL_Sbrk_Memory_Pool(const char *backing_store_name = nullptr,
                                const OPTIONS *options = nullptr);
  virtual ~QEL_Sbrk_Memory_Pool();

  virtual void *init_acquire(size_t nbytes, size_t &rounded_bytes,
                             int &first_time);
  // Moves the break by `nbytes` rounded up to pages; the old break.
  virtual void *acquire(size_t nbytes, size_t &rounded_bytes);
  // Nothing is given back.
  virtual int release(int destroy = 1);
  virtual int sync(ssize_t len = -1, int flags = 0);
  virtual int sync(void *addr, size_t len, int flags = 0);
  virtual int protect(ssize_t len = -1, int prot = 0);
  virtual int protect(void *addr, size_t len, int prot = 0);
  virtual void dump() const;
  virtual void *base_addr() const;
  virtual size_t round_up(size_t nbytes);
};

#endif
