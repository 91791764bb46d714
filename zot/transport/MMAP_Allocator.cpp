#include "zot/transport/MMAP_Allocator.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zot/transport/Filled_Calloc.h"

#include "zot/types/Debug.h"

const ZOT_MMAP_Allocator::MEMORY_POOL_OPTIONS *
ZOT_MMAP_Allocator::pool_options() {
  static const MEMORY_POOL_OPTIONS options(
      nullptr, MEMORY_POOL_OPTIONS::FIXED_AFTER_FIRST_MAP,
      false, // write each page
      800,   // minimum bytes
      MAP_SHARED,
      true,    // guess on fault
      nullptr, // security attributes
      0600,
      true,   // unique name
      false); // fault handler
  return &options;
}

ZOT_MMAP_Allocator::ZOT_MMAP_Allocator()
    : Base(nullptr, nullptr, pool_options()) {
  if (alloc().bad() == -1)
    return;
  // Mapped and open: the name is no longer needed.
  const char *name = alloc().memory_pool().mmap().filename();
  if (name[0] != '\0' && ::unlink(name) == -1)
    ZOTLIB_LOG(LM_ERROR, "%p\n", name);
  // A hole past the end of the file touches no data and shows whether the
  // file system can punch at all.
  struct stat st;
  punches_holes_ =
      ::fstat(handle(), &st) == 0 &&
      ::fallocate(handle(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                  st.st_size, static_cast<off_t>(::sysconf(_SC_PAGESIZE))) == 0;
  if (!punches_holes_)
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - ZOT_MMAP_Allocator: the pool's file "
                         "system cannot punch holes, sending by copy\n");
}

ZOT_MMAP_Allocator::~ZOT_MMAP_Allocator() {
  // Unmaps without touching the name, which may belong to someone else by
  // now.
  if (alloc().bad() != -1)
    alloc().memory_pool().release(0);
}

namespace {

// In front of every buffer, in the page before it: where the pool's block
// starts and how many pages the buffer spans.
struct Buffer_Header {
  void *block;
  size_t span;
};

size_t page_size() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

} // namespace

void *ZOT_MMAP_Allocator::malloc(size_t nbytes) {
  const size_t page = page_size();
  const size_t extra = page + sizeof(Buffer_Header);
  if (nbytes > SIZE_MAX - 2 * extra) {
    errno = ENOMEM;
    return nullptr;
  }
  const size_t span = (nbytes + page - 1) / page * page;
  void *const block = Base::malloc(span + extra);
  if (block == nullptr)
    return nullptr;
  const std::uintptr_t first =
      reinterpret_cast<std::uintptr_t>(block) + sizeof(Buffer_Header);
  char *const buffer =
      reinterpret_cast<char *>((first + page - 1) / page * page);
  const Buffer_Header header = {block, span};
  std::memcpy(buffer - sizeof header, &header, sizeof header);
  return buffer;
}

void *ZOT_MMAP_Allocator::calloc(size_t nbytes, char initial_value) {
  return zot_transport::filled_calloc(*this, nbytes, initial_value);
}

void *ZOT_MMAP_Allocator::calloc(size_t n_elem, size_t elem_size,
                                 char initial_value) {
  return zot_transport::filled_calloc(*this, n_elem, elem_size, initial_value);
}

void ZOT_MMAP_Allocator::free(void *ptr) {
  if (ptr == nullptr)
    return;
  Buffer_Header header;
  std::memcpy(&header, static_cast<char *>(ptr) - sizeof header, sizeof header);
  const off_t at = offset(ptr);
  // Without the punch a sending socket's pages would be written over: a
  // failure is reported (once).
  static std::atomic<bool> reported{false};
  if (punches_holes_ && header.span != 0 && at != -1 &&
      ::fallocate(handle(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at,
                  static_cast<off_t>(header.span)) == -1 &&
      !reported.exchange(true))
    ZOTLIB_LOG(LM_ERROR, "%p\n", "ZOT_MMAP_Allocator::free");
  Base::free(header.block);
}

int ZOT_MMAP_Allocator::handle() {
  return alloc().memory_pool().mmap().handle();
}

off_t ZOT_MMAP_Allocator::offset(const void *p) {
  const QEL_Mem_Map &map = alloc().memory_pool().mmap();
  const void *base = alloc().memory_pool().base_addr();
  if (base == nullptr || map.addr() == MAP_FAILED)
    return -1;
  const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(base);
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
  if (a < b || a - b > map.size())
    return -1;
  return static_cast<off_t>(a - b);
}
