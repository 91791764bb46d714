#ifndef ZOT_PORTABLE_SERVER_ADAPTERACTIVATOR_H
#define ZOT_PORTABLE_SERVER_ADAPTERACTIVATOR_H

// The application's object that makes a missing child POA on demand.

#include "zot/portable_server/PortableServer_Fwd.h"

namespace PortableServer {

class AdapterActivator : public virtual CORBA::Object {
  ZOT_PS_LOCAL_INTERFACE(AdapterActivator)
  // True when the child `name` of `parent` now exists.
  virtual CORBA::Boolean unknown_adapter(POA_ptr parent, const char *name) = 0;
};

extern CORBA::TypeCode_ptr const _tc_AdapterActivator;

} // namespace PortableServer

#endif // ZOT_PORTABLE_SERVER_ADAPTERACTIVATOR_H
