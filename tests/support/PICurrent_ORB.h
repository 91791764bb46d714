#ifndef ZOT_TEST_SUPPORT_PICURRENT_ORB_H
#define ZOT_TEST_SUPPORT_PICURRENT_ORB_H

// A core whose PICurrent is the interceptor library's, with a chosen
// number of slots (as ORB initializers would have allocated them; the
// library's own loader is not used), and invocations of a remote
// reference that are never sent: what request information is built over.

#include <string>

#include "support/Test_ORB.h"
#include "support/Test_Service.h"
#include "zot/PI/PICurrent.h"
#include "zot/invocation/Invocation_Base.h"
#include "zot/orb/Object_Loader.h"
#include "zot/requests/Operation_Details.h"

namespace zot_test {

// Makes the PICurrent of `core` (a core made without ORB_init may have no
// CORBA::ORB to hand over).
class PICurrent_Loader_Double : public ZOT_Object_Loader {
public:
  CORBA::Object_ptr create_object(CORBA::ORB_ptr, int, char *[]) override {
    return new ZOT::PICurrent(*core);
  }
  static inline ZOT_ORB_Core *core = nullptr;
};

// An invocation of "op" on `target` (a reference to a remote object).
class Bare_Invocation : public ZOT::Invocation_Base {
public:
  explicit Bare_Invocation(CORBA::Object_ptr target)
      : Invocation_Base(target, target, target->_stubobj(), details_, true,
                        true) {}

private:
  ZOT_Operation_Details details_{"op", 2};
};

class PICurrent_ORB {
public:
  explicit PICurrent_ORB(CORBA::ULong slots) {
    orb_.core().configuration()->process_directive(loader_, false);
    PICurrent_Loader_Double::core = &orb_.core();
    orb_.core().resolve_picurrent_i();
    current_ = dynamic_cast<ZOT::PICurrent *>(orb_.core().pi_current());
    if (current_ != nullptr)
      current_->initialize(slots);
  }

  // Null when the loader could not be registered.
  ZOT::PICurrent *current() const { return current_; }
  ZOT_ORB_Core &core() const { return orb_.core(); }
  CORBA::ORB_ptr orb() const { return orb_.orb(); }
  CORBA::Object_ptr remote() const { return remote_.in(); }

private:
  QEL_Static_Svc_Descriptor loader_ =
      service_descriptor<PICurrent_Loader_Double>("PICurrent_Loader");
  Test_ORB orb_{"picurrent-orb"};
  ZOT::PICurrent *current_ = nullptr;
  CORBA::Object_var remote_ = orb_.orb()->string_to_object(foo_ior);
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_PICURRENT_ORB_H
