/*
 * Wraps an ORB initializer and passes both start-up calls straight to it, while a library handle
 * held beside it keeps its code loaded.
 */
#include "zot/PI/DLL_Resident_ORB_Initializer.h"

#include <dlfcn.h>

#include "zot/types/Debug.h"

namespace PortableInterceptor {

DLL_Resident_ORB_Initializer::DLL_Resident_ORB_Initializer(
    ORBInitializer_ptr initializer, const char *dll_name)
    : initializer_(ORBInitializer::_duplicate(initializer)),
      dll_(dll_name, RTLD_LAZY | RTLD_GLOBAL) {
  ZOTLIB_TRACE(8, LM_DEBUG,
               "ZOT (%P|%t) - Construct DLL_Resident_ORB_Initializer for @%@\n",
               static_cast<void *>(initializer_.in()));
}

DLL_Resident_ORB_Initializer::~DLL_Resident_ORB_Initializer() {
  ZOTLIB_TRACE(8, LM_DEBUG,
               "ZOT (%P|%t) - Destruct DLL_Resident_ORB_Initializer for @%@\n",
               static_cast<void *>(initializer_.in()));
  // Members are destroyed in reverse order of declaration, dll_ before initializer_, so the
  // reference must be dropped here, while the library is still open.
  initializer_ = ORBInitializer::_nil();
}

void DLL_Resident_ORB_Initializer::pre_init(ORBInitInfo_ptr info) {
  initializer_->pre_init(info);
}

void DLL_Resident_ORB_Initializer::post_init(ORBInitInfo_ptr info) {
  initializer_->post_init(info);
}

} // namespace PortableInterceptor
