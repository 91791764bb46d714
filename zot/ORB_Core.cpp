#include "zot/ORB_Core.h"

#include <cstdlib>
#include <cstring>

#include "zot/Resource_Factory.h"

ZOT_ORB_Core::ZOT_ORB_Core(const char *orbid,
                           QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt)
    : orbid_(::strdup(orbid != nullptr ? orbid : "")), config_(gestalt) {}

ZOT_ORB_Core::~ZOT_ORB_Core() {
  object_key_table_.destroy();
  std::free(orbid_);
}

ZOT_GIOP_Fragmentation_Strategy *
ZOT_ORB_Core::fragmentation_strategy(ZOT_Transport *transport) {
  ZOT_Resource_Factory *const factory = resource_factory();
  if (factory == nullptr)
    return nullptr;
  return factory->create_fragmentation_strategy(transport,
                                                orb_params_.max_message_size());
}
