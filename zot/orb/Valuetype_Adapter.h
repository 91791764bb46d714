#ifndef ZOT_VALUETYPE_ADAPTER_H
#define ZOT_VALUETYPE_ADAPTER_H

// How the core reaches a value-type library: the ORB's value factories
// and the type of a value.

#include "qel/Service_Object.h"
#include "zot/types/CORBA_Fwd.h"

namespace CORBA {
class ValueFactoryBase;
class ValueBase;
typedef ValueFactoryBase *ValueFactory;
} // namespace CORBA

class ZOT_Valuetype_Adapter : public QEL_Service_Object {
public:
  ~ZOT_Valuetype_Adapter() override = default;

  // 0 when there was no entry, -1 on error, else 1 with the previous
  // factory stored in `factory`.
  virtual int value_factory_rebind(const char *repo_id,
                                   CORBA::ValueFactory &factory) = 0;
  virtual int value_factory_unbind(const char *repo_id) = 0;
  // The factory, or null.
  virtual CORBA::ValueFactory value_factory_find(const char *repo_id) = 0;
  // The TypeCode of the value's most derived type.
  virtual CORBA::TypeCode_ptr most_derived_type(CORBA::ValueBase *value) = 0;
};

#endif // ZOT_VALUETYPE_ADAPTER_H
