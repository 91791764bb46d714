#ifndef ZOT_ANYTYPECODE_ADAPTER_H
#define ZOT_ANYTYPECODE_ADAPTER_H

// How the core reaches the Any and TypeCode library without linking against
// it: that library registers an implementation of this service object under
// the name "AnyTypeCode_Adapter" when it is loaded.

#include "qel/Service_Object.h"
#include "zot/CORBA_Fwd.h"
#include "zot/SystemException_List.h"

class ZOT_AnyTypeCode_Adapter : public QEL_Service_Object {
public:
  ~ZOT_AnyTypeCode_Adapter() override;

  // The static TypeCode constants of the exceptions (no new reference).
#define ZOT_ANYTYPECODE_ADAPTER_TYPE(NAME)                                     \
  virtual CORBA::TypeCode_ptr _zot_type_##NAME() const = 0;
  ZOT_SYSTEM_EXCEPTIONS(ZOT_ANYTYPECODE_ADAPTER_TYPE)
#undef ZOT_ANYTYPECODE_ADAPTER_TYPE
  virtual CORBA::TypeCode_ptr _zot_type_WrongTransaction() const = 0;
  virtual CORBA::TypeCode_ptr _zot_type_PolicyError() const = 0;
  virtual CORBA::TypeCode_ptr _zot_type_InvalidPolicies() const = 0;
};

namespace ZOT {

typedef CORBA::TypeCode_ptr (ZOT_AnyTypeCode_Adapter::*Exception_Type)() const;

// What an exception's _zot_type answers: `type` of the "AnyTypeCode_Adapter"
// service of the calling thread's current configuration, or, when that
// service is missing, the nil TypeCode after an error line in the log.
CORBA::TypeCode_ptr exception_type(Exception_Type type);

} // namespace ZOT

#endif // ZOT_ANYTYPECODE_ADAPTER_H
