/*
 * Keeps free blocks in a tree whose nodes are named by number, not pointer, and live in chunks
 * that stay put while the index runs. start() must come first. insert() gets its node from
 * make_node() before touching the tree, and erase() hands nodes back through release_node().
 * Changes walk down from root_ and call refresh() on the way back up, which the fit searches rely
 * on.
 */
#include "qel/Malloc_Free_Index.h"

#include <cstring>
#include <new>

#include "qel/QEL.h"

QEL_Malloc_Free_Index::~QEL_Malloc_Free_Index() {
  stop();
}

void QEL_Malloc_Free_Index::start() {
  stop();
  in_use_ = true;
}

void QEL_Malloc_Free_Index::stop() {
  for (size_t i = 0; i < chunk_count_; ++i)
    delete[] chunks_[i];
  delete[] chunks_;
  chunks_ = nullptr;
  chunk_count_ = chunk_capacity_ = 0;
  root_ = spare_ = 0;
  next_fresh_ = 1;
  size_ = 0;
  in_use_ = false;
}

bool QEL_Malloc_Free_Index::insert(uintptr_t block, uint32_t units) {
  if (!in_use_)
    return false;
  const Ref fresh = make_node(block, units);
  // A list block the index lacks would make its answers wrong, so failure drops everything instead
  // of continuing without this one.
  if (fresh == 0) {
    stop();
    return false;
  }
  root_ = insert_into(root_, fresh);
  ++size_;
  return true;
}

void QEL_Malloc_Free_Index::erase(uintptr_t block) {
  if (in_use_)
    root_ = erase_from(root_, block);
}

void QEL_Malloc_Free_Index::resize(uintptr_t block, uint32_t units) {
  if (in_use_)
    resize_in(root_, block, units);
}

// The comparison is strict: holding 100, 200 and 300, before(250) is 200, while before(100) finds
// nothing lower and wraps to 300.
uintptr_t QEL_Malloc_Free_Index::before(uintptr_t address) const {
  Ref found = 0, highest = 0;
  for (Ref t = root_; t != 0;) {
    const Node &n = at(t);
    if (n.block < address) {
      found = t;
      t = n.right;
    } else {
      t = n.left;
    }
  }
  if (found == 0)
    for (Ref t = root_; t != 0; t = at(t).right)
      highest = t;
  const Ref r = found != 0 ? found : highest;
  return r == 0 ? 0 : at(r).block;
}

// With 5 units at 100 and 8 at 300, asking for 4 from rover 100 gives 300; from rover 300 nothing
// higher fits, so the search restarts and gives 100.
uintptr_t QEL_Malloc_Free_Index::first_fit_after(uintptr_t rover,
                                                 uint32_t units) const {
  Ref r = lowest_fit_above(root_, rover, units);
  if (r == 0)
    r = lowest_fit(root_, units);
  return r == 0 ? 0 : at(r).block;
}

uint32_t QEL_Malloc_Free_Index::priority(uintptr_t block) {
  return QEL::hash_address(reinterpret_cast<const void *>(block));
}

// Reads only the children's stored values, so they must be right first: callers work bottom-up.
void QEL_Malloc_Free_Index::refresh(Ref r) {
  Node &n = at(r);
  uint32_t most = n.units;
  if (largest(n.left) > most)
    most = largest(n.left);
  if (largest(n.right) > most)
    most = largest(n.right);
  n.largest = most;
}

QEL_Malloc_Free_Index::Ref QEL_Malloc_Free_Index::make_node(uintptr_t block,
                                                            uint32_t units) {
  Ref r = spare_;
  if (r != 0) {
    spare_ = at(r).right;
  } else {
    // A chunk holds 4096 nodes: number 4096 >> 12 is 1, so with one chunk present it needs a
    // second. Number 0 is never handed out.
    if ((next_fresh_ >> chunk_bits) >= chunk_count_ && !add_chunk())
      return 0;
    r = next_fresh_++;
  }
  at(r) = Node{block, units, units, 0, 0};
  return r;
}

bool QEL_Malloc_Free_Index::add_chunk() {
  // Node numbers are 32 bits: far more free blocks than a pool's 32-bit
  // sizes let it hold in practice.
  if (next_fresh_ > UINT32_MAX - chunk_nodes)
    return false;
  if (chunk_count_ == chunk_capacity_) {
    const size_t capacity = chunk_capacity_ == 0 ? 16 : chunk_capacity_ * 2;
    Node **const table = new (std::nothrow) Node *[capacity];
    if (table == nullptr)
      return false;
    if (chunk_count_ != 0)
      std::memcpy(table, chunks_, chunk_count_ * sizeof *table);
    delete[] chunks_;
    chunks_ = table;
    chunk_capacity_ = capacity;
  }
  Node *const chunk = new (std::nothrow) Node[chunk_nodes];
  if (chunk == nullptr)
    return false;
  chunks_[chunk_count_++] = chunk;
  return true;
}

void QEL_Malloc_Free_Index::release_node(Ref r) {
  at(r).right = spare_;
  spare_ = r;
  --size_;
}

// Cutting 100, 200, 300 at 200 leaves 100 in below, and 200 and 300 in rest. Each level passes its
// own child link as an output, so the pieces are joined in place.
void QEL_Malloc_Free_Index::split(Ref t, uintptr_t block, Ref &below,
                                  Ref &rest) {
  if (t == 0) {
    below = rest = 0;
    return;
  }
  Node &n = at(t);
  if (n.block < block) {
    split(n.right, block, n.right, rest);
    below = t;
  } else {
    split(n.left, block, below, n.left);
    rest = t;
  }
  refresh(t);
}

QEL_Malloc_Free_Index::Ref QEL_Malloc_Free_Index::merge(Ref low, Ref high) {
  if (low == 0)
    return high;
  if (high == 0)
    return low;
  // The higher priority becomes the root, as heap order requires; block order decides on which
  // side the other goes.
  if (priority(at(low).block) > priority(at(high).block)) {
    at(low).right = merge(at(low).right, high);
    refresh(low);
    return low;
  }
  at(high).left = merge(low, at(high).left);
  refresh(high);
  return high;
}

QEL_Malloc_Free_Index::Ref QEL_Malloc_Free_Index::insert_into(Ref t,
                                                              Ref fresh) {
  if (t == 0)
    return fresh;
  Node &f = at(fresh);
  Node &n = at(t);
  // fresh belongs above the first node of lower priority; splitting there fills its two links with
  // the blocks on either side.
  if (priority(f.block) > priority(n.block)) {
    split(t, f.block, f.left, f.right);
    refresh(fresh);
    return fresh;
  }
  if (f.block < n.block)
    n.left = insert_into(n.left, fresh);
  else
    n.right = insert_into(n.right, fresh);
  refresh(t);
  return t;
}

QEL_Malloc_Free_Index::Ref QEL_Malloc_Free_Index::erase_from(Ref t,
                                                             uintptr_t block) {
  if (t == 0)
    return 0;
  Node &n = at(t);
  if (block < n.block) {
    n.left = erase_from(n.left, block);
  } else if (n.block < block) {
    n.right = erase_from(n.right, block);
  } else {
    // Joined before release_node(), which overwrites the node's right link for the spare list.
    const Ref joined = merge(n.left, n.right);
    release_node(t);
    return joined;
  }
  refresh(t);
  return t;
}

// The address does not change, so the tree keeps its shape and only the path needs refreshing.
bool QEL_Malloc_Free_Index::resize_in(Ref t, uintptr_t block, uint32_t units) {
  if (t == 0)
    return false;
  Node &n = at(t);
  bool found = true;
  if (block < n.block)
    found = resize_in(n.left, block, units);
  else if (n.block < block)
    found = resize_in(n.right, block, units);
  else
    n.units = units;
  if (found)
    refresh(t);
  return found;
}

QEL_Malloc_Free_Index::Ref
QEL_Malloc_Free_Index::lowest_fit_above(Ref t, uintptr_t floor,
                                        uint32_t units) const {
  // Down the path towards `floor`: a subtree wholly above it is searched
  // by lowest_fit, which never backs out of a subtree it enters.
  while (t != 0 && largest(t) >= units) {
    const Node &n = at(t);
    if (n.block <= floor) {
      t = n.right;
      continue;
    }
    // n lies above floor, so the order is left subtree, n itself, then the right subtree, where no
    // floor check is needed.
    const Ref left = lowest_fit_above(n.left, floor, units);
    if (left != 0)
      return left;
    if (n.units >= units)
      return t;
    return lowest_fit(n.right, units);
  }
  return 0;
}

QEL_Malloc_Free_Index::Ref
QEL_Malloc_Free_Index::lowest_fit(Ref t, uint32_t units) const {
  // The loop test promises a fit in this subtree, so if neither the left side nor the node serves,
  // the right must.
  while (t != 0 && largest(t) >= units) {
    const Node &n = at(t);
    if (n.left != 0 && largest(n.left) >= units)
      t = n.left;
    else if (n.units >= units)
      return t;
    else
      t = n.right;
  }
  return 0;
}
