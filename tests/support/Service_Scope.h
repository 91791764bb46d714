#ifndef QEL_TEST_SUPPORT_SERVICE_SCOPE_H
#define QEL_TEST_SUPPORT_SERVICE_SCOPE_H

// A private service gestalt that is the calling thread's current one for
// the scope, so that lookups by name (QEL_Dynamic_Service<T>::instance)
// find the services a test registers and nothing from other tests.
//
//   qel_test::Service_Scope scope;
//   scope.add(qel_svc_desc_My_Service);
//   scope.directive("static My_Service \"-Option value\"");

#include "qel/Dynamic_Service_T.h"
#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Static_Svc_Descriptor.h"

namespace qel_test {

class Service_Scope {
public:
  Service_Scope()
      : gestalt_(new QEL_Service_Gestalt(16, true, true)),
        guard_(gestalt_.get()) {}

  Service_Scope(const Service_Scope &) = delete;
  Service_Scope &operator=(const Service_Scope &) = delete;

  // Registers a static service (replacing one of the same name): 0 or -1.
  int add(QEL_Static_Svc_Descriptor &descriptor) {
    return gestalt_->process_directive(descriptor, true);
  }
  // Applies one directive of the configuration language: 0 or the number
  // of errors.
  int directive(const char *text) { return gestalt_->process_directive(text); }

  // The service registered under `name` as a TYPE in this gestalt only.
  template <class TYPE> TYPE *find(const char *name) {
    return QEL_Dynamic_Service<TYPE>::instance(gestalt_.get(), name, true);
  }

  QEL_Service_Gestalt *gestalt() const { return gestalt_.get(); }

private:
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt_;
  QEL_Service_Config_Guard guard_;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_SERVICE_SCOPE_H
