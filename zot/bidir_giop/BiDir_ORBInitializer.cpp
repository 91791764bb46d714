/*
 * Prepares an ORB for bidirectional GIOP in two steps. pre_init needs the ORB core, which the
 * standard interface does not give, so it first narrows the information to this broker's own
 * class. post_init gets by with the standard interface and hands the policy factory over through
 * it.
 */
#include "zot/bidir_giop/BiDir_ORBInitializer.h"

#include <new>

#include "zot/bidir_giop/BiDIR_Service_Context_Handler.h"
#include "zot/bidir_giop/BiDir_PolicyFactory.h"
#include "zot/bidir_giop/BidirectionalPolicy.h"
#include "zot/PI/ORBInitInfo_Impl.h"
#include "zot/PI/PI_Raise.h"
#include "zot/types/Debug.h"

void ZOT_BiDir_ORBInitializer::pre_init(
    PortableInterceptor::ORBInitInfo_ptr info) {
  ZOT_Objref_Var_T<ZOT_ORBInitInfo> own = ZOT_ORBInitInfo::_narrow(info);
  if (CORBA::is_nil(own.in())) {
    if (ZOT_debug_level > 0)
      ZOTLIB_LOG(LM_ERROR, "(%P|%t) ZOT_Bidir_ORBInitializer::pre_init:\n"
                           "(%P|%t)    Unable to narrow "
                           "\"PortableInterceptor::ORBInitInfo_ptr\" to\n"
                           "(%P|%t)   \"ZOT_ORBInitInfo *.\"\n");
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  }
  // Not being bound is no reason to fail the ORB: a handler there already
  // serves, and without memory errno tells.
  ZOT_BiDIR_Service_Context_Handler::bind(own->core());
}

void ZOT_BiDir_ORBInitializer::post_init(
    PortableInterceptor::ORBInitInfo_ptr info) {
  register_policy_factories(info);
}

void ZOT_BiDir_ORBInitializer::register_policy_factories(
    PortableInterceptor::ORBInitInfo_ptr info) {
  // The _var owns the factory's first reference and releases it on every way out, also when the
  // registration raises, so no path here needs a release of its own.
  PortableInterceptor::PolicyFactory_var factory =
      new (std::nothrow) ZOT_BiDir_PolicyFactory;
  if (CORBA::is_nil(factory.in()))
    ZOT::PI::raise_no_memory();
  info->register_policy_factory(BiDirPolicy::BIDIRECTIONAL_POLICY_TYPE,
                                factory.in());
}
