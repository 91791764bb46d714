/*
 * Makes default acceptor filters on request and registers itself as a service while the library's
 * static objects are initialised, using the static descriptor that the macros below define.
 */
#include "zot/portable_server/Acceptor_Filter_Factory.h"

#include <cerrno>
#include <new>

#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "zot/portable_server/Default_Acceptor_Filter.h"

int ZOT_Acceptor_Filter_Factory::initialize() {
  QEL_Service_Gestalt *const config = QEL_Service_Config::current();
  // Without a current configuration there is nothing to register in, and the caller gets -1.
  if (config == nullptr)
    return -1;
  return config->process_directive(qel_svc_desc_ZOT_Acceptor_Filter_Factory);
}

ZOT_Acceptor_Filter *
ZOT_Acceptor_Filter_Factory::create_object(ZOT_POA_Manager &) {
  ZOT_Acceptor_Filter *const filter =
      new (std::nothrow) ZOT_Default_Acceptor_Filter;
  // The nothrow new reports failure as null instead of throwing, so errno is set by hand.
  if (filter == nullptr)
    errno = ENOMEM;
  return filter;
}

QEL_STATIC_SVC_DEFINE(ZOT_Acceptor_Filter_Factory,
                      "ZOT_Acceptor_Filter_Factory", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_Acceptor_Filter_Factory)

namespace {
// Loading the library registers the factory.
const int ZOT_Requires_Acceptor_Filter_Factory =
    ZOT_Acceptor_Filter_Factory::initialize();
} // namespace
