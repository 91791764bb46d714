#include "zot/bidir_giop/BiDirGIOP_Loader.h"

#include <dlfcn.h>

#include <cerrno>
#include <new>
#include <string>

#include "qel/Dynamic_Service_T.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "zot/bidir_giop/BiDirPolicy_Validator.h"
#include "zot/bidir_giop/BiDir_ORBInitializer.h"
#include "zot/bidir_giop/BidirectionalPolicy.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Init.h"
#include "zot/PI/DLL_Resident_ORB_Initializer.h"
#include "zot/PI/PI_Raise.h"
#include "zot/types/Debug.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace {

// The file this library was loaded from; empty when it cannot be told.
std::string own_file() {
  static const char anchor = 0;
  Dl_info info;
  if (::dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr)
    return std::string();
  return info.dli_fname;
}

// The library's initializer, made to keep the library loaded while the
// registry holds it: a library loaded by a directive after the registry
// was made would otherwise be unloaded first at exit, before the registry
// lets go of code that is in it.
PortableInterceptor::ORBInitializer_ptr make_initializer() {
  PortableInterceptor::ORBInitializer_var initializer =
      new (std::nothrow) ZOT_BiDir_ORBInitializer;
  if (CORBA::is_nil(initializer.in()))
    ZOT::PI::raise_no_memory();
  const std::string file = own_file();
  if (file.empty())
    return initializer._retn();
  PortableInterceptor::ORBInitializer_ptr const resident = new (std::nothrow)
      PortableInterceptor::DLL_Resident_ORB_Initializer(initializer.in(),
                                                        file.c_str());
  if (resident == nullptr)
    ZOT::PI::raise_no_memory();
  return resident;
}

} // namespace

int ZOT_BiDirGIOP_Loader::init(int, char *[]) {
  if (initialized_.exchange(true))
    return 0;
  ZOT_BiDir_Adapter *const registered =
      QEL_Dynamic_Service<ZOT_BiDir_Adapter>::instance(
          QEL_Service_Config::current(), "BiDirGIOP_Loader", true);
  if (registered != nullptr && registered != this)
    return registered->init(0, nullptr);
  try {
    PortableInterceptor::ORBInitializer_var initializer = make_initializer();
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
