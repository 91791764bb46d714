/*
 * Holds one thread's slot values as a stack of frames, with copies between tables put off until a
 * write. The frame in the core's thread slot is the current one; push() and pop() move that slot
 * up and down the chain. A lazy copy reads through lazy_source_, while dependant_ points back, so
 * that a table about to change or go first gives its reader a real copy.
 */
#include "zot/PI/PICurrent_Impl.h"

#include <new>

#include "zot/types/Debug.h"
#include "zot/orb/ORB_Core.h"
#include "zot/PI/PI_Raise.h"

namespace ZOT {

using PI::raise_no_memory;

PICurrent_Impl::PICurrent_Impl(ZOT_ORB_Core *orb_core, size_t tss_slot,
                               PICurrent_Impl *lower_frame)
    : orb_core_(orb_core), tss_slot_(tss_slot), lower_frame_(lower_frame) {}

PICurrent_Impl::~PICurrent_Impl() {
  // Frames above go first. Each link is cut before the delete, so that the neighbour's destructor
  // does not come back to this frame. The topmost frame clears the thread's slot, unless its core
  // pointer was nulled.
  if (upper_frame_ != nullptr) {
    upper_frame_->lower_frame_ = nullptr;
    delete upper_frame_;
  } else if (orb_core_ != nullptr) {
    orb_core_->set_tss_resource(tss_slot_, nullptr);
  }
  // The dependant reads through this table, so it must copy the values while they still exist.
  if (dependant_ != nullptr)
    dependant_->convert_to_real_copy();
  leave_source();
  if (lower_frame_ != nullptr) {
    lower_frame_->orb_core_ = nullptr;
    lower_frame_->upper_frame_ = nullptr;
    delete lower_frame_;
  }
}

// Follows the lazy links to the table that really holds the values: if A copies B and B copies C,
// the answer is C. Null means the chain led back to this table.
const PICurrent_Impl *PICurrent_Impl::contents() const {
  const PICurrent_Impl *table = this;
  while (table->lazy_source_ != nullptr) {
    table = table->lazy_source_;
    if (table == this)
      return nullptr;
  }
  return table;
}

CORBA::Any *PICurrent_Impl::get_slot(CORBA::ULong id) const {
  const PICurrent_Impl *const source = contents();
  if (source == nullptr) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) Lazy copy of self detected at %N,%l\n");
    throw CORBA::INTERNAL();
  }
  // A table grows only on writes, so an id beyond its end is a slot not yet set and gives an empty
  // Any.
  const QEL_Array_Base<CORBA::Any> &slots = source->slot_table_;
  CORBA::Any *const value = id < slots.size() ? new (std::nothrow)
                                                    CORBA::Any(slots[id])
                                              : new (std::nothrow) CORBA::Any;
  if (value == nullptr)
    raise_no_memory();
  return value;
}

void PICurrent_Impl::leave_source() {
  if (lazy_source_ != nullptr && lazy_source_->dependant_ == this)
    lazy_source_->dependant_ = nullptr;
  lazy_source_ = nullptr;
}

void PICurrent_Impl::convert_to_real_copy() {
  if (lazy_source_ == nullptr)
    return;
  const PICurrent_Impl *const source = contents();
  if (source != nullptr && source != this) {
    slot_table_ = source->slot_table_;
    // The assignment reports no failure itself; a differing size shows that the values did not all
    // arrive.
    if (slot_table_.size() != source->slot_table_.size())
      raise_no_memory();
  }
  leave_source();
}

void PICurrent_Impl::set_slot(CORBA::ULong id, const CORBA::Any &data) {
  // The order matters: the dependant copies the old values first, then this table gets its own,
  // and only then is the slot written.
  if (dependant_ != nullptr)
    dependant_->convert_to_real_copy();
  convert_to_real_copy();
  const size_t used = slot_table_.size();
  if (id >= used) {
    // Widened before adding, so that with a 64-bit size_t the largest id does not wrap to 0.
    // Writing id 5 to a table of 2 makes it 6 long, and the loop empties slots 2 to 4.
    if (slot_table_.size(size_t{id} + 1) == -1)
      throw CORBA::INTERNAL();
    // Storage kept from a longer table earlier may still hold old values.
    for (size_t i = used; i < id; ++i)
      slot_table_[i] = CORBA::Any();
  }
  slot_table_[id] = data;
}

void PICurrent_Impl::take_lazy_copy(PICurrent_Impl *source) {
  if (source == lazy_source_ ||
      (source != nullptr && source->contents() == contents()))
    return;
  // What this table shows is about to change, so its dependant keeps the present values first.
  if (dependant_ != nullptr)
    dependant_->convert_to_real_copy();
  leave_source();
  if (source == nullptr || source == this)
    return;
  // A table has one dependant: an earlier one keeps what it saw so far
  // instead of seeing this table's later changes.
  if (source->dependant_ != nullptr)
    source->dependant_->convert_to_real_copy();
  lazy_source_ = source;
  source->dependant_ = this;
}

PICurrent_Impl *PICurrent_Impl::thread_frame() const {
  if (orb_core_ == nullptr)
    throw CORBA::INTERNAL();
  PICurrent_Impl *const frame =
      static_cast<PICurrent_Impl *>(orb_core_->get_tss_resource(tss_slot_));
  if (frame == nullptr)
    throw CORBA::INTERNAL();
  return frame;
}

void PICurrent_Impl::make_thread_frame(PICurrent_Impl *frame) const {
  if (orb_core_->set_tss_resource(tss_slot_, frame) != 0)
    throw CORBA::INTERNAL();
}

void PICurrent_Impl::push() {
  PICurrent_Impl *const frame = thread_frame();
  // Acts on the thread's current frame, not on this one. A frame left above by an earlier pop() is
  // used again, so repeated push and pop pairs allocate only once.
  if (frame->upper_frame_ == nullptr) {
    frame->upper_frame_ =
        new (std::nothrow) PICurrent_Impl(orb_core_, tss_slot_, frame);
    if (frame->upper_frame_ == nullptr)
      raise_no_memory();
  }
  make_thread_frame(frame->upper_frame_);
}

void PICurrent_Impl::pop() {
  PICurrent_Impl *const frame = thread_frame();
  // The bottom frame has nothing beneath it, so a pop() without a matching push() raises. The
  // popped frame stays linked above for the next push().
  if (frame->lower_frame_ == nullptr)
    throw CORBA::INTERNAL();
  make_thread_frame(frame->lower_frame_);
}

} // namespace ZOT

// The thread's record is being released: its frames go without touching
// the thread's storage again (that would make the thread a new record).
extern "C" void CleanUpPICurrent(void *object, void *) {
  ZOT::PICurrent_Impl *const frame = static_cast<ZOT::PICurrent_Impl *>(object);
  // Only this frame and those above need the loop; the destructor nulls the core pointer of each
  // lower frame before deleting it.
  for (ZOT::PICurrent_Impl *f = frame; f != nullptr; f = f->upper_frame_)
    f->orb_core_ = nullptr;
  delete frame;
}
