#ifndef QEL_CONTROL_BLOCK_CHECK_T_H
#define QEL_CONTROL_BLOCK_CHECK_T_H

// The check of a pool that an allocator finds already laid out (a file kept
// from an earlier run, say), made once before anything follows its links: a
// file cut short or overwritten must be refused, not walked into a crash or
// an endless loop.
//
// Looked at is what the allocator itself walks: the free list (each block
// inside the pool and past the control block, on the 8-byte grid every
// block keeps, in address order without overlap, back at the anchor, the
// rover on it) and the name list (each node in a block of its own that
// lies inside the pool and on no free block, its back link right, its name
// ending inside its block). Address order and back links also rule out
// cycles. The blocks the caller holds, and the values bound to names, are
// the caller's: they are not looked at. Reads only; the pool stays as it
// was.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "qel/Shared_Memory_Extent.h"

template <class CB> class QEL_Control_Block_Check {
public:
  typedef typename CB::QEL_Malloc_Header HEADER;
  typedef typename CB::QEL_Name_Node NODE;
  static constexpr size_t unit = sizeof(HEADER);
  // Units of 16 or 24 bytes after a control block of 288 or 304 bytes, and
  // regions added a page at a time: every block lies on this grid.
  static constexpr size_t grain = 8;

  // The control block at `cb`, at the start of `size` bytes of pool.
  QEL_Control_Block_Check(const CB *cb, size_t size)
      : cb_(cb), pool_(cb, size) {}

  // 0 when the pool can be used; -1 with errno: EINVAL when it is shorter
  // than a control block, off the grid (it grows by whole pages: the rest
  // of a cut file) or its lists are damaged, EFAULT when it was laid out at
  // another address (see CB::at_recorded_base), ENOMEM.
  int check() const {
    if (pool_.size() < sizeof(CB) || pool_.size() % grain != 0)
      return refuse(EINVAL);
    if (!cb_->at_recorded_base())
      return refuse(EFAULT);
    size_t count = 0;
    if (!walk_free_list(nullptr, count))
      return refuse(EINVAL);
    std::unique_ptr<Span[]> free_blocks(new (std::nothrow) Span[count + 1]);
    if (!free_blocks)
      return refuse(ENOMEM);
    walk_free_list(free_blocks.get(), count);
    return names_sound(free_blocks.get(), count) ? 0 : refuse(EINVAL);
  }

private:
  // Offsets of a block from the control block: [begin, end).
  struct Span {
    size_t begin;
    size_t end;
  };

  static int refuse(int error) {
    errno = error;
    return -1;
  }

  // The block whose header is `h`, when the header lies in the pool past
  // the control block, on the grid, and its block of at least `bytes`
  // ends inside the pool.
  bool block(const HEADER *h, size_t bytes, Span &span) const {
    if (!pool_.holds(h, unit, grain) || pool_.offset(h) < sizeof(CB))
      return false;
    span.begin = pool_.offset(h);
    const size_t units = h->size_;
    if (units == 0 || units > (pool_.size() - span.begin) / unit ||
        units * unit < bytes)
      return false;
    span.end = span.begin + units * unit;
    return true;
  }

  // Follows the free list from the anchor back to it, counting its blocks
  // (and recording them in `spans` when given). Each block must start at
  // or after the end of the one before: the walk ends within the pool.
  bool walk_free_list(Span *spans, size_t &count) const {
    const HEADER *anchor = &cb_->base_;
    const HEADER *rover = cb_->freep_.get();
    bool rover_seen = rover == anchor;
    size_t end = sizeof(CB);
    count = 0;
    if (anchor->size_ != 0)
      return false;
    for (const HEADER *h = anchor->next_block_.get(); h != anchor;
         h = h->next_block_.get()) {
      Span span;
      if (!block(h, unit, span) || span.begin < end)
        return false;
      if (spans != nullptr)
        spans[count] = span;
      ++count;
      end = span.end;
      rover_seen = rover_seen || h == rover;
    }
    return rover_seen;
  }

  // Whether `node` (a block the caller never sees) lies on a free block.
  static bool on_free_block(const Span &node, const Span *free_blocks,
                            size_t count) {
    const Span *after =
        std::upper_bound(free_blocks, free_blocks + count, node.begin,
                         [](size_t at, const Span &f) { return at < f.end; });
    return after != free_blocks + count && after->begin < node.end;
  }

  bool names_sound(const Span *free_blocks, size_t count) const {
    const NODE *previous = nullptr;
    for (const NODE *node = cb_->name_head_.get(); node != nullptr;
         node = node->next_.get()) {
      const HEADER *h = reinterpret_cast<const HEADER *>(
          reinterpret_cast<uintptr_t>(node) - unit);
      Span span;
      if (!block(h, unit + sizeof(NODE) + 1, span) ||
          on_free_block(span, free_blocks, count) ||
          node->prev_.get() != previous)
        return false;
      // The name follows the node, inside the node's block.
      const char *name = node->name_.get();
      const size_t at = pool_.holds(name, 1) ? pool_.offset(name) : 0;
      if (at < span.begin + unit + sizeof(NODE) || at >= span.end ||
          !pool_.holds_text(name, span.end - at))
        return false;
      previous = node;
    }
    return true;
  }

  const CB *cb_;
  QEL_Shared_Memory_Extent pool_;
};

#endif
