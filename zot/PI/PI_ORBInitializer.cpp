#include "zot/PI/PI_ORBInitializer.h"

#include <new>

#include "zot/PI/PI_PolicyFactory.h"
#include "zot/PI/PI_Raise.h"
#include "zot/codec_factory/CodecFactory_Loader.h"

namespace {
const int ZOT_Requires_CodecFactory_Initializer =
    ZOT_CodecFactory_Loader::Initializer();
} // namespace

void ZOT_PI_ORBInitializer::pre_init(PortableInterceptor::ORBInitInfo_ptr) {}

void ZOT_PI_ORBInitializer::post_init(
    PortableInterceptor::ORBInitInfo_ptr info) {
  if (CORBA::is_nil(policy_factory_.in())) {
    PortableInterceptor::PolicyFactory_ptr const made =
        new (std::nothrow) ZOT_PI_PolicyFactory;
    if (made == nullptr)
      ZOT::PI::raise_no_memory();
    policy_factory_ = made;
  }
  try {
    info->register_policy_factory(
        PortableInterceptor::PROCESSING_MODE_POLICY_TYPE, policy_factory_.in());
  } catch (const CORBA::BAD_INV_ORDER &ex) {
    // The ORB has a factory for the type already (a second ORB_init of the
    // same ORB, or another initializer's): it stays.
    if (ex.minor() != (CORBA::OMGVMCID | 16U))
      throw;
  }
}
