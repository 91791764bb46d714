/*
 * Registers the library's services in the current configuration, then hands a new ORB initializer
 * to the registry of initializers. A CORBA exception on the way ends as -1, the same result as
 * having no configuration.
 */
#include "zot/PI/PI_Init.h"

#include <new>

#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "zot/codec_factory/CodecFactory_Loader.h"
#include "zot/orb/ORB_Init.h"
#include "zot/PI/ClientRequestInterceptor_Adapter_Factory_Impl.h"
#include "zot/PI/ORBInitializer_Registry.h"
#include "zot/PI/PI_Loaders.h"
#include "zot/PI/PI_ORBInitializer.h"
#include "zot/PI/PI_Raise.h"
#include "zot/types/Debug.h"

namespace {
// Runs as the library loads. Naming the function also makes the linker take that loader's object
// file from a static archive.
const int ZOT_Requires_CodecFactory_Initializer =
    ZOT_CodecFactory_Loader::Initializer();
const int ZOT_Requires_PolicyFactory_Initializer =
    ZOT_PolicyFactory_Loader::Initializer();
} // namespace

int ZOT_PI_Init::Initializer() {
  try {
    QEL_Service_Gestalt *const gestalt = QEL_Service_Config::current();
    if (gestalt == nullptr)
      return -1;
    gestalt->process_directive(
        qel_svc_desc_ZOT_ClientRequestInterceptor_Adapter_Factory_Impl, false);
    gestalt->process_directive(qel_svc_desc_ZOT_PICurrent_Loader, false);
    const int result =
        gestalt->process_directive(qel_svc_desc_ORBInitializer_Registry, false);
    // A failed allocation gives nil, which is raised as NO_MEMORY and caught below as -1. The var
    // gives back this function's own reference on return and on a throw.
    PortableInterceptor::ORBInitializer_var own =
        new (std::nothrow) ZOT_PI_ORBInitializer;
    if (CORBA::is_nil(own.in()))
      ZOT::PI::raise_no_memory();
    PortableInterceptor::register_orb_initializer(own.in());
    return result;
  } catch (const CORBA::Exception &ex) {
    if (ZOT_debug_level != 0)
      ex._zot_print_exception("(%P | %t) Caught exception:");
    return -1;
  }
}
