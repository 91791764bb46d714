#ifndef ZOT_PORTABLE_SERVER_POA_MANAGER_H
#define ZOT_PORTABLE_SERVER_POA_MANAGER_H

// The processing state shared by a group of POAs: whether their requests
// run, are refused for a retry, or are refused for good. Every state
// change runs under the object adapter's lock.

#include "qel/String_Base.h"
#include "qel/Unbounded_Set_Ex.h"
#include "zot/policies/LocalObject.h"
#include "zot/portable_server/POAManager.h"
#include "zot/portable_server/POAManagerFactory.h"

class QEL_Lock;
class ZOT_Object_Adapter;
class ZOT_POAManager_Factory;
class ZOT_Root_POA;

class ZOT_POA_Manager : public virtual PortableServer::POAManager,
                        public virtual CORBA::LocalObject {
public:
  // `id` null takes the factory's next unused generated id.
  ZOT_POA_Manager(ZOT_Object_Adapter &object_adapter, const char *id,
                  const CORBA::PolicyList &policies,
                  PortableServer::POAManagerFactory_ptr factory);

  void activate() override;
  void hold_requests(CORBA::Boolean wait_for_completion) override;
  void discard_requests(CORBA::Boolean wait_for_completion) override;
  void deactivate(CORBA::Boolean etherealize_objects,
                  CORBA::Boolean wait_for_completion) override;
  State get_state() override;
  char *get_id() override;
  CORBA::ORB_ptr _get_orb() override;

  // The lock-held forms.
  void activate_i();
  void hold_requests_i(bool wait_for_completion);
  void discard_requests_i(bool wait_for_completion);
  void deactivate_i(bool etherealize_objects, bool wait_for_completion);
  State get_state_i() const { return state_; }

  // Raises unless ACTIVE: TRANSIENT while holding or discarding,
  // OBJ_ADAPTER when inactive.
  void check_state();

  // 0 added, 1 already there, -1 (ENOMEM).
  int register_poa(ZOT_Root_POA *poa);
  // 0 removed, -1 absent. The last POA leaving takes the manager out of
  // its factory.
  int remove_poa(ZOT_Root_POA *poa);
  // Tells the ORB's IOR interceptors, when there are any.
  void adapter_manager_state_changed(State state);

  const char *id() const { return id_.c_str(); }
  ZOT_Object_Adapter &object_adapter() { return object_adapter_; }

protected:
  ~ZOT_POA_Manager() override;

private:
  // The POAs as they are now, each with a reference: a wait inside a
  // walk releases the lock, and a POA may be destroyed meanwhile.
  class POA_Snapshot;

  // HOLDING or DISCARDING, waiting for the requests in progress when asked.
  void refuse_requests_i(State state, bool wait_for_completion);

  State state_ = HOLDING;
  QEL_Lock &lock_;
  QEL_Unbounded_Set_Ex<ZOT_Root_POA *> poas_;
  ZOT_Object_Adapter &object_adapter_;
  QEL_String_Base<char> id_;
  ZOT_POAManager_Factory *factory_;
  CORBA::PolicyList policies_;
};

#endif // ZOT_PORTABLE_SERVER_POA_MANAGER_H
