#include "zot/transport/Input_Buffer_Keeper.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#include "zot/transport/Filled_Calloc.h"

// Before each buffer: what it holds and where it came from. Sixteen octets
// keep the buffer as aligned as the memory under it.
struct ZOT_Input_Buffer_Keeper::Header {
  size_t capacity;
  uint32_t mapped;
  uint32_t unused;
};

namespace {

constexpr size_t buffer_header_size = 16;
// Huge pages are asked for from this size on.
constexpr size_t huge_page_size = 2 * 1024 * 1024;

size_t system_page_size() {
  static const size_t page = [] {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<size_t>(p) : size_t{4096};
  }();
  return page;
}

// The mapping's length for `nbytes` octets after the header; 0 when it
// would not fit in size_t.
size_t mapped_length_for(size_t nbytes) {
  const size_t page = system_page_size();
  if (nbytes > std::numeric_limits<size_t>::max() - buffer_header_size - page)
    return 0;
  return (nbytes + buffer_header_size + page - 1) / page * page;
}

void advise_huge_pages(void *start, size_t length) {
#ifdef MADV_HUGEPAGE
  if (length >= huge_page_size)
    (void)::madvise(start, length, MADV_HUGEPAGE);
#else
  (void)start;
  (void)length;
#endif
}

// ThreadSanitizer does not follow the pages mremap unmaps: a later mapping
// at the old address would look like memory another thread still uses.
// Under it a mapped buffer moves by mapping, copying and unmapping, which it
// does follow.
#if defined(__SANITIZE_THREAD__)
#define ZOT_KEEPER_REMAP_BY_COPY 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZOT_KEEPER_REMAP_BY_COPY 1
#endif
#endif

// `old`, a mapping of `old_length` octets, as one of `length` octets with
// the same contents, perhaps elsewhere; MAP_FAILED with `old` untouched.
void *remap(void *old, size_t old_length, size_t length) {
#ifdef ZOT_KEEPER_REMAP_BY_COPY
  void *const map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED)
    return MAP_FAILED;
  std::memcpy(map, old, old_length < length ? old_length : length);
  (void)::munmap(old, old_length);
  return map;
#else
  return ::mremap(old, old_length, length, MREMAP_MAYMOVE);
#endif
}

QEL_Allocator *small_buffer_allocator() {
  if (QEL_Allocator *const a = QEL_Allocator::instance())
    return a;
  static QEL_New_Allocator fallback;
  return &fallback;
}

} // namespace

ZOT_Input_Buffer_Keeper *ZOT_Input_Buffer_Keeper::make(size_t keep_limit) {
  ZOT_Input_Buffer_Keeper *const keeper =
      new (std::nothrow) ZOT_Input_Buffer_Keeper(keep_limit);
  if (keeper == nullptr)
    errno = ENOMEM;
  return keeper;
}

ZOT_Input_Buffer_Keeper::ZOT_Input_Buffer_Keeper(size_t keep_limit)
    : keep_limit_(keep_limit), heap_(small_buffer_allocator()) {}

ZOT_Input_Buffer_Keeper::~ZOT_Input_Buffer_Keeper() {
  // A buffer given back while the owner closed may still be here.
  if (void *const kept = kept_.exchange(nullptr))
    release(kept, false);
}

void ZOT_Input_Buffer_Keeper::add_reference() {
  references_.fetch_add(1, std::memory_order_relaxed);
}

void ZOT_Input_Buffer_Keeper::remove_reference() {
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

void ZOT_Input_Buffer_Keeper::close() {
  closed_.store(true, std::memory_order_release);
  kept_capacity_.store(0, std::memory_order_relaxed);
  if (void *const kept = kept_.exchange(nullptr, std::memory_order_acq_rel))
    release(kept, false);
  remove_reference();
}

size_t ZOT_Input_Buffer_Keeper::capacity(const void *buffer) {
  return buffer == nullptr ? 0 : header_of(buffer)->capacity;
}

ZOT_Input_Buffer_Keeper::Header *
ZOT_Input_Buffer_Keeper::header_of(const void *buffer) {
  return reinterpret_cast<Header *>(
      const_cast<char *>(static_cast<const char *>(buffer)) -
      buffer_header_size);
}

void ZOT_Input_Buffer_Keeper::note_capacity(size_t capacity) {
  size_t largest = largest_.load(std::memory_order_relaxed);
  while (capacity > largest &&
         !largest_.compare_exchange_weak(largest, capacity,
                                         std::memory_order_relaxed))
    ;
}

void *ZOT_Input_Buffer_Keeper::fresh(size_t nbytes) {
  static_assert(sizeof(Header) == buffer_header_size, "the header's size");
  Header *header = nullptr;
  if (nbytes >= smallest_mapped) {
    const size_t length = mapped_length_for(nbytes);
    void *const map = length == 0
                          ? MAP_FAILED
                          : ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
      errno = ENOMEM;
      return nullptr;
    }
    advise_huge_pages(map, length);
    header = static_cast<Header *>(map);
    header->capacity = length - buffer_header_size;
    header->mapped = 1;
  } else {
    void *const memory = heap_->malloc(nbytes + buffer_header_size);
    if (memory == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    header = static_cast<Header *>(memory);
    header->capacity = nbytes;
    header->mapped = 0;
  }
  header->unused = 0;
  add_reference();
  if (nbytes >= smallest_kept)
    fresh_large_.fetch_add(1, std::memory_order_relaxed);
  note_capacity(header->capacity);
  return reinterpret_cast<char *>(header) + buffer_header_size;
}

void ZOT_Input_Buffer_Keeper::release(void *buffer, bool counted) {
  Header *const header = header_of(buffer);
  if (header->mapped != 0)
    (void)::munmap(header, header->capacity + buffer_header_size);
  else
    heap_->free(header);
  // Last: the keeper may go with this reference.
  if (counted)
    remove_reference();
}

void *ZOT_Input_Buffer_Keeper::take_kept(size_t nbytes) {
  // The slot itself, not the size noted beside it, which another thread
  // may have overtaken.
  void *const kept = kept_.exchange(nullptr, std::memory_order_acq_rel);
  if (kept == nullptr)
    return nullptr;
  if (capacity(kept) < nbytes) {
    keep(kept); // another thread's, smaller: back it goes
    return nullptr;
  }
  kept_capacity_.store(0, std::memory_order_relaxed);
  add_reference();
  return kept;
}

void ZOT_Input_Buffer_Keeper::keep(void *buffer) {
  // Slot buffers carry no reference. Once in the slot a buffer is no
  // longer this thread's (another may take or free it at once): its size
  // is read before.
  const size_t mine = capacity(buffer);
  void *const old = kept_.exchange(buffer, std::memory_order_acq_rel);
  kept_capacity_.store(mine, std::memory_order_relaxed);
  if (old == nullptr)
    return;
  const size_t theirs = capacity(old); // this thread's now
  if (theirs <= mine) {
    release(old, false);
    return;
  }
  // The one there was larger: it goes back, and whatever it displaces
  // (this buffer, or one given back meanwhile) is freed.
  void *const displaced = kept_.exchange(old, std::memory_order_acq_rel);
  kept_capacity_.store(theirs, std::memory_order_relaxed);
  if (displaced != nullptr)
    release(displaced, false);
}

void *ZOT_Input_Buffer_Keeper::malloc(size_t nbytes) {
  if (nbytes >= smallest_kept)
    if (void *const kept = take_kept(nbytes))
      return kept;
  return fresh(nbytes);
}

void *ZOT_Input_Buffer_Keeper::calloc(size_t nbytes, char initial_value) {
  return zot_transport::filled_calloc(*this, nbytes, initial_value);
}

void *ZOT_Input_Buffer_Keeper::calloc(size_t n_elem, size_t elem_size,
                                      char initial_value) {
  return zot_transport::filled_calloc(*this, n_elem, elem_size, initial_value);
}

void ZOT_Input_Buffer_Keeper::free(void *buffer) {
  if (buffer == nullptr)
    return;
  const size_t held = capacity(buffer);
  if (held < smallest_kept || held > keep_limit_ ||
      closed_.load(std::memory_order_acquire)) {
    release(buffer, true);
    return;
  }
  keep(buffer);
  remove_reference();
}

void *ZOT_Input_Buffer_Keeper::grow(void *buffer, size_t used, size_t nbytes) {
  if (buffer == nullptr)
    return malloc(nbytes);
  Header *const header = header_of(buffer);
  if (used > header->capacity)
    used = header->capacity;
  if (header->capacity >= nbytes)
    return buffer;
  if (nbytes >= smallest_kept)
    if (void *const kept = take_kept(nbytes)) {
      std::memcpy(kept, buffer, used);
      release(buffer, true); // the kept buffer's reference stays
      return kept;
    }
  if (header->mapped != 0) {
    // Remapped: the pages move, their contents with them.
    const size_t old_length = header->capacity + buffer_header_size;
    const size_t length = mapped_length_for(nbytes);
    void *const map =
        length == 0 ? MAP_FAILED : remap(header, old_length, length);
    if (map == MAP_FAILED) {
      errno = ENOMEM;
      return nullptr;
    }
    advise_huge_pages(map, length);
    Header *const moved = static_cast<Header *>(map);
    moved->capacity = length - buffer_header_size;
    note_capacity(moved->capacity);
    return reinterpret_cast<char *>(moved) + buffer_header_size;
  }
  void *const bigger = fresh(nbytes);
  if (bigger == nullptr)
    return nullptr;
  std::memcpy(bigger, buffer, used);
  release(buffer, true);
  return bigger;
}
