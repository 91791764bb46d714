/*
 * Checks slot ids and passes reads and writes to the calling thread's PICurrent_Impl table, found
 * through the core's thread storage. initialize() must have set a slot count first; until then
 * slot access raises BAD_INV_ORDER.
 */
#include "zot/PI/PICurrent.h"

#include <memory>
#include <new>
#include <typeinfo>

#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/PI/PI_Exceptions.h"
#include "zot/PI/PI_Raise.h"

namespace ZOT {

PICurrent::PICurrent(ZOT_ORB_Core &orb_core) : orb_core_(orb_core) {}

PICurrent *PICurrent::with_slots(ZOT_ORB_Core *orb_core) {
  CORBA::Object_ptr const obj =
      orb_core == nullptr ? nullptr : orb_core->pi_current();
  // The exact type makes the static_cast below valid: the start of the whole object is then the
  // start of a PICurrent.
  if (obj == nullptr || typeid(*obj) != typeid(PICurrent))
    return nullptr;
  // The object's start, read from its vtable.
  PICurrent *const current =
      static_cast<PICurrent *>(dynamic_cast<void *>(obj));
  return current->slot_count_ != 0 ? current : nullptr;
}

void PICurrent::check_validity(PortableInterceptor::SlotId id) const {
  if (slot_count_ == 0)
    PI::raise_bad_inv_order(14);
  // Ids count from zero: with 3 slots, 2 is the last valid one.
  if (id >= slot_count_)
    throw PortableInterceptor::InvalidSlot();
}

CORBA::Any *PICurrent::get_slot(PortableInterceptor::SlotId id) {
  check_validity(id);
  return tsc()->get_slot(id);
}

void PICurrent::set_slot(PortableInterceptor::SlotId id,
                         const CORBA::Any &data) {
  check_validity(id);
  tsc()->set_slot(id, data);
}

CORBA::ORB_ptr PICurrent::_get_orb() {
  return CORBA::ORB::_duplicate(orb_core_.orb());
}

void PICurrent::initialize(CORBA::ULong count) {
  if (slot_count_ != 0 || count == 0)
    return;
  if (orb_core_.add_tss_cleanup_func(CleanUpPICurrent, tss_slot_) != 0)
    PI::raise_no_memory();
  // Set last, so that a failed registration leaves the count at zero and a later call can try
  // again.
  slot_count_ = count;
}

PICurrent_Impl *PICurrent::tsc() {
  PICurrent_Impl *const table =
      static_cast<PICurrent_Impl *>(orb_core_.get_tss_resource(tss_slot_));
  if (table != nullptr)
    return table;
  std::unique_ptr<PICurrent_Impl> fresh(
      new (std::nothrow) PICurrent_Impl(&orb_core_, tss_slot_));
  // A table the thread cannot keep would be made again on every call.
  if (fresh == nullptr ||
      orb_core_.set_tss_resource(tss_slot_, fresh.get()) != 0)
    PI::raise_no_memory();
  // The thread's storage owns the table from here on, and CleanUpPICurrent deletes it.
  return fresh.release();
}

} // namespace ZOT
