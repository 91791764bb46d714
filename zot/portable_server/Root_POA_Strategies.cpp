// The POA's forwarders to its strategies: each passes its arguments on
// and returns the strategy's answer. None takes a lock.

#include "zot/portable_server/Root_POA.h"

namespace ZPS = ZOT::Portable_Server;

// Routes the POA's policy-dependent work through active_policy_strategies_, so the strategies must
// be in place before any of these calls. Activation records and lookups by id or servant go to the
// servant retention strategy; locating a servant for a request and cleaning up after it go to the
// request processing strategy. Several calls carry `wait_occurred_restart_call`: once a wait has
// set it, the caller has to start over instead of using the answer, since the activations may have
// changed meanwhile. System ids and user ids share one type, so the compiler does not catch one
// passed for the other.
bool ZOT_Root_POA::has_system_id() const {
  return active_policy_strategies_.id_assignment_strategy()->has_system_id();
}

bool ZOT_Root_POA::allow_multiple_activations() const {
  return active_policy_strategies_.id_uniqueness_strategy()
      ->allow_multiple_activations();
}

bool ZOT_Root_POA::allow_implicit_activation() const {
  return active_policy_strategies_.implicit_activation_strategy()
      ->allow_implicit_activation();
}

bool ZOT_Root_POA::is_persistent() const {
  return active_policy_strategies_.lifespan_strategy()->is_persistent();
}

// The restart flag is not cleared here, so the caller chooses its starting value and has to look
// at it before acting on a false answer.
bool ZOT_Root_POA::is_servant_activation_allowed(
    PortableServer::Servant servant, bool &wait_occurred_restart_call) {
  return active_policy_strategies_.id_uniqueness_strategy()
      ->is_servant_activation_allowed(servant, wait_occurred_restart_call);
}

// The strategy's result is returned unexamined, and nothing here ties this call to exit: matching
// the two is up to the caller.
int ZOT_Root_POA::enter() {
  return active_policy_strategies_.thread_strategy()->enter();
}

int ZOT_Root_POA::exit() {
  return active_policy_strategies_.thread_strategy()->exit();
}

// is_poa_generated ends with this check. For a persistent key parse_key reads no creation time, so
// `time` is then still as it was constructed.
CORBA::Boolean
ZOT_Root_POA::validate_lifespan(CORBA::Boolean is_persistent,
                                const ZPS::Temporary_Creation_Time &time) {
  return active_policy_strategies_.lifespan_strategy()->validate(is_persistent,
                                                                 time);
}

// For lookups outside a request: the retention strategy reports a missing servant with
// ObjectNotActive, whereas the overload taking an upcall returns null.
PortableServer::Servant
ZOT_Root_POA::find_servant(const PortableServer::ObjectId &system_id) {
  return active_policy_strategies_.servant_retention_strategy()->find_servant(
      system_id);
}

ZOT_Servant_Location
ZOT_Root_POA::servant_present(const PortableServer::ObjectId &system_id,
                              PortableServer::Servant &servant) {
  return active_policy_strategies_.servant_retention_strategy()
      ->servant_present(system_id, servant);
}

// Besides finding the servant, the strategy records the user id in the upcall and the POA current,
// so the call has effects beyond its result. Null means no servant is active.
PortableServer::Servant
ZOT_Root_POA::find_servant(const PortableServer::ObjectId &system_id,
                           ZPS::Servant_Upcall &servant_upcall,
                           ZPS::POA_Current_Impl &poa_current_impl) {
  return active_policy_strategies_.servant_retention_strategy()->find_servant(
      system_id, servant_upcall, poa_current_impl);
}

// `priority` is meaningful only after a result of 0; -1 means none was found.
int ZOT_Root_POA::find_servant_priority(
    const PortableServer::ObjectId &system_id, CORBA::Short &priority) {
  return active_policy_strategies_.servant_retention_strategy()
      ->find_servant_priority(system_id, priority);
}

// Takes the user id, unlike the find_servant overloads, which take the system id.
PortableServer::Servant
ZOT_Root_POA::user_id_to_servant_i(const PortableServer::ObjectId &oid) {
  return active_policy_strategies_.servant_retention_strategy()
      ->user_id_to_servant(oid);
}

// The returned id is a new sequence that the caller must free.
PortableServer::ObjectId *
ZOT_Root_POA::servant_to_user_id(PortableServer::Servant servant) {
  return active_policy_strategies_.servant_retention_strategy()
      ->servant_to_user_id(servant);
}

int ZOT_Root_POA::unbind_using_user_id(
    const PortableServer::ObjectId &user_id) {
  return active_policy_strategies_.servant_retention_strategy()
      ->unbind_using_user_id(user_id);
}

// The user id comes before the system id; swapping them would still compile. 0 means success.
int ZOT_Root_POA::rebind_using_user_id_and_system_id(
    PortableServer::Servant servant, const PortableServer::ObjectId &user_id,
    const PortableServer::ObjectId &system_id,
    ZPS::Servant_Upcall &servant_upcall) {
  return active_policy_strategies_.servant_retention_strategy()
      ->rebind_using_user_id_and_system_id(servant, user_id, system_id,
                                           servant_upcall);
}

CORBA::Boolean
ZOT_Root_POA::servant_has_remaining_activations(PortableServer::Servant s) {
  return active_policy_strategies_.servant_retention_strategy()
      ->servant_has_remaining_activations(s);
}

// May block while the servant's deactivation finishes. It then answers false with the flag set,
// which means "ask again" and not "inactive".
CORBA::Boolean
ZOT_Root_POA::is_servant_active(PortableServer::Servant servant,
                                bool &wait_occurred_restart_call) {
  return active_policy_strategies_.servant_retention_strategy()
      ->is_servant_in_map(servant, wait_occurred_restart_call);
}

// Meant for a request that found no servant under the current id. The strategy raises TRANSIENT
// when an upcall of the calling thread itself holds the servant, because that thread would be
// waiting for itself.
void ZOT_Root_POA::wait_for_user_id_deactivation(
    const ZPS::POA_Current_Impl &current, bool &wait_occurred_restart_call) {
  active_policy_strategies_.servant_retention_strategy()
      ->wait_for_user_id_deactivation(current, wait_occurred_restart_call);
}

CORBA::ULong ZOT_Root_POA::waiting_servant_deactivation() const {
  return active_policy_strategies_.servant_retention_strategy()
      ->waiting_servant_deactivation();
}

// Null when the retention strategy keeps no map, so callers must test the result before using it.
ZOT_Active_Object_Map *ZOT_Root_POA::get_active_object_map() const {
  return active_policy_strategies_.servant_retention_strategy()
      ->get_active_object_map();
}

// Goes to the request processing strategy and takes the user id, while post_invoke_servant_cleanup
// takes the system id.
void ZOT_Root_POA::cleanup_servant(PortableServer::Servant servant,
                                   const PortableServer::ObjectId &user_id) {
  active_policy_strategies_.request_processing_strategy()->cleanup_servant(
      servant, user_id);
}

// Differs from servant_present in whom it asks: the request processing strategy here, the
// retention strategy there.
ZOT_Servant_Location
ZOT_Root_POA::locate_servant_i(const PortableServer::ObjectId &oid,
                               PortableServer::Servant &servant) {
  return active_policy_strategies_.request_processing_strategy()
      ->locate_servant(oid, servant);
}

// The form for a request in progress: the upcall and the POA current go along for the strategy to
// use, and the restart flag has to be checked before the returned servant.
PortableServer::Servant ZOT_Root_POA::locate_servant_i(
    const char *operation, const PortableServer::ObjectId &system_id,
    ZPS::Servant_Upcall &servant_upcall,
    ZPS::POA_Current_Impl &poa_current_impl, bool &wait_occurred_restart_call) {
  return active_policy_strategies_.request_processing_strategy()
      ->locate_servant(operation, system_id, servant_upcall, poa_current_impl,
                       wait_occurred_restart_call);
}

// Uses the same upcall that went to locate_servant_i, now read-only, so it must still be alive
// after the servant's operation has ended.
void ZOT_Root_POA::post_invoke_servant_cleanup(
    const PortableServer::ObjectId &system_id,
    const ZPS::Servant_Upcall &servant_upcall) {
  active_policy_strategies_.request_processing_strategy()
      ->post_invoke_servant_cleanup(system_id, servant_upcall);
}
