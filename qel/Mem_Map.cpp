/*
 * Maps a file or an open handle into memory and keeps the address, length and handle that later
 * calls work on. The map() overloads lead to map_it(), which has length_to_map() settle the length
 * and grow a short file before the mmap. A handle obtained through open() belongs to the object
 * and is closed by close(); one passed in stays with the caller. MAP_FAILED in base_addr_ marks
 * the unmapped state that close_map() and map_over() test for.
 */
#include "qel/Mem_Map.h"

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qel/Log_Macros.h"
#include "qel/OS_ASan.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_fcntl.h"
#include "qel/OS_NS_unistd.h"

QEL_Mem_Map::QEL_Mem_Map(const char *filename, ssize_t length, int flags,
                         mode_t mode, int prot, int share, void *addr,
                         off_t offset, void *sa) {
  if (map(filename, length, flags, mode, prot, share, addr, offset, sa) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_Mem_Map::QEL_Mem_Map");
}

// Goes straight to map_it(), so close_handle_ stays false and closing the handle remains the
// caller's job.
QEL_Mem_Map::QEL_Mem_Map(int handle, ssize_t length, int prot, int share,
                         void *addr, off_t offset, void *sa) {
  if (map_it(handle, length, prot, share, addr, offset, sa) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_Mem_Map::QEL_Mem_Map");
}

QEL_Mem_Map::~QEL_Mem_Map() {
  close();
}

int QEL_Mem_Map::open(const char *filename, int flags, mode_t mode, void *sa) {
  const int handle = QEL_OS::open(filename, flags, mode, sa);
  if (handle == -1)
    return -1;
  handle_ = handle;
  close_handle_ = true;
  std::strncpy(filename_, filename, MAXPATHLEN - 1);
  // strncpy writes no terminator when the name fills its limit.
  filename_[MAXPATHLEN - 1] = '\0';
  return 0;
}

ssize_t QEL_Mem_Map::length_to_map(int handle, ssize_t length, off_t offset) {
  struct stat st;
  if (::fstat(handle, &st) == -1)
    return -1;
  // A device has no size to measure or extend, so the length passes through; a -1 then reads as
  // failure in map_it().
  if (S_ISCHR(st.st_mode))
    return length;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  if (length == -1) {
    if (offset < 0 || offset > st.st_size) {
      errno = EINVAL;
      return -1;
    }
    // An offset equal to the file size gives 0, a length that mmap refuses.
    return static_cast<ssize_t>(st.st_size - offset);
  }
  // The end must stay below 2^31 and cannot wrap.
  if (length < 0 || offset < 0 || length > INT_MAX - offset) {
    errno = EINVAL;
    return -1;
  }
  const off_t end = offset + length;
  // One byte at the last position is enough to grow the file: with 100 bytes present, offset 0 and
  // length 4096, the write goes to 4095 and the gap reads as zeros.
  if (st.st_size < end) {
    const char zero = 0;
    if (QEL_OS::pwrite(handle, &zero, 1, end - 1) != 1)
      return -1;
  }
  return length;
}

int QEL_Mem_Map::map_it(int handle, ssize_t length, int prot, int share,
                        void *addr, off_t offset, void *) {
  base_addr_ = addr;
  handle_ = handle;
  const ssize_t to_map = length_to_map(handle, length, offset);
  if (to_map == -1) {
    base_addr_ = MAP_FAILED;
    return -1;
  }
  length_ = static_cast<size_t>(to_map);
  base_addr_ = ::mmap(addr, length_, prot, share, handle, offset);
  if (base_addr_ == MAP_FAILED) {
    length_ = 0;
    return -1;
  }
  return 0;
}

int QEL_Mem_Map::map(const char *filename, ssize_t length, int flags,
                     mode_t mode, int prot, int share, void *addr, off_t offset,
                     void *sa) {
  length_ = 0;
  if (open(filename, flags, mode, sa) == -1)
    return -1;
  // A failure here leaves the handle open, so the map() without a filename can try again.
  return map_it(handle_, length, prot, share, addr, offset, sa);
}

int QEL_Mem_Map::map(ssize_t length, int prot, int share, void *addr,
                     off_t offset, void *sa) {
  if (handle_ == -1) {
    errno = EBADF;
    return -1;
  }
  // map_it() overwrites base_addr_, so the old mapping must go first or nothing could unmap it
  // later.
  close_map();
  return map_it(handle_, length, prot, share, addr, offset, sa);
}

int QEL_Mem_Map::map_over(size_t length, int prot, int share) {
  if (base_addr_ == MAP_FAILED || handle_ == -1) {
    errno = EINVAL;
    return -1;
  }
  if (::mmap(base_addr_, length, prot, share | MAP_FIXED, handle_, 0) ==
      MAP_FAILED)
    return -1;
  // close_map() unmaps length_ bytes, so the field has to follow the new extent.
  length_ = length;
  return 0;
}

int QEL_Mem_Map::close_map() {
  if (base_addr_ == MAP_FAILED)
    return 0;
  // A pool may have marked pieces of the mapping: the next mapping here
  // must not inherit them.
  QEL_UNPOISON_MEMORY(base_addr_, length_);
  const int result = ::munmap(base_addr_, length_);
  base_addr_ = MAP_FAILED;
  length_ = 0;
  return result;
}

int QEL_Mem_Map::close() {
  close_map();
  if (!close_handle_)
    return 0;
  const int result = ::close(handle_);
  handle_ = -1;
  close_handle_ = false;
  return result;
}

// Truncation needs the handle and so comes before close(), while filename_ survives close() for
// the unlink.
int QEL_Mem_Map::remove() {
  if (handle_ != -1 && ::ftruncate(handle_, 0) == -1) {
    // Truncation is only a courtesy to other mappers; go on removing.
  }
  close();
  if (filename_[0] == '\0')
    return 0;
  return ::unlink(filename_);
}

int QEL_Mem_Map::sync(size_t len, int flags) {
  return sync(base_addr_, len < length_ ? len : length_, flags);
}

int QEL_Mem_Map::sync(void *addr, size_t len, int flags) {
  // msync wants a page-aligned start: take in the start of its page.
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(addr);
  // With 4096-byte pages, address 0x1234 and len 0x10 become start 0x1000 and length 0x244, so the
  // range still ends at 0x1244.
  const uintptr_t aligned = start - start % page;
  return ::msync(reinterpret_cast<void *>(aligned), len + (start - aligned),
                 flags);
}

int QEL_Mem_Map::protect(size_t len, int prot) {
  return protect(base_addr_, len < length_ ? len : length_, prot);
}

// Unlike sync(), this does no rounding: mprotect fails with EINVAL unless addr is page-aligned.
int QEL_Mem_Map::protect(void *addr, size_t len, int prot) {
  return ::mprotect(addr, len, prot);
}
