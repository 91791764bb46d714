#ifndef ZOT_PORTABLE_SERVER_REGULAR_POA_H
#define ZOT_PORTABLE_SERVER_REGULAR_POA_H

// A child POA: a POA with a parent, which it leaves when destroyed.

#include "zot/portable_server/Root_POA.h"

class ZOT_Regular_POA : public ZOT_Root_POA {
public:
  ZOT_Regular_POA(const String &name, PortableServer::POAManager_ptr manager,
                  const ZOT_POA_Policy_Set &policies, ZOT_Root_POA *parent,
                  QEL_Lock &lock, QEL_Thread_Mutex &thread_lock,
                  ZOT_ORB_Core &orb_core, ZOT_Object_Adapter *object_adapter);

  PortableServer::POA_ptr the_parent() override;
  // CORBA::OBJ_ADAPTER when the parent does not know this POA.
  void remove_from_parent_i() override;
  bool root() const override;
  char root_key_type() const override;

protected:
  ~ZOT_Regular_POA() override;

private:
  // Not counted: the parent outlives its children's membership.
  ZOT_Root_POA *parent_;
};

#endif // ZOT_PORTABLE_SERVER_REGULAR_POA_H
