#include "zot/PI/PI_ORBInitializer.h"

#include <new>

#include "qel/Guard_T.h"
#include "zot/PI/PI_PolicyFactory.h"
#include "zot/PI/PI_Raise.h"
#include "zot/codec_factory/CodecFactory_Loader.h"

namespace {
const int ZOT_Requires_CodecFactory_Initializer =
    ZOT_CodecFactory_Loader::Initializer();
} // namespace

void ZOT_PI_ORBInitializer::pre_init(PortableInterceptor::ORBInitInfo_ptr) {}

PortableInterceptor::PolicyFactory_ptr ZOT_PI_ORBInitializer::policy_factory() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (!guard.locked())
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  if (CORBA::is_nil(policy_factory_.in())) {
    PortableInterceptor::PolicyFactory_ptr const made =
        new (std::nothrow) ZOT_PI_PolicyFactory;
    if (made == nullptr)
      ZOT::PI::raise_no_memory();
    policy_factory_ = made;
  }
  // Kept until the initializer goes.
  return policy_factory_.in();
}

void ZOT_PI_ORBInitializer::post_init(
    PortableInterceptor::ORBInitInfo_ptr info) {
  PortableInterceptor::PolicyFactory_ptr const factory = policy_factory();
  try {
    info->register_policy_factory(
        PortableInterceptor::PROCESSING_MODE_POLICY_TYPE, factory);
  } catch (const CORBA::BAD_INV_ORDER &ex) {
    // The ORB has a factory for the type already (a second ORB_init of the
    // same ORB, or another initializer's): it stays.
    if (ex.minor() != (CORBA::OMGVMCID | 16U))
      throw;
  }
}
