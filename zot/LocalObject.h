#ifndef ZOT_LOCALOBJECT_H
#define ZOT_LOCALOBJECT_H

// The base of objects that exist only inside the process (the ORB's local
// interfaces, local policies, application-defined local interfaces):
// built with the object base's local constructor, never written to a
// stream.

#include "zot/Object.h"

namespace CORBA {

class LocalObject : public virtual Object {
protected:
  LocalObject() = default;
  ~LocalObject() override;
};

typedef LocalObject *LocalObject_ptr;

} // namespace CORBA

#endif // ZOT_LOCALOBJECT_H
