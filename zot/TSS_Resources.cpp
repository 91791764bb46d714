#include "zot/TSS_Resources.h"

#include "qel/Thread_Mutex.h"
#include "zot/GUIResource_Factory.h"
#include "zot/Singleton.h"

ZOT_TSS_Resources::ZOT_TSS_Resources()
    : default_environment_(&zot_environment_),
      policy_current_(&initial_policy_current_) {}

ZOT_TSS_Resources::~ZOT_TSS_Resources() {
  delete gui_resource_factory_;
}

ZOT_TSS_Resources *ZOT_TSS_Resources::instance() {
  return ZOT_TSS_Singleton<ZOT_TSS_Resources, QEL_Thread_Mutex>::instance();
}
