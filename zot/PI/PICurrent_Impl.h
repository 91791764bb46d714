#ifndef ZOT_PI_PICURRENT_IMPL_H
#define ZOT_PI_PICURRENT_IMPL_H

// One PICurrent slot table. A table may be a lazy copy of another (its
// source): it reads the source's slots until either is about to change or
// go, and only then takes a real copy. A thread's tables form a stack of
// frames (push and pop make the upper or lower frame the thread's
// current). Every link joins tables of one thread: no locks.

#include <cstddef>

#include "qel/Array_Base.h"
#include "zot/any_typecode/Any.h"

class ZOT_ORB_Core;

extern "C" void CleanUpPICurrent(void *object, void *);

namespace ZOT {

class PICurrent_Impl {
public:
  // A thread's frame: `orb_core` holds the thread's current table in its
  // thread slot `tss_slot`. A request-scope table has no core and no
  // lower frame.
  explicit PICurrent_Impl(ZOT_ORB_Core *orb_core = nullptr, size_t tss_slot = 0,
                          PICurrent_Impl *lower_frame = nullptr);
  // Lets its dependant copy first, then takes every frame above and
  // below it along.
  ~PICurrent_Impl();

  PICurrent_Impl(const PICurrent_Impl &) = delete;
  PICurrent_Impl &operator=(const PICurrent_Impl &) = delete;

  // A new Any owned by the caller: the slot's value, empty beyond the
  // table. INTERNAL when the table is a lazy copy of itself.
  CORBA::Any *get_slot(CORBA::ULong id) const;
  // Stores a copy of `data`; whatever lazily copies this table keeps the
  // old values.
  void set_slot(CORBA::ULong id, const CORBA::Any &data);
  // Makes this table logically a copy of `source` (null or itself: its
  // own slots again).
  void take_lazy_copy(PICurrent_Impl *source);

  // Make the thread's upper (made on the first push, reused later) or
  // lower frame its current table. INTERNAL without an ORB core, or for a
  // pop without a lower frame.
  void push();
  void pop();

private:
  friend void ::CleanUpPICurrent(void *, void *);

  // The slots this table reads: the end of its lazy-source chain; null
  // when the chain leads back to this table.
  const PICurrent_Impl *contents() const;
  // Copies the slots it reads into its own and leaves its source.
  void convert_to_real_copy();
  // Leaves the lazy source without telling anyone to copy.
  void leave_source();
  // The thread's current table; INTERNAL without a core.
  PICurrent_Impl *thread_frame() const;
  void make_thread_frame(PICurrent_Impl *frame) const;

  ZOT_ORB_Core *orb_core_;
  size_t tss_slot_;
  PICurrent_Impl *lower_frame_;
  PICurrent_Impl *upper_frame_ = nullptr;
  QEL_Array_Base<CORBA::Any> slot_table_;
  PICurrent_Impl *lazy_source_ = nullptr;
  PICurrent_Impl *dependant_ = nullptr;
};

} // namespace ZOT

#endif // ZOT_PI_PICURRENT_IMPL_H
