#ifndef ZOT_PORTABLE_SERVER_SERVANTRETENTIONSTRATEGY_H
#define ZOT_PORTABLE_SERVER_SERVANTRETENTIONSTRATEGY_H

// Whether a POA remembers which servant incarnates which object: its
// activations, deactivations, lookups and reference creation. Object ids
// returned are new sequences owned by the caller.

#include "zot/portable_server/Policy_Strategy.h"
#include "zot/portable_server/Policy_Values.h"
#include "zot/portable_server/PortableServer_Fwd.h"
#include "zot/portable_server/Servant_Location.h"
#include "zot/types/CORBA_Fwd.h"

class ZOT_Active_Object_Map;

namespace ZOT {
namespace Portable_Server {

class Servant_Upcall;
class POA_Current_Impl;

class ServantRetentionStrategy : public Policy_Strategy {
public:
  virtual CORBA::ULong waiting_servant_deactivation() const = 0;
  // May wait for the servant's deactivation to end; then sets
  // `wait_occurred_restart_call` and answers false.
  virtual bool is_servant_in_map(PortableServer::Servant servant,
                                 bool &wait_occurred_restart_call) = 0;
  // For a request finding no servant under the id of `current`: while the
  // id's servant is still being deactivated, waits for that to end and
  // sets `wait_occurred_restart_call`. CORBA::TRANSIENT when an upcall of
  // the calling thread itself holds that servant.
  virtual void
  wait_for_user_id_deactivation(const POA_Current_Impl &current,
                                bool &wait_occurred_restart_call) = 0;
  virtual ZOT_Servant_Location
  servant_present(const PortableServer::ObjectId &system_id,
                  PortableServer::Servant &servant) = 0;
  // For a request: records the user id in the POA current and the upcall;
  // null when no servant is active.
  virtual PortableServer::Servant
  find_servant(const PortableServer::ObjectId &system_id,
               Servant_Upcall &servant_upcall,
               POA_Current_Impl &poa_current_impl) = 0;
  // 0 with `priority` set, or -1.
  virtual int find_servant_priority(const PortableServer::ObjectId &system_id,
                                    CORBA::Short &priority) = 0;
  // Null with `wait_occurred_restart_call` set when the caller must restart.
  virtual PortableServer::ObjectId *
  activate_object(PortableServer::Servant servant, CORBA::Short priority,
                  bool &wait_occurred_restart_call) = 0;
  virtual void activate_object_with_id(const PortableServer::ObjectId &id,
                                       PortableServer::Servant servant,
                                       CORBA::Short priority,
                                       bool &wait_occurred_restart_call) = 0;
  virtual void deactivate_object(const PortableServer::ObjectId &id) = 0;
  // ObjectNotActive when no servant is active under the id.
  virtual PortableServer::Servant
  find_servant(const PortableServer::ObjectId &system_id) = 0;
  virtual PortableServer::ObjectId *
  system_id_to_object_id(const PortableServer::ObjectId &system_id) = 0;
  virtual PortableServer::Servant
  user_id_to_servant(const PortableServer::ObjectId &id) = 0;
  virtual CORBA::Object_ptr id_to_reference(const PortableServer::ObjectId &id,
                                            bool indirect) = 0;
  virtual void deactivate_all_objects() = 0;
  virtual PortableServer::ObjectId *
  servant_to_user_id(PortableServer::Servant servant) = 0;
  virtual CORBA::Object_ptr
  servant_to_reference(PortableServer::Servant servant) = 0;
  virtual CORBA::Object_ptr create_reference(const char *intf,
                                             CORBA::Short priority) = 0;
  virtual CORBA::Object_ptr
  create_reference_with_id(const PortableServer::ObjectId &id, const char *intf,
                           CORBA::Short priority) = 0;
  // 0 on success.
  virtual int
  rebind_using_user_id_and_system_id(PortableServer::Servant servant,
                                     const PortableServer::ObjectId &user_id,
                                     const PortableServer::ObjectId &system_id,
                                     Servant_Upcall &servant_upcall) = 0;
  virtual int unbind_using_user_id(const PortableServer::ObjectId &user_id) = 0;
  virtual bool
  servant_has_remaining_activations(PortableServer::Servant servant) = 0;
  virtual PortableServer::ServantRetentionPolicyValue type() const = 0;
  // Null without a map.
  virtual ZOT_Active_Object_Map *get_active_object_map() const = 0;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_SERVANTRETENTIONSTRATEGY_H
