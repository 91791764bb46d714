#include "zot/ORB_Core.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qel/OS_Errno.h"
#include "zot/Policy_Current.h"
#include "zot/Policy_Manager.h"
#include "zot/Policy_Set.h"
#include "zot/Resource_Factory.h"

ZOT_ORB_Core::ZOT_ORB_Core(const char *orbid,
                           QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt)
    : orbid_(::strdup(orbid != nullptr ? orbid : "")), config_(gestalt) {
  policy_manager_ = QEL_OS::new_or_enomem<ZOT_Policy_Manager>();
  default_policies_ =
      QEL_OS::new_or_enomem<ZOT_Policy_Set>(ZOT_POLICY_ORB_SCOPE);
  policy_current_ = QEL_OS::new_or_enomem<ZOT_Policy_Current>();
}

ZOT_ORB_Core::~ZOT_ORB_Core() {
  if (policy_current_ != nullptr)
    policy_current_->_remove_ref();
  delete default_policies_;
  if (policy_manager_ != nullptr)
    policy_manager_->_remove_ref();
  object_key_table_.destroy();
  std::free(orbid_);
}

CORBA::Policy_ptr ZOT_ORB_Core::get_policy(CORBA::PolicyType type) {
  CORBA::Policy_ptr policy = nullptr;
  if (policy_manager_ != nullptr)
    policy = policy_manager_->get_policy(type);
  if (policy == nullptr && default_policies_ != nullptr)
    policy = default_policies_->get_policy(type);
  return policy;
}

CORBA::Policy_ptr
ZOT_ORB_Core::get_policy_including_current(CORBA::PolicyType type) {
  CORBA::Policy_ptr policy = nullptr;
  if (policy_current_ != nullptr)
    policy = policy_current_->get_policy(type);
  return policy != nullptr ? policy : get_policy(type);
}

CORBA::Policy_ptr ZOT_ORB_Core::get_cached_policy(ZOT_Cached_Policy_Type type) {
  CORBA::Policy_ptr policy = nullptr;
  if (policy_manager_ != nullptr)
    policy = policy_manager_->get_cached_policy(type);
  if (policy == nullptr && default_policies_ != nullptr)
    policy = default_policies_->get_cached_policy(type);
  return policy;
}

CORBA::Policy_ptr
ZOT_ORB_Core::get_cached_policy_including_current(ZOT_Cached_Policy_Type type) {
  CORBA::Policy_ptr policy = nullptr;
  if (policy_current_ != nullptr)
    policy = policy_current_->get_cached_policy(type);
  return policy != nullptr ? policy : get_cached_policy(type);
}

ZOT_GIOP_Fragmentation_Strategy *
ZOT_ORB_Core::fragmentation_strategy(ZOT_Transport *transport) {
  ZOT_Resource_Factory *const factory = resource_factory();
  if (factory == nullptr)
    return nullptr;
  return factory->create_fragmentation_strategy(transport,
                                                orb_params_.max_message_size());
}
