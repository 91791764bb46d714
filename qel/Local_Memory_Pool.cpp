/*
 * Supplies memory to an allocator in whole pages, from the heap or from the program break. Both
 * pools round each request through page_round and treat init_acquire as a plain acquire. The heap
 * pool records its chunks so that release can free them; the break pool keeps no record. Sync,
 * protect and, in the heap pool, remap simply report success.
 */
#include "qel/Local_Memory_Pool.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <unistd.h>

#include "qel/Log_Macros.h"
#include "qel/QEL.h"

namespace {
// Page rounding that refuses what would wrap.
bool page_round(size_t nbytes, size_t &rounded) {
  // Rounding adds less than a page, so a request of at most half the range cannot wrap. On refusal
  // rounded is left unset.
  if (nbytes > SIZE_MAX / 2) {
    errno = ENOMEM;
    return false;
  }
  rounded = QEL::round_to_pagesize(nbytes);
  return true;
}
} // namespace

// ------------------------------------------------------------------- heap

QEL_Local_Memory_Pool::QEL_Local_Memory_Pool(const char *, const OPTIONS *) {}

QEL_Local_Memory_Pool::~QEL_Local_Memory_Pool() {
  release();
}

void *QEL_Local_Memory_Pool::init_acquire(size_t nbytes, size_t &rounded_bytes,
                                          int &first_time) {
  // Set to 1 on each call, even if the acquire then fails.
  first_time = 1;
  return acquire(nbytes, rounded_bytes);
}

void *QEL_Local_Memory_Pool::acquire(size_t nbytes, size_t &rounded_bytes) {
  if (!page_round(nbytes, rounded_bytes))
    return nullptr;
  char *chunk = new (std::nothrow) char[rounded_bytes];
  if (chunk == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  // A chunk that is not on the stack would never be freed by release, so it is given back at once.
  if (allocated_chunks_.push(chunk) != 0) {
    QELIB_LOG(LM_ERROR, "(%P|%t) insertion into set failed\n");
    delete[] chunk;
    return nullptr;
  }
  return chunk;
}

int QEL_Local_Memory_Pool::release(int) {
  char *chunk = nullptr;
  // Popping empties the stack, so a second release, such as the destructor's, frees nothing twice.
  // Pointers handed out earlier become invalid.
  while (allocated_chunks_.pop(chunk) == 0)
    delete[] chunk;
  return 0;
}

int QEL_Local_Memory_Pool::sync(ssize_t, int) {
  return 0;
}
int QEL_Local_Memory_Pool::sync(void *, size_t, int) {
  return 0;
}
int QEL_Local_Memory_Pool::protect(ssize_t, int) {
  return 0;
}
int QEL_Local_Memory_Pool::protect(void *, size_t, int) {
  return 0;
}
int QEL_Local_Memory_Pool::remap(void *) {
  return 0;
}
void *QEL_Local_Memory_Pool::base_addr() const {
  return nullptr;
}
void QEL_Local_Memory_Pool::dump() const {}

size_t QEL_Local_Memory_Pool::round_up(size_t nbytes) {
  return QEL::round_to_pagesize(nbytes);
}

// ------------------------------------------------------------------ break

QEL_Sbrk_Memory_Pool::QEL_Sbrk_Memory_Pool(const char *, const OPTIONS *) {}

QEL_Sbrk_Memory_Pool::~QEL_Sbrk_Memory_Pool() = default;

void *QEL_Sbrk_Memory_Pool::init_acquire(size_t nbytes, size_t &rounded_bytes,
                                         int &first_time) {
  first_time = 1;
  return acquire(nbytes, rounded_bytes);
}

void *QEL_Sbrk_Memory_Pool::acquire(size_t nbytes, size_t &rounded_bytes) {
  // sbrk takes a signed amount. A request of SIZE_MAX / 2 passes page_round but rounds up to one
  // above INTPTR_MAX, which the cast would turn negative. The order matters too: rounded_bytes is
  // set only if page_round succeeds.
  if (!page_round(nbytes, rounded_bytes) ||
      rounded_bytes > static_cast<size_t>(INTPTR_MAX))
    return nullptr;
  void *cp = ::sbrk(static_cast<intptr_t>(rounded_bytes));
  // sbrk reports failure as -1 cast to a pointer, not as null.
  if (cp == reinterpret_cast<void *>(-1)) {
    QELIB_LOG(LM_ERROR, "(%P|%t) cp = %u\n", -1);
    return nullptr;
  }
  return cp;
}

int QEL_Sbrk_Memory_Pool::release(int) {
  return 0;
}
int QEL_Sbrk_Memory_Pool::sync(ssize_t, int) {
  return 0;
}
int QEL_Sbrk_Memory_Pool::sync(void *, size_t, int) {
  return 0;
}
int QEL_Sbrk_Memory_Pool::protect(ssize_t, int) {
  return 0;
}
int QEL_Sbrk_Memory_Pool::protect(void *, size_t, int) {
  return 0;
}
void QEL_Sbrk_Memory_Pool::dump() const {}
void *QEL_Sbrk_Memory_Pool::base_addr() const {
  return nullptr;
}

size_t QEL_Sbrk_Memory_Pool::round_up(size_t nbytes) {
  return QEL::round_to_pagesize(nbytes);
}
