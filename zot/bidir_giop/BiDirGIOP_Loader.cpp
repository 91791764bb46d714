#include "zot/bidir_giop/BiDirGIOP_Loader.h"

#include <cerrno>
#include <new>

#include "qel/Dynamic_Service_T.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "zot/bidir_giop/BiDirPolicy_Validator.h"
#include "zot/bidir_giop/BiDir_ORBInitializer.h"
#include "zot/bidir_giop/BidirectionalPolicy.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Init.h"
#include "zot/PI/PI_Raise.h"
#include "zot/types/Debug.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

int ZOT_BiDirGIOP_Loader::init(int, char *[]) {
  if (initialized_.exchange(true))
    return 0;
  ZOT_BiDir_Adapter *const registered =
      QEL_Dynamic_Service<ZOT_BiDir_Adapter>::instance(
          QEL_Service_Config::current(), "BiDirGIOP_Loader", true);
  if (registered != nullptr && registered != this)
    return registered->init(0, nullptr);
  try {
    PortableInterceptor::ORBInitializer_var initializer =
        new (std::nothrow) ZOT_BiDir_ORBInitializer;
    if (CORBA::is_nil(initializer.in()))
      ZOT::PI::raise_no_memory();
    PortableInterceptor::register_orb_initializer(initializer.in());
  } catch (const CORBA::Exception &ex) {
    if (ZOT_debug_level > 0)
      ex._zot_print_exception("Caught exception:");
    return -1;
  }
  return 0;
}

void ZOT_BiDirGIOP_Loader::load_policy_validators(
    ZOT_Policy_Validator &validator) {
  // Asked per validation: the chain takes one. (Whether the chain accepts
  // the type does not tell: the object adapter's validator accepts every
  // type that has a policy factory.)
  if (validator.find<ZOT_BiDirPolicy_Validator>() != nullptr)
    return;
  ZOT_BiDirPolicy_Validator *const bidir =
      new (std::nothrow) ZOT_BiDirPolicy_Validator(validator.orb_core());
  if (bidir == nullptr)
    throw CORBA::NO_MEMORY(ZOT::VMCID | ENOMEM, CORBA::COMPLETED_NO);
  validator.add_validator(bidir);
}

bool ZOT_BiDirGIOP_Loader::honours_listen_points(ZOT_ORB_Core *orb_core) {
  return orb_core != nullptr && orb_core->bidir_giop_policy();
}

int ZOT_BiDirGIOP_Loader::Initializer() {
  QEL_Service_Gestalt *const gestalt = QEL_Service_Config::current();
  return gestalt == nullptr
             ? -1
             : gestalt->process_directive(qel_svc_desc_ZOT_BiDirGIOP_Loader);
}

QEL_STATIC_SVC_DEFINE(ZOT_BiDirGIOP_Loader, "BiDirGIOP_Loader", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_BiDirGIOP_Loader)

// Registered as the library loads.
int const ZOT_Requires_BiDirGIOP_Initializer =
    ZOT_BiDirGIOP_Loader::Initializer() != 0;
