#ifndef ZOT_TEST_SUPPORT_TEST_SERVICE_H
#define ZOT_TEST_SUPPORT_TEST_SERVICE_H

// A static service descriptor for a test's own service class: the
// configurator makes a T with `new` and deletes it through the service
// object's virtual destructor.
//
//   QEL_Static_Svc_Descriptor mine =
//   zot_test::service_descriptor<Mine>("Name");

#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"

namespace zot_test {

template <class T> void *make_test_service(gobbler *out) {
  if (out != nullptr)
    *out = [](void *p) { delete static_cast<QEL_Service_Object *>(p); };
  return static_cast<QEL_Service_Object *>(new T);
}

// An active service named `name`.
template <class T>
QEL_Static_Svc_Descriptor service_descriptor(const char *name) {
  return {name, SVC_OBJ_T, make_test_service<T>, DELETE_OBJECT | DELETE_SELF,
          1};
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_TEST_SERVICE_H
