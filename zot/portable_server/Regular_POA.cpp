/*
 * Ties a POA to its parent, while the base class does the rest of the work. A null parent is
 * accepted throughout and marks a root: root() is then true, the key type is 'R' and leaving the
 * parent does nothing.
 */
#include "zot/portable_server/Regular_POA.h"

#include "zot/types/SystemException.h"
#include "zot/portable_server/POA_Initializer.h"

ZOT_Regular_POA::ZOT_Regular_POA(const String &name,
                                 PortableServer::POAManager_ptr manager,
                                 const ZOT_POA_Policy_Set &policies,
                                 ZOT_Root_POA *parent, QEL_Lock &lock,
                                 QEL_Thread_Mutex &thread_lock,
                                 ZOT_ORB_Core &orb_core,
                                 ZOT_Object_Adapter *object_adapter)
    : ZOT_Root_POA(name, manager, policies, parent, lock, thread_lock, orb_core,
                   object_adapter),
      parent_(parent) {}

ZOT_Regular_POA::~ZOT_Regular_POA() = default;

PortableServer::POA_ptr ZOT_Regular_POA::the_parent() {
  // The caller gets a reference of its own to release, although parent_ itself is not counted.
  return PortableServer::POA::_duplicate(parent_);
}

void ZOT_Regular_POA::remove_from_parent_i() {
  // The parent finds its child by name, so name_ must still be the one it was registered under.
  if (parent_ != nullptr && parent_->delete_child(name_) != 0)
    throw CORBA::OBJ_ADAPTER(0, CORBA::COMPLETED_NO);
}

bool ZOT_Regular_POA::root() const {
  return parent_ == nullptr;
}

char ZOT_Regular_POA::root_key_type() const {
  return parent_ != nullptr ? 'N' : 'R';
}

namespace {
// Linking this unit registers the POA's services.
const int ZOT_Requires_POA_Initializer = ZOT_POA_Initializer::init();
} // namespace
