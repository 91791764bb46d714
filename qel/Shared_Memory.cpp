/*
 * Forwards a common shared memory interface to two wrappers, one for mapped files and one for
 * System V segments. The constructors and open() pass their arguments on unchanged, and the
 * results come back as the wrapper gave them. malloc() and free() do no bookkeeping in either
 * class: repeated calls to malloc() return the start of the same block, so a caller that wants
 * several pieces must divide it itself.
 */
#include "qel/Shared_Memory.h"

QEL_Shared_Memory::~QEL_Shared_Memory() = default;

// ------------------------------------------------------------ mapped file

QEL_Shared_Memory_MM::QEL_Shared_Memory_MM(int handle, ssize_t length, int prot,
                                           int share, void *addr, off_t offset)
    : shared_memory_(handle, length, prot, share, addr, offset) {}

// A constructor cannot return the result of the mapping; a caller that needs it default-constructs
// the object and uses open().
QEL_Shared_Memory_MM::QEL_Shared_Memory_MM(const char *filename, ssize_t length,
                                           int flags, mode_t mode, int prot,
                                           int share, void *addr, off_t offset)
    : shared_memory_(filename, length, flags, mode, prot, share, addr, offset) {
}

int QEL_Shared_Memory_MM::open(int handle, ssize_t length, int prot, int share,
                               void *addr, off_t offset) {
  return shared_memory_.map_it(handle, length, prot, share, addr, offset);
}

int QEL_Shared_Memory_MM::open(const char *filename, ssize_t length, int flags,
                               mode_t mode, int prot, int share, void *addr,
                               off_t offset) {
  return shared_memory_.map(filename, length, flags, mode, prot, share, addr,
                            offset);
}

int QEL_Shared_Memory_MM::close() {
  return shared_memory_.close_map();
}

int QEL_Shared_Memory_MM::remove() {
  return shared_memory_.remove();
}

void *QEL_Shared_Memory_MM::malloc(size_t) {
  // A mapping reports failure as MAP_FAILED, which is not null; it is translated here so that
  // callers need only test for null.
  void *p = shared_memory_.addr();
  return p == MAP_FAILED ? nullptr : p;
}

int QEL_Shared_Memory_MM::free(void *p) {
  return p != nullptr ? 1 : 0;
}

size_t QEL_Shared_Memory_MM::get_segment_size() const {
  return shared_memory_.size();
}

int QEL_Shared_Memory_MM::get_id() const {
  // The id of a mapped file is its file handle, not a System V id.
  return shared_memory_.handle();
}

// ---------------------------------------------------------- System V

QEL_Shared_Memory_SV::QEL_Shared_Memory_SV(key_t key, size_t size, int create,
                                           int perms, void *addr, int flags)
    : shared_memory_(key, size, create, perms, addr, flags) {}

int QEL_Shared_Memory_SV::open(key_t key, size_t size, int create, int perms,
                               void *addr, int flags) {
  return shared_memory_.open_and_attach(key, size, create, perms, addr, flags);
}

int QEL_Shared_Memory_SV::close() {
  // Detaching affects this process only; the segment and its contents stay in the system until
  // remove().
  return shared_memory_.detach();
}

int QEL_Shared_Memory_SV::remove() {
  return shared_memory_.remove();
}

void *QEL_Shared_Memory_SV::malloc(size_t) {
  return shared_memory_.get_segment_ptr();
}

int QEL_Shared_Memory_SV::free(void *p) {
  // The pointer is not compared with the segment, so 1 says only that it was not null.
  return p != nullptr ? 1 : 0;
}

size_t QEL_Shared_Memory_SV::get_segment_size() const {
  return shared_memory_.get_segment_size();
}

int QEL_Shared_Memory_SV::get_id() const {
  return shared_memory_.get_id();
}
