/*
 * Makes the codec factory available by name through the service configurator. Loading a unit of
 * the library runs Initializer, which hands the static descriptor to the current configuration;
 * create_object then builds a factory for a given ORB.
 */
#include "zot/codec_factory/CodecFactory_Loader.h"

#include <cerrno>
#include <new>

#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "zot/orb/ORB.h"
#include "zot/codec_factory/CodecFactory_Impl.h"

CORBA::Object_ptr ZOT_CodecFactory_Loader::create_object(CORBA::ORB_ptr orb,
                                                         int, char *[]) {
  // A nil ORB still yields a factory: its create_codec works, while create_codec_with_codesets
  // raises UnsupportedCodeset for want of a manager.
  ZOT_ORB_Core *const core = orb == nullptr ? nullptr : orb->orb_core();
  ZOT_CodecFactory *const factory = new (std::nothrow) ZOT_CodecFactory(core);
  if (factory == nullptr)
    errno = ENOMEM;
  return factory;
}

int ZOT_CodecFactory_Loader::Initializer() {
  QEL_Service_Gestalt *const gestalt = QEL_Service_Config::current();
  return gestalt == nullptr
             ? -1
             : gestalt->process_directive(qel_svc_desc_ZOT_CodecFactory_Loader);
}

QEL_FACTORY_DEFINE(ZOT_CodecFactory_Loader)
QEL_STATIC_SVC_DEFINE(ZOT_CodecFactory_Loader, "CodecFactory_Loader", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)

// Each unit of the library registers the loader, so that linking any of
// them (statically too) makes "CodecFactory_Loader" available.
namespace {
// Defined for the side effect of its initialiser; a result of -1 does not stop the load.
const int ZOT_Requires_CodecFactory_Initializer =
    ZOT_CodecFactory_Loader::Initializer();
} // namespace
