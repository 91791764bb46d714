#include "zot/MMAP_Allocator.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#include "zot/Debug.h"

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
}

ZOT_MMAP_Allocator::~ZOT_MMAP_Allocator() {
  // Unmaps without touching the name, which may belong to someone else by
  // now.
  if (alloc().bad() != -1)
    alloc().memory_pool().release(0);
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
