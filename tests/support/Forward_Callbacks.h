#ifndef QEL_TEST_SUPPORT_FORWARD_CALLBACKS_H
#define QEL_TEST_SUPPORT_FORWARD_CALLBACKS_H

// Fault-tolerance callbacks for tests of forwarded requests, installed in
// a core through the "FT_ClientService_Activate" service of a scope: a
// reference is nil only when it is null, and a forward is permanent when
// the test says so. Each call of the permanence hook is counted with the
// number of service contexts it was shown.
//
//   qel_test::Service_Scope scope;
//   ASSERT_TRUE(qel_test::install_forward_callbacks(scope, core));
//   qel_test::forward_decision().permanent = true;

#include "qel/Service_Object.h"
#include "support/Service_Scope.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Service_Callbacks.h"
#include "zot/standard/Service_Context.h"
#include "zot/orb/Services_Activate.h"

namespace qel_test {

struct Forward_Decision {
  bool permanent = false;
  int calls = 0;
  CORBA::ULong contexts_seen = 0;
};

inline Forward_Decision &forward_decision() {
  static Forward_Decision decision;
  return decision;
}

class Forward_Callbacks : public ZOT_Service_Callbacks {
public:
  CORBA::Boolean object_is_nil(CORBA::Object_ptr obj) override {
    return obj == nullptr;
  }
  CORBA::Boolean
  is_permanent_forward_condition(const CORBA::Object_ptr,
                                 const ZOT_Service_Context &contexts) override {
    Forward_Decision &d = forward_decision();
    ++d.calls;
    d.contexts_seen = contexts.service_info().length();
    return d.permanent;
  }
};

class Forward_Callbacks_Activate : public ZOT_Services_Activate {
public:
  ZOT_Service_Callbacks *activate_callbacks(ZOT_ORB_Core *) override {
    return new Forward_Callbacks;
  }

  static void gobble(void *object) {
    delete static_cast<QEL_Service_Object *>(object);
  }
  static void *make(gobbler *out) {
    if (out != nullptr)
      *out = &gobble;
    QEL_Service_Object *const object = new Forward_Callbacks_Activate;
    return object;
  }
};

// The callbacks stay with `core` (its fault-tolerance service owns them);
// the decision starts afresh. False when they could not be installed.
inline bool install_forward_callbacks(Service_Scope &scope,
                                      ZOT_ORB_Core &core) {
  static QEL_Static_Svc_Descriptor descriptor = {
      "FT_ClientService_Activate", SVC_OBJ_T, &Forward_Callbacks_Activate::make,
      DELETE_OBJECT | DELETE_SELF, 1};
  forward_decision() = Forward_Decision();
  return scope.add(descriptor) == 0 &&
         core.fault_tolerance_service().init(&core) != nullptr;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_FORWARD_CALLBACKS_H
