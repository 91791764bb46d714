#ifndef QEL_MALLOC_T_H
#define QEL_MALLOC_T_H

// A first-fit allocator whose free list and name table live inside a memory
// pool, so that processes mapping one pool share one heap and one set of
// names. The first process to open the pool lays out the control block;
// later ones attach and count themselves in it. LOCK serialises every
// operation (a process lock makes that hold across processes); CB chooses
// the control-block layout (Control_Block.h).
//
// Over a pool no other process changes (the heap pool), the allocator also
// keeps an index of its free list in the process while the list is long
// (Malloc_Free_Index.h), so that an allocation or a free never walks more
// than a short list; the index gives the walk's answers, so the pool's
// layout and what callers get are the same.
//
// In sanitized builds a block freed here is unaddressable in this process
// until it is handed out again; the pool makes each header it reads or
// writes addressable first, since another process sharing the pool may
// have put a header where this one freed a block.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "qel/Allocator.h"
#include "qel/Control_Block.h"
#include "qel/Control_Block_Check_T.h"
#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/Malloc_Free_Index.h"
#include "qel/Malloc_Lock_Adapter_T.h"
#include "qel/OS_Errno.h"
#include "qel/OS_ASan.h"

// Whether no other process changes a pool's memory (a pool says so with a
// constant `private_to_process`): only then may an allocator keep its free
// list's index in the process.
template <class POOL, class = void>
struct QEL_Pool_Private_To_Process : std::false_type {};
template <class POOL>
struct QEL_Pool_Private_To_Process<
    POOL, std::void_t<decltype(POOL::private_to_process)>>
    : std::integral_constant<bool, POOL::private_to_process> {};

template <class MEM_POOL, class LOCK, class CB> class QEL_Malloc_T {
public:
  typedef MEM_POOL MEMORY_POOL;
  typedef typename MEM_POOL::OPTIONS MEMORY_POOL_OPTIONS;
  typedef typename CB::QEL_Malloc_Header MALLOC_HEADER;
  typedef typename CB::QEL_Name_Node NAME_NODE;

  static constexpr size_t unit = sizeof(MALLOC_HEADER);

  explicit QEL_Malloc_T(const char *pool_name = nullptr)
      : QEL_Malloc_T(pool_name, pool_name, nullptr) {}

  // The lock is named after `lock_name`, or the pool when that is null.
  QEL_Malloc_T(const char *pool_name, const char *lock_name,
               const MEMORY_POOL_OPTIONS *options = nullptr)
      : memory_pool_(pool_name, options),
        lock_(QEL_Malloc_Lock_Adapter_T<LOCK>()(
            lock_name != nullptr ? lock_name : pool_name)),
        delete_lock_(true) {
    bad_flag_ = open();
    if (bad_flag_ == -1)
      QELIB_LOG(LM_ERROR, "%p\n",
                "QEL_Malloc_T<QEL_MEM_POOL_2, QEL_LOCK, QEL_CB>::QEL_Malloc_T");
  }

  // Neither releases nor removes the pool's memory.
  ~QEL_Malloc_T() {
    if (delete_lock_)
      delete lock_;
  }

  QEL_Malloc_T(const QEL_Malloc_T &) = delete;
  QEL_Malloc_T &operator=(const QEL_Malloc_T &) = delete;

  // Attaches to the pool, laying out the control block when the pool is
  // new and counting this opener otherwise. An existing pool whose size the
  // pool reports is checked first (Control_Block_Check_T.h): one that was
  // laid out elsewhere (EFAULT) or is damaged (EINVAL) is refused and left
  // as it was.
  int open() {
    Write_Hold guard(lock_);
    if (!guard.locked())
      return -1;
    size_t rounded_bytes = 0;
    int first_time = 0;
    void *region =
        memory_pool_.init_acquire(sizeof(CB), rounded_bytes, first_time);
    if (region == nullptr) {
      QELIB_LOG(LM_ERROR, "(%P|%t) %p\n", "init_acquire failed");
      return -1;
    }
    CB *cb = static_cast<CB *>(region);
    if (!first_time && !usable_as_found(cb, rounded_bytes)) {
      const QEL_Errno_Guard keep;
      memory_pool_.release(0);
      return -1;
    }
    cb_ptr_ = cb;
    if (first_time) {
      lay_out(rounded_bytes);
    } else {
      ++cb_ptr_->ref_counter_;
      recount_free_blocks();
    }
    return 0;
  }

  // Drops this opener's count and unmaps; the last one removes the pool.
  // The new count, or -1 when not open.
  int release() {
    const int count = leave();
    if (count == 0)
      remove();
    return count;
  }

  // Drops this opener's count and unmaps, leaving the pool in place even
  // when no opener is left: for a caller that found the pool's contents
  // unusable, and leaves it as it found it. The new count, or -1 when not
  // open.
  int leave() {
    Write_Hold guard(lock_);
    if (!guard.locked() || cb_ptr_ == nullptr)
      return -1;
    const int count = --cb_ptr_->ref_counter_;
    cb_ptr_ = nullptr;
    forget_free_blocks();
    memory_pool_.release(0);
    return count;
  }

  // Removes the lock's and the pool's system resources, for everybody.
  // The allocator cannot be used afterwards.
  int remove() {
    if (delete_lock_ && lock_ != nullptr) {
      lock_->remove();
      // A removed lock cannot be taken again: later operations fail.
      delete lock_;
      lock_ = nullptr;
    }
    const int result = memory_pool_.release(1);
    cb_ptr_ = nullptr;
    forget_free_blocks();
    return result;
  }

  void *malloc(size_t nbytes) {
    Write_Hold guard(lock_);
    if (!guard.locked())
      return nullptr;
    return shared_malloc(nbytes);
  }

  void *calloc(size_t nbytes, char initial_value = '\0') {
    void *p = malloc(nbytes);
    if (p != nullptr)
      std::memset(p, initial_value, nbytes);
    return p;
  }

  void *calloc(size_t n_elem, size_t elem_size, char initial_value = '\0') {
    if (elem_size != 0 && n_elem > static_cast<size_t>(-1) / elem_size) {
      errno = ENOMEM;
      return nullptr;
    }
    return calloc(n_elem * elem_size, initial_value);
  }

  void free(void *p) {
    Write_Hold guard(lock_);
    if (guard.locked() && cb_ptr_ != nullptr && p != nullptr)
      release_block(p);
  }

  int bind(const char *name, void *pointer, int duplicates = 0) {
    Write_Hold guard(lock_);
    if (!guard.locked() || !usable(name))
      return -1;
    if (duplicates == 0 && shared_find(name) != nullptr)
      return 1;
    return shared_bind(name, pointer);
  }

  int trybind(const char *name, void *&pointer) {
    Write_Hold guard(lock_);
    if (!guard.locked() || !usable(name))
      return -1;
    if (NAME_NODE *node = shared_find(name)) {
      pointer = node->pointer_.get();
      return 1;
    }
    return shared_bind(name, pointer);
  }

  int find(const char *name, void *&pointer) {
    Read_Hold guard(lock_);
    if (!guard.locked() || !usable(name))
      return -1;
    NAME_NODE *node = shared_find(name);
    if (node == nullptr)
      return -1;
    pointer = node->pointer_.get();
    return 0;
  }

  int find(const char *name) {
    void *ignored;
    return find(name, ignored);
  }

  int unbind(const char *name, void *&pointer) {
    Write_Hold guard(lock_);
    if (!guard.locked() || !usable(name))
      return -1;
    NAME_NODE *node = shared_find(name);
    if (node == nullptr)
      return -1;
    NAME_NODE *prev = whole_block(node->prev_.get());
    NAME_NODE *next = whole_block(node->next_.get());
    if (prev != nullptr)
      prev->next_.set(next, cb_ptr_);
    else
      cb_ptr_->name_head_.set(next, cb_ptr_);
    if (next != nullptr)
      next->prev_.set(prev, cb_ptr_);
    pointer = node->pointer_.get();
    release_block(node);
    return 0;
  }

  int unbind(const char *name) {
    void *ignored;
    return unbind(name, ignored);
  }

  int sync(ssize_t len = -1, int flags = 0) {
    return memory_pool_.sync(len, flags);
  }
  int sync(void *addr, size_t len, int flags = 0) {
    return memory_pool_.sync(addr, len, flags);
  }
  int protect(ssize_t len = -1, int prot = 0) {
    return memory_pool_.protect(len, prot);
  }
  int protect(void *addr, size_t len, int prot = 0) {
    return memory_pool_.protect(addr, len, prot);
  }

  MEMORY_POOL &memory_pool() { return memory_pool_; }
  // The control block in this process; null when not open.
  CB *control_block() const { return cb_ptr_; }
  // -1 when construction failed.
  int bad() const { return bad_flag_; }
  // Whether the free list is indexed in this process now (see the top).
  bool free_list_indexed() const { return index_.in_use(); }
  // How many free blocks the list holds above which it is indexed, and
  // below which it is walked again: a short walk costs less than keeping
  // the index.
  static constexpr size_t index_above = 128;
  static constexpr size_t walk_below = 32;
  // Leaves the lock's file in place when this object goes (a lock whose
  // file others still hold, see QEL_RW_Process_Mutex::keep_file).
  void keep_lock_file() {
    if (lock_ != nullptr)
      lock_->keep_file();
  }

  void dump() const {}

private:
  // Scoped holds of the lock in write or read mode. An allocator whose lock
  // could not be made, or was removed, holds nothing: every operation fails.
  class Write_Hold : public QEL_Guard<LOCK> {
  public:
    explicit Write_Hold(LOCK *lock) : QEL_Guard<LOCK>(lock) {
      if (lock != nullptr)
        this->owner_ = lock->acquire_write();
    }
  };
  class Read_Hold : public QEL_Guard<LOCK> {
  public:
    explicit Read_Hold(LOCK *lock) : QEL_Guard<LOCK>(lock) {
      if (lock != nullptr)
        this->owner_ = lock->acquire_read();
    }
  };

  // Whether a pool found laid out may be used. Its absolute addresses would
  // lead into whatever is mapped at another address; a pool that cannot
  // tell its size (0) is taken as it is.
  static bool usable_as_found(const CB *cb, size_t pool_size) {
    if (pool_size != 0)
      return QEL_Control_Block_Check<CB>(cb, pool_size).check() == 0;
    if (cb->at_recorded_base())
      return true;
    errno = EFAULT;
    return false;
  }

  bool usable(const char *name) const {
    if (name == nullptr) {
      errno = EINVAL;
      return false;
    }
    return cb_ptr_ != nullptr;
  }

  void lay_out(size_t region_size) {
    CB *cb = cb_ptr_;
    cb->ref_counter_ = 1;
    cb->record_base();
    cb->name_head_.set(nullptr, cb);
    cb->base_.next_block_.set(&cb->base_, cb);
    cb->base_.size_ = 0;
    cb->freep_.set(&cb->base_, cb);
    recount_free_blocks();
    if (region_size > sizeof(CB) + unit) {
      MALLOC_HEADER *h =
          new (reinterpret_cast<char *>(cb) + sizeof(CB)) MALLOC_HEADER;
      h->next_block_.set(nullptr, cb);
      h->size_ = static_cast<uint32_t>((region_size - sizeof(CB)) / unit);
      shared_free(h + 1);
    }
  }

  // Units for `nbytes` plus the header; 0 when that does not fit the
  // header's 32-bit size.
  static size_t units_for(size_t nbytes) {
    const size_t units = nbytes / unit + (nbytes % unit != 0) + 1;
    return units > UINT32_MAX ? 0 : units;
  }

  void *shared_malloc(size_t nbytes) {
    if (cb_ptr_ == nullptr)
      return nullptr;
    const size_t units = units_for(nbytes);
    if (units == 0) {
      errno = ENOMEM;
      return nullptr;
    }
    for (;;) {
      if (indexing()) {
        MALLOC_HEADER *prevp = nullptr;
        MALLOC_HEADER *currp = nullptr;
        if (indexed_first_fit(units, prevp, currp))
          return carve(prevp, currp, units);
      } else {
        // The first block that holds `units` going round from the one after
        // the rover, the rover itself last.
        MALLOC_HEADER *const rover = cb_ptr_->freep_.get();
        MALLOC_HEADER *prevp = readable(rover);
        MALLOC_HEADER *currp = readable(prevp->next_block_.get());
        for (;;) {
          if (currp->size_ >= units)
            return carve(prevp, currp, units);
          if (currp == rover)
            break;
          prevp = currp;
          currp = readable(currp->next_block_.get());
        }
      }
      if (grow(units) == -1)
        return nullptr;
    }
  }

  // The index's answers to the walks' questions (see shared_malloc and
  // shared_free): the first block that holds `units` going round from the
  // rover and the block before it (false: none), and the block after which
  // a freed one goes. Kept out of line, so that the walk of a short list
  // stays as small as it was.
  [[gnu::noinline]] bool indexed_first_fit(size_t units, MALLOC_HEADER *&prevp,
                                           MALLOC_HEADER *&currp) {
    currp = address_of(index_.first_fit_after(address(cb_ptr_->freep_.get()),
                                              static_cast<uint32_t>(units)));
    if (currp == nullptr)
      return false;
    prevp = readable(indexed_block_before(currp));
    readable(currp);
    return true;
  }
  [[gnu::noinline]] MALLOC_HEADER *indexed_block_before(MALLOC_HEADER *blockp) {
    return address_of(index_.before(address(blockp)));
  }

  static MALLOC_HEADER *address_of(uintptr_t block) {
    return reinterpret_cast<MALLOC_HEADER *>(block);
  }
  static uintptr_t address(const MALLOC_HEADER *h) {
    return reinterpret_cast<uintptr_t>(h);
  }

  // --- the free list's index, where this process may keep one ---

  static constexpr bool may_index =
      QEL_Pool_Private_To_Process<MEM_POOL>::value;
  bool indexing() const { return may_index && index_.in_use(); }

  // Counts the free list as it stands (the pool was laid out, found or
  // moved) and indexes it when it is long.
  void recount_free_blocks() {
    if (!may_index)
      return;
    index_.stop();
    retry_in_ = 0;
    free_blocks_ = 0;
    for_each_free_block([this](MALLOC_HEADER *) { ++free_blocks_; });
    free_blocks_changed(0);
  }

  void forget_free_blocks() {
    index_.stop();
    free_blocks_ = 0;
  }

  // After a change of the list by `change` blocks: the index starts above
  // index_above blocks and stops below walk_below. Without memory for it
  // the list is walked, and the index tried again once the list has
  // changed as many times as it held blocks (see index_refused).
  void free_blocks_changed(long change) {
    if (!may_index)
      return;
    free_blocks_ += static_cast<size_t>(change);
    if (retry_in_ != 0 && free_blocks_ >= walk_below)
      --retry_in_;
    else if (free_blocks_ < walk_below
                 ? index_.in_use() || retry_in_ != 0
                 : free_blocks_ > index_above && !index_.in_use())
      switch_index();
  }
  [[gnu::noinline]] void switch_index() {
    if (index_.in_use() || retry_in_ != 0) {
      index_.stop();
      retry_in_ = 0;
      return;
    }
    index_.start();
    for_each_free_block([this](MALLOC_HEADER *h) {
      index_insert(h); // out of memory: the index stops
    });
  }
  // The index stopped for want of memory. It is tried again after as many
  // changes of the list as the list holds now: a try costs about an
  // insertion per block, so while memory stays short the tries add a
  // constant share to what the changes cost, never a rebuild per change;
  // once memory is back the list is walked no longer than that (until a
  // growing list has doubled).
  [[gnu::noinline]] void index_refused() {
    retry_in_ = free_blocks_ > index_above ? free_blocks_ : index_above;
  }

  template <class VISIT> void for_each_free_block(VISIT visit) {
    MALLOC_HEADER *const anchor = &cb_ptr_->base_;
    MALLOC_HEADER *h = anchor;
    do {
      visit(readable(h));
      h = h->next_block_.get();
    } while (h != anchor);
  }

  // The index's side of the list's changes, when it is kept.
  void index_insert(MALLOC_HEADER *h) {
    if (indexing() && !index_.insert(address(h), h->size_))
      index_refused();
  }
  void index_erase(MALLOC_HEADER *h) {
    if (indexing())
      index_.erase(address(h));
  }
  void index_resize(MALLOC_HEADER *h) {
    if (indexing())
      index_.resize(address(h), h->size_);
  }

  // The header at `h`, addressable (see the top of the file).
  static MALLOC_HEADER *readable(MALLOC_HEADER *h) {
    QEL_UNPOISON_MEMORY(h, sizeof(MALLOC_HEADER));
    return h;
  }

  // The block that starts at `p` (null allowed), addressable: a name node
  // that another process made where this one freed a block.
  template <class T> static T *whole_block(T *p) {
#ifdef QEL_ASAN
    if (p != nullptr) {
      MALLOC_HEADER *h = readable(reinterpret_cast<MALLOC_HEADER *>(p) - 1);
      QEL_UNPOISON_MEMORY(p, (h->size_ - 1) * unit);
    }
#endif
    return p;
  }

  // Takes `units` from the tail of `currp` (or all of it on an exact fit).
  void *carve(MALLOC_HEADER *prevp, MALLOC_HEADER *currp, size_t units) {
    long change = 0;
    if (currp->size_ == units) {
      prevp->next_block_.set(currp->next_block_.get(), cb_ptr_);
      index_erase(currp);
      change = -1;
    } else {
      currp->size_ -= static_cast<uint32_t>(units);
      index_resize(currp);
      currp += currp->size_;
      new (readable(currp)) MALLOC_HEADER;
      currp->size_ = static_cast<uint32_t>(units);
      currp->next_block_.set(nullptr, cb_ptr_);
    }
    cb_ptr_->freep_.set(prevp, cb_ptr_);
    free_blocks_changed(change);
    QEL_UNPOISON_MEMORY(currp + 1, (units - 1) * unit);
    return currp + 1;
  }

  // Asks the pool for more memory and frees it into the list.
  int grow(size_t units) {
    size_t rounded_bytes = 0;
    char *const old_base = static_cast<char *>(memory_pool_.base_addr());
    void *region = memory_pool_.acquire(units * unit, rounded_bytes);
    if (region == nullptr)
      return -1;
    // The pool may have been mapped again elsewhere: the control block keeps
    // its place relative to the pool's base.
    char *const new_base = static_cast<char *>(memory_pool_.base_addr());
    if (old_base != nullptr && new_base != old_base) {
      cb_ptr_ = reinterpret_cast<CB *>(
          new_base + (reinterpret_cast<char *>(cb_ptr_) - old_base));
      recount_free_blocks();
    }
    const size_t region_units = rounded_bytes / unit;
    MALLOC_HEADER *h = new (region) MALLOC_HEADER;
    if (region_units > UINT32_MAX || !h->next_block_.set(nullptr, cb_ptr_) ||
        !reachable(h + region_units)) {
      // Beyond what the header's words can describe: left unused.
      errno = ENOMEM;
      return -1;
    }
    h->size_ = static_cast<uint32_t>(region_units);
    shared_free(h + 1);
    return 0;
  }

  // Whether the pool's pointers can name `p` from the control block.
  bool reachable(const void *p) const {
    const intptr_t d =
        reinterpret_cast<intptr_t>(p) - reinterpret_cast<intptr_t>(cb_ptr_);
    return d >= -CB::max_span && d <= CB::max_span;
  }

  // Frees a block a caller had: unaddressable until handed out again.
  void release_block(void *p) {
    const size_t bytes =
        (readable(static_cast<MALLOC_HEADER *>(p) - 1)->size_ - 1) * unit;
    shared_free(p);
    QEL_POISON_MEMORY(p, bytes);
  }

  // Puts the block of `p` back in address order, merging with the free
  // neighbours on both sides.
  void shared_free(void *p) {
    MALLOC_HEADER *blockp = readable(static_cast<MALLOC_HEADER *>(p) - 1);
    MALLOC_HEADER *currp;
    if (indexing()) {
      currp = readable(indexed_block_before(blockp));
    } else {
      currp = readable(cb_ptr_->freep_.get());
      for (; !(blockp > currp && blockp < currp->next_block_.get());
           currp = readable(currp->next_block_.get()))
        if (currp >= currp->next_block_.get() &&
            (blockp > currp || blockp < currp->next_block_.get()))
          break; // at the highest block: p goes at one end of the list
    }

    MALLOC_HEADER *next = readable(currp->next_block_.get());
    long change = 1;
    if (blockp + blockp->size_ == next) {
      blockp->size_ += next->size_;
      blockp->next_block_.set(next->next_block_.get(), cb_ptr_);
      index_erase(next);
      --change;
    } else {
      blockp->next_block_.set(next, cb_ptr_);
    }
    if (currp + currp->size_ == blockp) {
      currp->size_ += blockp->size_;
      currp->next_block_.set(blockp->next_block_.get(), cb_ptr_);
      index_resize(currp);
      --change;
    } else {
      currp->next_block_.set(blockp, cb_ptr_);
      index_insert(blockp);
    }
    cb_ptr_->freep_.set(currp, cb_ptr_);
    free_blocks_changed(change);
  }

  NAME_NODE *shared_find(const char *name) const {
    for (NAME_NODE *node = whole_block(cb_ptr_->name_head_.get());
         node != nullptr; node = whole_block(node->next_.get()))
      if (std::strcmp(node->name_.get(), name) == 0)
        return node;
    return nullptr;
  }

  // Pushes a node for `name` at the head of the list: 0, or -1 with ENOMEM
  // (EINVAL for a value this layout cannot hold).
  int shared_bind(const char *name, void *pointer) {
    const size_t name_len = std::strlen(name);
    void *memory = shared_malloc(sizeof(NAME_NODE) + name_len + 1);
    if (memory == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    NAME_NODE *node = new (memory) NAME_NODE;
    char *name_copy = reinterpret_cast<char *>(node + 1);
    std::memcpy(name_copy, name, name_len + 1);
    if (!node->pointer_.set(static_cast<char *>(pointer), cb_ptr_)) {
      release_block(node);
      errno = EINVAL;
      return -1;
    }
    NAME_NODE *head = whole_block(cb_ptr_->name_head_.get());
    node->name_.set(name_copy, cb_ptr_);
    node->next_.set(head, cb_ptr_);
    node->prev_.set(nullptr, cb_ptr_);
    if (head != nullptr)
      head->prev_.set(node, cb_ptr_);
    cb_ptr_->name_head_.set(node, cb_ptr_);
    return 0;
  }

  CB *cb_ptr_ = nullptr;
  // The free list's index, kept only over a pool private to the process,
  // and what decides when: the list's length, and, after memory for the
  // index ran out, the changes of the list still to come before it is
  // tried again (0: not refused).
  QEL_Malloc_Free_Index index_;
  size_t free_blocks_ = 0;
  size_t retry_in_ = 0;
  MEM_POOL memory_pool_;
  LOCK *lock_;
  bool delete_lock_;
  int bad_flag_ = 0;
};

// The pool allocator with the plain control block.
template <class MEM_POOL, class LOCK>
using QEL_Malloc = QEL_Malloc_T<MEM_POOL, LOCK, QEL_Control_Block>;

#endif
