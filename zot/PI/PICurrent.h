#ifndef ZOT_PI_PICURRENT_H
#define ZOT_PI_PICURRENT_H

// An ORB core's PICurrent: the slots ORB initializers allocated, one table
// per thread (kept in the core's thread slot) that get_slot and set_slot
// use.

#include "zot/policies/LocalObject.h"
#include "zot/PI/PICurrent_Impl.h"
#include "zot/PI/PI_Current.h"

namespace ZOT {

// Final: request information recognises it by its exact type.
class PICurrent final : public PortableInterceptor::Current,
                        public CORBA::LocalObject {
public:
  explicit PICurrent(ZOT_ORB_Core &orb_core);

  // A new Any owned by the caller. No slots allocated: BAD_INV_ORDER; an
  // id beyond them: InvalidSlot.
  CORBA::Any *get_slot(PortableInterceptor::SlotId id) override;
  void set_slot(PortableInterceptor::SlotId id,
                const CORBA::Any &data) override;
  CORBA::ORB_ptr _get_orb() override;

  CORBA::ULong slot_count() const { return slot_count_; }
  // Only the first call with a non-zero count counts; NO_MEMORY when the
  // thread tables' clean-up cannot be registered.
  void initialize(CORBA::ULong count);
  // The calling thread's table, made on first use; NO_MEMORY when it
  // cannot be made or kept.
  PICurrent_Impl *tsc();
  void check_validity(PortableInterceptor::SlotId id) const;

  // The core's PICurrent when it is this library's and has slots, else
  // null. Asked at every interception point: an exact type test instead
  // of a searching dynamic_cast.
  static PICurrent *with_slots(ZOT_ORB_Core *orb_core);

private:
  ZOT_ORB_Core &orb_core_;
  size_t tss_slot_ = 0;
  CORBA::ULong slot_count_ = 0;
};

} // namespace ZOT

#endif // ZOT_PI_PICURRENT_H
