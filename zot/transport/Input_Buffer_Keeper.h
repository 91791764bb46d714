#ifndef ZOT_INPUT_BUFFER_KEEPER_H
#define ZOT_INPUT_BUFFER_KEEPER_H

// Where a connection's input buffers come from, and the one large buffer
// it keeps between messages. A connection has a second keeper for the
// blocks its replies grow into.
//
// The transport's read blocks name the keeper as their allocator, so every
// buffer the input path grows, joins or copies a message into comes from
// it, and goes back to it when the last message block sharing it lets go,
// on whichever thread that is (a caller that was handed its reply's block,
// a servant's thread, the reading thread). The same holds for a reply's
// blocks (given back when the reply's stream goes, or when the queued rest
// of a reply the socket did not take at once has been written). A large
// buffer given back is kept, up to a bound, for the connection's next
// large message: reading or answering a stream of large messages then
// touches no fresh memory, which on a virtual machine costs more per page
// than the copy does. Buffers under 64 KiB are not kept (the heap reuses
// those well); of two large ones given back, the larger stays.
//
// Growing a buffer keeps its octets. Buffers of 1 MiB and more are mapped
// pages of their own: they grow by remapping (no copy, no page touched
// again) and, from 2 MiB, ask for huge pages, so that even a message
// larger than the bound faults a few times rather than once per page.
// Smaller ones come from the allocator that was the process default when
// the keeper was made.
//
// Lifetime: counted. The connection holds one reference, each buffer
// handed out another; `close` (the connection going) frees the kept buffer
// and keeps nothing from then on, and the keeper goes with its last
// buffer. The kept slot and the count are atomic: any thread may take or
// give back. A buffer's size is read from the header before it, never
// from the wire.

#include <atomic>
#include <cstddef>

#include "qel/Allocator.h"

class ZOT_Input_Buffer_Keeper final : public QEL_New_Allocator {
public:
  // Buffers from this many octets on are kept; smaller ones always go
  // back to where they came from.
  static constexpr size_t smallest_kept = 64 * 1024;
  // Buffers from this many octets on are pages mapped for them alone.
  static constexpr size_t smallest_mapped = 1024 * 1024;
  // A connection's bound: room for 16 MiB messages, a cap on idle memory.
  static constexpr size_t kept_bound = size_t{32} << 20;

  // A keeper that keeps a buffer of up to `keep_limit` octets (0: none),
  // with one reference, the caller's. Null when out of memory.
  static ZOT_Input_Buffer_Keeper *make(size_t keep_limit);

  void add_reference();
  // Drops one reference; the keeper is deleted with its last.
  void remove_reference();
  // The owner is done: the kept buffer is freed, and so will be every
  // buffer given back from now on. Drops the owner's reference.
  void close();

  // A buffer of at least `nbytes` octets: the kept one when it is at least
  // that large and `nbytes` is not small, else a fresh one. Null with
  // ENOMEM.
  void *malloc(size_t nbytes) override;
  void *calloc(size_t nbytes, char initial_value = '\0') override;
  void *calloc(size_t n_elem, size_t elem_size,
               char initial_value = '\0') override;
  // Keeps a large buffer (within the bound, while open, when it is the
  // larger of it and the one kept), else frees it.
  void free(void *ptr) override;

  // Makes `buffer` (one of this keeper's, or null) at least `nbytes` long
  // with its first `used` octets kept: as it is when large enough, else the
  // kept buffer when that is, else grown (remapped when mapped). May move.
  // Null with ENOMEM, the buffer untouched.
  void *grow(void *buffer, size_t used, size_t nbytes);
  // The octets a buffer of this keeper holds (at least what was asked).
  static size_t capacity(const void *buffer);

  // What the kept buffer holds (0: none); a hint, another thread may take
  // it at any moment.
  size_t kept_capacity() const {
    return kept_capacity_.load(std::memory_order_relaxed);
  }
  size_t keep_limit() const { return keep_limit_; }
  // Buffers of at least smallest_kept octets made fresh since the keeper
  // was made (reuse and growth in place do not count), and the largest
  // capacity any buffer had: what the tests watch.
  size_t fresh_large_buffers() const {
    return fresh_large_.load(std::memory_order_relaxed);
  }
  size_t largest_capacity() const {
    return largest_.load(std::memory_order_relaxed);
  }

private:
  struct Header;

  explicit ZOT_Input_Buffer_Keeper(size_t keep_limit);
  ~ZOT_Input_Buffer_Keeper() override;

  // A new buffer of at least `nbytes`, counted; null with ENOMEM.
  void *fresh(size_t nbytes);
  static Header *header_of(const void *buffer);
  // Frees a buffer for good; a `counted` one (handed out, not in the
  // slot) drops its reference too.
  void release(void *buffer, bool counted);
  // The kept buffer when it holds at least `nbytes` (then counted as
  // handed out); null otherwise, the kept one staying.
  void *take_kept(size_t nbytes);
  // Puts `buffer` in the slot; whichever of it and the one there is
  // smaller is freed.
  void keep(void *buffer);
  void note_capacity(size_t capacity);

  const size_t keep_limit_;
  // The allocator of small buffers.
  QEL_Allocator *const heap_;
  std::atomic<void *> kept_{nullptr};
  std::atomic<size_t> kept_capacity_{0};
  std::atomic<long> references_{1};
  std::atomic<bool> closed_{false};
  std::atomic<size_t> fresh_large_{0};
  std::atomic<size_t> largest_{0};
};

#endif // ZOT_INPUT_BUFFER_KEEPER_H
