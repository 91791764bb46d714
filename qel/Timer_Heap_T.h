#ifndef QEL_TIMER_HEAP_T_H
#define QEL_TIMER_HEAP_T_H

// The timer queue of the reactors: a binary heap of timer nodes ordered by
// expiry time (equal times first in, first out), with a table from timer id
// to heap slot so that cancelling by id costs a logarithmic number of moves.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

#include "qel/Timer_Queue_T.h"

template <class TYPE, class FUNCTOR, class LOCK, class TIME_POLICY>
class QEL_Timer_Heap_T;

// Walks the heap's slots in array order.
template <class TYPE, class FUNCTOR, class LOCK, class TIME_POLICY>
class QEL_Timer_Heap_Iterator_T : public QEL_Timer_Queue_Iterator_T<TYPE> {
public:
  typedef QEL_Timer_Heap_T<TYPE, FUNCTOR, LOCK, TIME_POLICY> Heap;

  explicit QEL_Timer_Heap_Iterator_T(Heap &heap) : heap_(heap) {}

  void first() override { position_ = 0; }
  void next() override {
    if (position_ != heap_.cur_size_)
      ++position_;
  }
  bool isdone() const override { return position_ == heap_.cur_size_; }
  QEL_Timer_Node_T<TYPE> *item() override {
    return isdone() ? nullptr : heap_.heap_[position_].node;
  }

private:
  Heap &heap_;
  size_t position_ = 0;
};

template <class TYPE, class FUNCTOR, class LOCK, class TIME_POLICY>
class QEL_Timer_Heap_T
    : public QEL_Timer_Queue_T<TYPE, FUNCTOR, LOCK, TIME_POLICY> {
public:
  typedef QEL_Timer_Queue_T<TYPE, FUNCTOR, LOCK, TIME_POLICY> Base;
  typedef QEL_Timer_Heap_Iterator_T<TYPE, FUNCTOR, LOCK, TIME_POLICY>
      HEAP_ITERATOR;
  typedef typename Base::Node Node;
  typedef typename Base::Free_List Free_List;
  typedef typename QEL_Abstract_Timer_Queue<TYPE>::ITERATOR ITERATOR;

  // Room for 32 timers to start with; the heap doubles as it fills.
  explicit QEL_Timer_Heap_T(FUNCTOR *upcall_functor = nullptr,
                            Free_List *freelist = nullptr,
                            const TIME_POLICY &time_policy = TIME_POLICY())
      : Base(upcall_functor, freelist, time_policy), iterator_(*this) {
    heap_ = new (std::nothrow) Slot[initial_size];
    timer_ids_ = new (std::nothrow) long[initial_size];
    if (heap_ == nullptr || timer_ids_ == nullptr) {
      errno = ENOMEM;
      return; // capacity stays 0: every schedule is refused
    }
    for (size_t i = 0; i < initial_size; ++i)
      timer_ids_[i] = -1;
    max_size_ = initial_size;
  }

  // Each remaining timer's node goes before its owner hears of it, so a
  // handle_close that cancels timers no longer finds that node.
  ~QEL_Timer_Heap_T() override {
    delete_nodes();
    // Whatever deletion upcalls scheduled meanwhile still owns memory.
    while (cur_size_ > 0)
      delete remove(cur_size_ - 1);
    delete[] heap_;
    delete[] timer_ids_;
  }

  // Also right without the lock, as of some moment of the call.
  bool is_empty() const override {
    return !has_timers_.load(std::memory_order_relaxed);
  }

  // max_time for an empty heap, which has no earliest timer.
  const QEL_Time_Value &earliest_time() const override {
    return cur_size_ == 0 ? QEL_Time_Value::max_time
                          : heap_[0].node->get_timer_value();
  }

  int reset_interval(long timer_id, const QEL_Time_Value &interval) override {
    QEL_Guard<LOCK> guard(this->mutex_);
    if (!guard.locked())
      return -1;
    Node *node = live_node(timer_id);
    if (node == nullptr)
      return -1;
    node->set_interval(interval);
    return 0;
  }

  int cancel(const TYPE &type, int dont_call_handle_close = 1) override {
    QEL_Guard<LOCK> guard(this->mutex_);
    if (!guard.locked())
      return -1;
    int count = 0;
    for (size_t slot = 0; slot < cur_size_;) {
      if (heap_[slot].node->get_type() != type) {
        ++slot;
        continue;
      }
      const bool was_last = slot == cur_size_ - 1;
      const long last_id = heap_[cur_size_ - 1].id;
      this->free_node(remove(slot));
      ++count;
      // The last node filled the hole and may have risen above `slot`,
      // past slots already scanned.
      if (!was_last) {
        const size_t moved_to = static_cast<size_t>(timer_ids_[last_id]);
        if (moved_to < slot)
          slot = moved_to;
      }
    }
    FUNCTOR &functor = this->upcall_functor();
    int requires_reference_counting = 0;
    functor.cancel_type(*this, type, dont_call_handle_close,
                        requires_reference_counting);
    for (int i = 0; i < count; ++i)
      functor.cancel_timer(*this, type, dont_call_handle_close,
                           requires_reference_counting);
    return count;
  }

  int cancel(long timer_id, const void **act = nullptr,
             int dont_call_handle_close = 1) override {
    QEL_Guard<LOCK> guard(this->mutex_);
    if (!guard.locked())
      return -1;
    Node *node = live_node(timer_id);
    if (node == nullptr)
      return 0;
    remove(static_cast<size_t>(timer_ids_[timer_id]));
    FUNCTOR &functor = this->upcall_functor();
    int requires_reference_counting = 0;
    functor.cancel_type(*this, node->get_type(), dont_call_handle_close,
                        requires_reference_counting);
    functor.cancel_timer(*this, node->get_type(), dont_call_handle_close,
                         requires_reference_counting);
    if (act != nullptr)
      *act = node->get_act();
    this->free_node(node);
    return 1;
  }

  // Unlocked: only while no other thread uses the queue.
  int close() override {
    delete_nodes();
    return 0;
  }

  ITERATOR &iter() override {
    iterator_.first();
    return iterator_;
  }

  // Into limbo: the id stays taken until the node is given back.
  Node *remove_first() override { return cur_size_ == 0 ? nullptr : remove(0); }

  Node *get_first() override {
    return cur_size_ == 0 ? nullptr : heap_[0].node;
  }

protected:
  long schedule_i(const TYPE &type, const void *act,
                  const QEL_Time_Value &future_time,
                  const QEL_Time_Value &interval) override {
    if (cur_size_ + cur_limbo_ >= max_size_)
      return -1; // full: only after a failed growth
    // The node comes first: a failure after the id was taken would lose
    // the id for good.
    Node *node = alloc_node();
    if (node == nullptr)
      return -1;
    const long id = pop_freelist();
    if (id == -1) {
      delete node;
      return -1;
    }
    node->set(type, act, future_time, interval, nullptr, nullptr, id);
    insert(node);
    return id;
  }

  void reschedule(Node *node) override {
    if (timer_ids_[node->get_timer_id()] == in_limbo)
      --cur_limbo_;
    insert(node);
  }

  // The heap keeps no spare nodes.
  Node *alloc_node() override {
    Node *node = new (std::nothrow) Node;
    if (node == nullptr)
      errno = ENOMEM;
    return node;
  }

  void free_node(Node *node) override {
    const long id = node->get_timer_id();
    if (timer_ids_[id] == in_limbo)
      --cur_limbo_;
    else
      size_changed(-1);
    push_freelist(id);
    delete node;
  }

private:
  friend class QEL_Timer_Heap_Iterator_T<TYPE, FUNCTOR, LOCK, TIME_POLICY>;

  static constexpr size_t initial_size = 32;

  // Id table entries: a slot (0 or more), in limbo, or free (any other
  // negative value).
  static constexpr long in_limbo = -2;

  static size_t parent(size_t slot) { return slot == 0 ? 0 : (slot - 1) / 2; }

  // A heap entry carries its node's sort key and id, so that sifting reads
  // and moves contiguous entries instead of chasing node pointers.
  struct Slot {
    // The expiry time in microseconds (normalised values order the same).
    int64_t when;
    // Insertion order: equal expiry times go first in, first out.
    uint64_t sequence;
    long id;
    Node *node;
  };

  static int64_t usecs(const QEL_Time_Value &tv) {
    return static_cast<int64_t>(tv.sec()) * 1000000 + tv.usec();
  }

  static bool earlier(const Slot &a, const Slot &b) {
    return a.when < b.when || (a.when == b.when && a.sequence < b.sequence);
  }

  // The node of a live timer id, or null.
  Node *live_node(long timer_id) const {
    if (timer_id < 0 || static_cast<size_t>(timer_id) >= max_size_)
      return nullptr;
    const long slot = timer_ids_[timer_id];
    if (slot < 0)
      return nullptr;
    return heap_[slot].id == timer_id ? heap_[slot].node : nullptr;
  }

  // Hands out the next free id above the cursor, or, once the cursor has
  // reached the end, the lowest free id below it. -1 when there is none:
  // the cursor never indexes past the table.
  long pop_freelist() {
    ++timer_ids_curr_;
    while (timer_ids_curr_ < max_size_ &&
           (timer_ids_[timer_ids_curr_] >= 0 ||
            timer_ids_[timer_ids_curr_] == in_limbo))
      ++timer_ids_curr_;
    if (timer_ids_curr_ < max_size_)
      return static_cast<long>(timer_ids_curr_);
    if (timer_ids_min_free_ >= max_size_) {
      timer_ids_curr_ = max_size_ - 1;
      return -1;
    }
    timer_ids_curr_ = timer_ids_min_free_;
    // Taken now; ids freed below the cursor from here on are recorded again.
    timer_ids_min_free_ = max_size_;
    return static_cast<long>(timer_ids_curr_);
  }

  void push_freelist(long id) {
    timer_ids_[id] = -1;
    const size_t freed = static_cast<size_t>(id);
    if (freed < timer_ids_min_free_ && freed <= timer_ids_curr_)
      timer_ids_min_free_ = freed;
  }

  void insert(Node *node) {
    if (cur_size_ + cur_limbo_ + 2 >= max_size_)
      grow_heap(); // on failure there is still room for this node
    const Slot entry = {usecs(node->get_timer_value()), next_sequence_++,
                        node->get_timer_id(), node};
    reheap_up(entry, cur_size_);
    size_changed(1);
  }

  void size_changed(int by) {
    cur_size_ += static_cast<size_t>(by);
    has_timers_.store(cur_size_ != 0, std::memory_order_relaxed);
  }

  // Doubles both arrays; on failure (ENOMEM) nothing changes.
  int grow_heap() {
    const size_t new_size = max_size_ * 2;
    Slot *new_heap = new (std::nothrow) Slot[new_size];
    long *new_ids = new (std::nothrow) long[new_size];
    if (new_heap == nullptr || new_ids == nullptr) {
      delete[] new_heap;
      delete[] new_ids;
      errno = ENOMEM;
      return -1;
    }
    for (size_t i = 0; i < max_size_; ++i) {
      new_heap[i] = heap_[i];
      new_ids[i] = timer_ids_[i];
    }
    for (size_t i = max_size_; i < new_size; ++i)
      new_ids[i] = -static_cast<long>(i + 1);
    delete[] heap_;
    delete[] timer_ids_;
    heap_ = new_heap;
    timer_ids_ = new_ids;
    // The new ids lie above the cursor, where the scan finds them; a free
    // id already recorded below the cursor must stay recorded, or it is
    // lost and a full-looking cursor would outrun the table.
    if (timer_ids_min_free_ >= max_size_)
      timer_ids_min_free_ = new_size;
    max_size_ = new_size;
    return 0;
  }

  // Takes the node at `slot` out of the heap into limbo.
  Node *remove(size_t slot) {
    Node *removed = heap_[slot].node;
    const long removed_id = heap_[slot].id;
    size_changed(-1);
    if (slot < cur_size_) {
      const Slot moved = heap_[cur_size_];
      if (slot == 0 || !earlier(moved, heap_[parent(slot)]))
        reheap_down(moved, slot);
      else
        reheap_up(moved, slot);
    }
    timer_ids_[removed_id] = in_limbo;
    ++cur_limbo_;
    return removed;
  }

  void place(const Slot &entry, size_t slot) {
    heap_[slot] = entry;
    timer_ids_[entry.id] = static_cast<long>(slot);
  }

  void reheap_up(const Slot &moved, size_t slot) {
    while (slot > 0 && earlier(moved, heap_[parent(slot)])) {
      place(heap_[parent(slot)], slot);
      slot = parent(slot);
    }
    place(moved, slot);
  }

  void reheap_down(const Slot &moved, size_t slot) {
    for (size_t child = 2 * slot + 1; child < cur_size_;
         child = 2 * child + 1) {
      if (child + 1 < cur_size_ && earlier(heap_[child + 1], heap_[child]))
        ++child;
      if (!earlier(heap_[child], moved))
        break;
      place(heap_[child], slot);
      slot = child;
    }
    place(moved, slot);
  }

  // Frees the nodes present now, each before its owner's deletion upcall.
  // Taking the last slot keeps the heap whole for upcalls that cancel.
  void delete_nodes() {
    FUNCTOR *functor = this->upcall_functor_;
    for (size_t n = cur_size_; n > 0 && cur_size_ > 0; --n) {
      Node *node = remove(cur_size_ - 1);
      TYPE type = node->get_type();
      const void *act = node->get_act();
      this->free_node(node);
      if (functor != nullptr)
        functor->deletion(*this, type, act);
    }
  }

  size_t max_size_ = 0;
  size_t cur_size_ = 0;
  // cur_size_ != 0, for a look without the lock: an event loop asks on
  // every pass, and mostly there is no timer.
  std::atomic<bool> has_timers_{false};
  size_t cur_limbo_ = 0;
  HEAP_ITERATOR iterator_;
  Slot *heap_ = nullptr;
  long *timer_ids_ = nullptr;
  // The last id handed out.
  size_t timer_ids_curr_ = 0;
  // The lowest free id below the cursor; max_size_ when none is recorded.
  size_t timer_ids_min_free_ = 0;
  uint64_t next_sequence_ = 0;
};

#endif
