#ifndef QEL_MALLOC_FREE_INDEX_H
#define QEL_MALLOC_FREE_INDEX_H

// An index of a pool allocator's free list (Malloc_T.h), kept in the
// process beside the list, that answers the two questions the allocator
// otherwise answers by walking the list: after which free block a freed
// block goes (its predecessor in address order), and which is the first
// block, going round from the rover, that holds a request. Walking costs a
// step per free block passed, and a list of many small blocks that fit
// nothing (replies of many connections freed in any order, say) makes
// every free and many allocations pass most of it: freeing N blocks then
// costs about N^2 steps. The index answers both in steps logarithmic in
// the number of free blocks, with the same answers as the walk.
//
// A treap ordered by block address, its priorities a hash of the address;
// each node also holds the largest size in its subtree, which leads a
// first-fit search past subtrees too small to serve. Nodes are 24 octets
// in chunks of their own, reused as blocks come and go.
//
// The list in the pool stays the record; the index is only right while
// every change of the list goes through it, so only an allocator whose
// pool no other process changes keeps one. Without memory for a node, an
// insertion stops the index (it empties itself and answers nothing more)
// and the allocator walks the list until it starts the index again.

#include <cstddef>
#include <cstdint>

class QEL_Malloc_Free_Index {
public:
  QEL_Malloc_Free_Index() = default;
  ~QEL_Malloc_Free_Index();
  QEL_Malloc_Free_Index(const QEL_Malloc_Free_Index &) = delete;
  QEL_Malloc_Free_Index &operator=(const QEL_Malloc_Free_Index &) = delete;

  // Empties the index and keeps it from now on.
  void start();
  // Empties the index, gives back its memory and keeps nothing more.
  void stop();
  // Whether the index is kept, and so answers.
  bool in_use() const { return in_use_; }
  // The blocks it holds.
  size_t size() const { return size_; }

  // Adds a free block of `units` (a block not yet held); false when no
  // node could be had: the index has stopped.
  bool insert(uintptr_t block, uint32_t units);
  // Takes a block out; a block not held is ignored.
  void erase(uintptr_t block);
  // A held block's new size.
  void resize(uintptr_t block, uint32_t units);

  // The block that precedes `address` going round in address order: the
  // highest block below it, else the highest of all. 0 when empty.
  uintptr_t before(uintptr_t address) const;
  // The first block of at least `units` going round from `rover`: the
  // lowest such block above it, else the lowest at or below it (`rover`
  // itself last). 0 when none holds that much.
  uintptr_t first_fit_after(uintptr_t rover, uint32_t units) const;

private:
  typedef uint32_t Ref; // a node's number; 0 is none
  struct Node {
    uintptr_t block;
    uint32_t units;
    uint32_t largest; // in the subtree
    Ref left;
    Ref right; // also the link of a spare node
  };
  static constexpr unsigned chunk_bits = 12;
  static constexpr Ref chunk_nodes = Ref{1} << chunk_bits;

  Node &at(Ref r) { return chunks_[r >> chunk_bits][r & (chunk_nodes - 1)]; }
  const Node &at(Ref r) const {
    return chunks_[r >> chunk_bits][r & (chunk_nodes - 1)];
  }
  static uint32_t priority(uintptr_t block);
  uint32_t largest(Ref r) const { return r == 0 ? 0 : at(r).largest; }
  void refresh(Ref r);

  // A node for `block`, or 0 without memory.
  Ref make_node(uintptr_t block, uint32_t units);
  bool add_chunk();
  void release_node(Ref r);

  // Splits `t` into the blocks below `block` and the others.
  void split(Ref t, uintptr_t block, Ref &below, Ref &rest);
  // Joins two trees, every block of `low` below every block of `high`.
  Ref merge(Ref low, Ref high);
  Ref insert_into(Ref t, Ref fresh);
  Ref erase_from(Ref t, uintptr_t block);
  bool resize_in(Ref t, uintptr_t block, uint32_t units);
  // The lowest block above `floor` holding `units`, 0 when none.
  Ref lowest_fit_above(Ref t, uintptr_t floor, uint32_t units) const;
  // The lowest block of `t` holding `units`, 0 when none.
  Ref lowest_fit(Ref t, uint32_t units) const;

  Node **chunks_ = nullptr;
  size_t chunk_count_ = 0;
  size_t chunk_capacity_ = 0;
  Ref root_ = 0;
  Ref spare_ = 0;      // the first reusable node
  Ref next_fresh_ = 1; // the first node never used (0 is none)
  size_t size_ = 0;
  bool in_use_ = false;
};

#endif
