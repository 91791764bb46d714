#ifndef ZOT_PI_PI_CURRENT_H
#define ZOT_PI_PI_CURRENT_H

// The slots the application and its interceptors share per thread and per
// request.

#include "zot/policies/Current.h"
#include "zot/policies/Local_Interface_T.h"
#include "zot/PI/PI_Types.h"

namespace CORBA {
class Any;
}

namespace PortableInterceptor {

class Current;
typedef Current *Current_ptr;
typedef ZOT_Objref_Var_T<Current> Current_var;
typedef ZOT_Objref_Out_T<Current> Current_out;

extern CORBA::TypeCode_ptr const _tc_Current;

class Current : public virtual CORBA::Current {
public:
  ZOT_LOCAL_INTERFACE_HELPERS(Current)

  // A new Any owned by the caller.
  virtual CORBA::Any *get_slot(SlotId id) = 0;
  virtual void set_slot(SlotId id, const CORBA::Any &data) = 0;

  // CORBA::Current's id, then its own, LocalObject's and Object's.
  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;

protected:
  Current();
  ~Current() override;
};

} // namespace PortableInterceptor

namespace ZOT {
template <>
struct Objref_Traits<PortableInterceptor::Current>
    : Local_Objref_Traits<PortableInterceptor::Current> {};
} // namespace ZOT

#endif // ZOT_PI_PI_CURRENT_H
