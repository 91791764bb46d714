/*
 * Answers a POA's questions about servants when no activation is remembered. Queries report that
 * nothing is there, while activating, deactivating or looking up a single object raises
 * WrongPolicy. What remains is making references: an id is built or copied, then make_reference
 * stores it in the POA's key-to-object parameters and has the POA turn them into an object. That
 * path reads poa_, so strategy_init must come first.
 */
#ifndef ZOT_PORTABLE_SERVER_SERVANTRETENTIONSTRATEGYNONRETAIN_H
#define ZOT_PORTABLE_SERVER_SERVANTRETENTIONSTRATEGYNONRETAIN_H

// NON_RETAIN: no map; references carry ids the strategy invents from a
// counter and the time. Also the base of the retaining strategy.

#include <cstdint>

#include "qel/Thread_Mutex.h"
#include "zot/portable_server/ServantRetentionStrategy.h"

namespace ZOT {
namespace Portable_Server {

class ServantRetentionStrategyNonRetain : public ServantRetentionStrategy {
public:
  // The POA is borrowed, not owned: it must outlive its use here, up to strategy_cleanup.
  void strategy_init(ZOT_Root_POA *poa) override { poa_ = poa; }
  void strategy_cleanup() override { poa_ = nullptr; }

  CORBA::ULong waiting_servant_deactivation() const override { return 0; }
  // The flag is left as the caller set it, since nothing here waits and so no restart is asked
  // for.
  bool is_servant_in_map(PortableServer::Servant, bool &) override {
    return false;
  }
  void wait_for_user_id_deactivation(const POA_Current_Impl &,
                                     bool &) override {}
  // The servant argument is not written; the result alone tells the caller.
  ZOT_Servant_Location servant_present(const PortableServer::ObjectId &,
                                       PortableServer::Servant &) override {
    return ZOT_SERVANT_NOT_FOUND;
  }
  PortableServer::Servant find_servant(const PortableServer::ObjectId &,
                                       Servant_Upcall &,
                                       POA_Current_Impl &) override;
  // On -1 the priority keeps the caller's value.
  int find_servant_priority(const PortableServer::ObjectId &,
                            CORBA::Short &) override {
    return -1;
  }
  PortableServer::ObjectId *activate_object(PortableServer::Servant,
                                            CORBA::Short, bool &) override;
  void activate_object_with_id(const PortableServer::ObjectId &,
                               PortableServer::Servant, CORBA::Short,
                               bool &) override;
  void deactivate_object(const PortableServer::ObjectId &) override;
  PortableServer::Servant
  find_servant(const PortableServer::ObjectId &) override;
  PortableServer::ObjectId *
  system_id_to_object_id(const PortableServer::ObjectId &system_id) override;
  PortableServer::Servant
  user_id_to_servant(const PortableServer::ObjectId &) override;
  CORBA::Object_ptr id_to_reference(const PortableServer::ObjectId &,
                                    bool) override;
  // Succeeds with nothing to do, unlike deactivate_object, which raises WrongPolicy.
  void deactivate_all_objects() override {}
  PortableServer::ObjectId *
      servant_to_user_id(PortableServer::Servant) override;
  CORBA::Object_ptr servant_to_reference(PortableServer::Servant) override;
  CORBA::Object_ptr create_reference(const char *intf,
                                     CORBA::Short priority) override;
  CORBA::Object_ptr create_reference_with_id(const PortableServer::ObjectId &id,
                                             const char *intf,
                                             CORBA::Short priority) override;
  // Reports failure and gives the upcall no map entry, as there is no map to bind in.
  int rebind_using_user_id_and_system_id(PortableServer::Servant,
                                         const PortableServer::ObjectId &,
                                         const PortableServer::ObjectId &,
                                         Servant_Upcall &) override {
    return -1;
  }
  // Reports success: with nothing bound, there is nothing left to remove.
  int unbind_using_user_id(const PortableServer::ObjectId &) override {
    return 0;
  }
  bool servant_has_remaining_activations(PortableServer::Servant) override {
    return false;
  }
  PortableServer::ServantRetentionPolicyValue type() const override {
    return PortableServer::NON_RETAIN;
  }
  // Null is a normal answer here, so a caller must test it before use.
  ZOT_Active_Object_Map *get_active_object_map() const override {
    return nullptr;
  }

protected:
  // Fills the POA's key-to-object record and makes the reference.
  CORBA::Object_ptr make_reference(PortableServer::ObjectId_var &system_id,
                                   const PortableServer::ObjectId &user_id,
                                   const char *intf,
                                   PortableServer::Servant servant,
                                   CORBA::Short priority, bool indirect);

  // Protected because the retaining strategy works on the same POA through it.
  ZOT_Root_POA *poa_ = nullptr;

private:
  // The next counter value, incremented when the lock can be taken.
  uint32_t next_count();
  // The process's system id size, fixed here when no map fixed it yet.
  CORBA::ULong system_id_size() const;

  // Guards count_, so two threads that both hold it in turn get different numbers.
  QEL_Thread_Mutex count_lock_;
  // Starts at 0 for each strategy object, so the third counted reference carries 2. After
  // 4294967295 it wraps to 0; the seconds stored beside it in the id then tell the two apart.
  uint32_t count_ = 0;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_SERVANTRETENTIONSTRATEGYNONRETAIN_H
