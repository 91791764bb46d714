#ifndef ZOT_ANY_TYPECODE_NVLIST_ADAPTER_IMPL_H
#define ZOT_ANY_TYPECODE_NVLIST_ADAPTER_IMPL_H

// The "ZOT_NVList_Adapter" service: CORBA::ORB::create_list and
// create_named_value for a core that does not link this library.
// Registered, suspended, when the library is loaded. What it makes carries
// one reference, the caller's.

#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/NVList_Adapter.h"

class ZOT_NVList_Adapter_Impl : public ZOT_NVList_Adapter {
public:
  // `count` fresh items (flags 0, no name, empty Anys). A negative count:
  // BAD_PARAM and a null list. NO_MEMORY (the list, if made, keeps the
  // items made so far).
  void create_list(CORBA::Long count, CORBA::NVList_ptr &list) override;
  void create_named_value(CORBA::NamedValue_ptr &nv) override;

  // Registers the descriptor with the current configuration (an existing
  // service of the name stays); the configurator's result.
  static int Initializer();
};

QEL_STATIC_SVC_DECLARE(ZOT_NVList_Adapter_Impl)
QEL_FACTORY_DECLARE(ZOT_NVList_Adapter_Impl)

#endif // ZOT_ANY_TYPECODE_NVLIST_ADAPTER_IMPL_H
