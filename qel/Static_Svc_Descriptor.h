#ifndef QEL_STATIC_SVC_DESCRIPTOR_H
#define QEL_STATIC_SVC_DESCRIPTOR_H

// The record that declares a service linked into a library, so that the
// configurator can make it without loading anything.

#include "qel/Service_Object.h"
#include "qel/Svc_Conf_Tokens.h"

struct QEL_Static_Svc_Descriptor {
  // The name under which the service is registered.
  const char *name;
  // MODULE_T, STREAM_T or SVC_OBJ_T.
  int type;
  // Makes the object and passes back the function that destroys it.
  void *(*factory)(gobbler *out);
  // DELETE_OBJECT and DELETE_SELF.
  unsigned flags;
  // 0: the service starts inactive.
  int active;
};

#endif
