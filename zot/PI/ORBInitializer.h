/*
 * Declares the callback interface that initializers implement, with its reference types. The
 * registry calls pre_init and later post_init, with a separate information object for each phase.
 */
#ifndef ZOT_PI_ORBINITIALIZER_H
#define ZOT_PI_ORBINITIALIZER_H

// Application code run before and after the ORB's own initialisation.

#include "zot/PI/ORBInitInfo.h"

namespace PortableInterceptor {

class ORBInitializer;
typedef ORBInitializer *ORBInitializer_ptr;
typedef ZOT_Objref_Var_T<ORBInitializer> ORBInitializer_var;
typedef ZOT_Objref_Out_T<ORBInitializer> ORBInitializer_out;

extern CORBA::TypeCode_ptr const _tc_ORBInitializer;

class ORBInitializer : public virtual CORBA::Object {
public:
  ZOT_LOCAL_INTERFACE_HELPERS(ORBInitializer)

  virtual void pre_init(ORBInitInfo_ptr info) = 0;
  // Reached only by initializers that were in the list when this ORB's pre_init phase began.
  virtual void post_init(ORBInitInfo_ptr info) = 0;

  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;

protected:
  ORBInitializer();
  // Protected, so that holders drop their reference instead of deleting the object.
  ~ORBInitializer() override;
};

} // namespace PortableInterceptor

namespace ZOT {
template <>
struct Objref_Traits<PortableInterceptor::ORBInitializer>
    : Local_Objref_Traits<PortableInterceptor::ORBInitializer> {};
} // namespace ZOT

#endif // ZOT_PI_ORBINITIALIZER_H
