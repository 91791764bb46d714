#ifndef ZOT_PORTABLE_SERVER_SERVANTRETENTIONSTRATEGYRETAIN_H
#define ZOT_PORTABLE_SERVER_SERVANTRETENTIONSTRATEGYRETAIN_H

// RETAIN: the POA's active object map, through which every activation,
// deactivation, lookup and reference goes. Runs under the object adapter's
// lock; it gives the lock up only to wait for a servant's deactivation and
// to count servant references.

#include <memory>

#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/ServantRetentionStrategyNonRetain.h"

namespace ZOT {
namespace Portable_Server {

class ServantRetentionStrategyRetain
    : public ServantRetentionStrategyNonRetain {
public:
  // Builds the map from the POA's policies; CORBA::NO_MEMORY when it
  // cannot.
  void strategy_init(ZOT_Root_POA *poa) override;
  // The map stays until the strategy is deleted.
  void strategy_cleanup() override {}

  CORBA::ULong waiting_servant_deactivation() const override {
    return waiting_servant_deactivation_;
  }
  bool is_servant_in_map(PortableServer::Servant servant,
                         bool &wait_occurred_restart_call) override;
  void wait_for_user_id_deactivation(const POA_Current_Impl &current,
                                     bool &wait_occurred_restart_call) override;
  ZOT_Servant_Location
  servant_present(const PortableServer::ObjectId &system_id,
                  PortableServer::Servant &servant) override;
  // The request's servant, its entry's count one higher for the upcall;
  // null when none is active.
  PortableServer::Servant
  find_servant(const PortableServer::ObjectId &system_id,
               Servant_Upcall &servant_upcall,
               POA_Current_Impl &poa_current_impl) override;
  PortableServer::Servant
  find_servant(const PortableServer::ObjectId &system_id) override;
  int find_servant_priority(const PortableServer::ObjectId &system_id,
                            CORBA::Short &priority) override;
  PortableServer::ObjectId *
  activate_object(PortableServer::Servant servant, CORBA::Short priority,
                  bool &wait_occurred_restart_call) override;
  void activate_object_with_id(const PortableServer::ObjectId &id,
                               PortableServer::Servant servant,
                               CORBA::Short priority,
                               bool &wait_occurred_restart_call) override;
  void deactivate_object(const PortableServer::ObjectId &id) override;
  PortableServer::ObjectId *
  system_id_to_object_id(const PortableServer::ObjectId &system_id) override;
  PortableServer::Servant
  user_id_to_servant(const PortableServer::ObjectId &id) override;
  CORBA::Object_ptr id_to_reference(const PortableServer::ObjectId &id,
                                    bool indirect) override;
  void deactivate_all_objects() override;
  PortableServer::ObjectId *
  servant_to_user_id(PortableServer::Servant servant) override;
  CORBA::Object_ptr
  servant_to_reference(PortableServer::Servant servant) override;
  CORBA::Object_ptr create_reference(const char *intf,
                                     CORBA::Short priority) override;
  CORBA::Object_ptr create_reference_with_id(const PortableServer::ObjectId &id,
                                             const char *intf,
                                             CORBA::Short priority) override;
  int rebind_using_user_id_and_system_id(
      PortableServer::Servant servant, const PortableServer::ObjectId &user_id,
      const PortableServer::ObjectId &system_id,
      Servant_Upcall &servant_upcall) override;
  int unbind_using_user_id(const PortableServer::ObjectId &user_id) override;
  bool
  servant_has_remaining_activations(PortableServer::Servant servant) override;
  PortableServer::ServantRetentionPolicyValue type() const override {
    return PortableServer::RETAIN;
  }
  ZOT_Active_Object_Map *get_active_object_map() const override {
    return map_.get();
  }

private:
  // The user id of a system id; CORBA::OBJ_ADAPTER when there is none.
  void user_id_of(const PortableServer::ObjectId &system_id,
                  PortableServer::ObjectId &user_id);
  // The live entry of a system id, or null.
  ZOT_Active_Object_Map_Entry *
  entry_of(const PortableServer::ObjectId &system_id,
           PortableServer::Servant &servant);
  // Waits on the POA's condition for a deactivation to end.
  void wait_for_deactivation(const char *who, bool &wait_occurred_restart_call);
  // Hook and servant reference of a new activation.
  void activated(PortableServer::Servant servant,
                 const PortableServer::ObjectId &id);
  void deactivate_map_entry(ZOT_Active_Object_Map_Entry *entry);
  // Step 3 of servant_to_user_id and servant_to_reference.
  ZOT_Active_Object_Map_Entry *activate_implicitly(PortableServer::Servant,
                                                   CORBA::Short priority);

  std::unique_ptr<ZOT_Active_Object_Map> map_;
  CORBA::Long waiting_servant_deactivation_ = 0;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_SERVANTRETENTIONSTRATEGYRETAIN_H
