// The POA's operations that activate and deactivate objects and convert
// between servants, ids and references. Each runs under the POA guard and
// hands the policy-dependent work to a strategy; an activation that had to
// wait for a deactivation starts again, as the map may have changed.

#include "zot/portable_server/Non_Servant_Upcall.h"
#include "zot/portable_server/POA_Guard.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/types/SystemException.h"

namespace ZPS = ZOT::Portable_Server;

namespace {

// The caller's reference to a servant handed out, taken with the lock
// released: _add_ref is application code.
PortableServer::Servant hand_out(ZOT_Root_POA &poa,
                                 PortableServer::Servant servant) {
  // Null passes straight through with no reference taken and the lock never released, so a caller
  // for whom null is an error must test for it first, as get_servant does.
  if (servant != nullptr) {
    // The caller must already hold the POA guard. This object's scope covers the _add_ref call
    // alone, so the unlocked stretch ends before the return.
    ZPS::Non_Servant_Upcall upcall(poa);
    servant->_add_ref();
  }
  return servant;
}

} // namespace

// Dereferences without a check, so call it only once a POA_Guard has been constructed:
// complete_destruction_i cleans the strategies up.
ZPS::ServantRetentionStrategy &ZOT_Root_POA::retention() {
  return *active_policy_strategies_.servant_retention_strategy();
}

ZPS::RequestProcessingStrategy &ZOT_Root_POA::request_processing() {
  return *active_policy_strategies_.request_processing_strategy();
}

PortableServer::ObjectId *
ZOT_Root_POA::activate_object(PortableServer::Servant servant) {
  // The guard lives inside the loop body, so each retry drops the lock, takes it again and repeats
  // the guard's destruction check. If the first pass sets the flag, its id is ignored; a second
  // pass that leaves the flag false returns its own id.
  for (;;) {
    bool wait_occurred_restart_call = false;
    ZPS::POA_Guard guard(*this);
    PortableServer::ObjectId *const id = retention().activate_object(
        servant, server_priority(), wait_occurred_restart_call);
    if (!wait_occurred_restart_call)
      return id;
  }
}

void ZOT_Root_POA::activate_object_with_id(const PortableServer::ObjectId &id,
                                           PortableServer::Servant servant) {
  // Same retry as activate_object, but with the caller's id, so there is nothing to return. An
  // exception from the strategy also ends the loop.
  for (;;) {
    bool wait_occurred_restart_call = false;
    ZPS::POA_Guard guard(*this);
    retention().activate_object_with_id(id, servant, server_priority(),
                                        wait_occurred_restart_call);
    if (!wait_occurred_restart_call)
      return;
  }
}

void ZOT_Root_POA::deactivate_object(const PortableServer::ObjectId &oid) {
  ZPS::POA_Guard guard(*this);
  retention().deactivate_object(oid);
}

CORBA::Object_ptr ZOT_Root_POA::create_reference(const char *intf) {
  ZPS::POA_Guard guard(*this);
  // Without system-assigned ids the POA has no id of its own making to put in the reference.
  // create_reference_with_id needs no such test, as its caller supplies the id.
  if (!has_system_id())
    throw PortableServer::POA::WrongPolicy();
  return retention().create_reference(intf, server_priority());
}

CORBA::Object_ptr
ZOT_Root_POA::create_reference_with_id(const PortableServer::ObjectId &oid,
                                       const char *intf) {
  ZPS::POA_Guard guard(*this);
  return retention().create_reference_with_id(oid, intf, server_priority());
}

PortableServer::ObjectId *
ZOT_Root_POA::servant_to_id(PortableServer::Servant servant) {
  ZPS::POA_Guard guard(*this);
  return request_processing().servant_to_id(servant);
}

CORBA::Object_ptr
ZOT_Root_POA::servant_to_reference(PortableServer::Servant servant) {
  ZPS::POA_Guard guard(*this);
  return retention().servant_to_reference(servant);
}

// Fills system_id from the reference's key, or throws: BAD_PARAM for a null reference,
// WrongAdapter for one this POA did not make. It takes no lock itself, so it serves callers with
// or without the guard.
void ZOT_Root_POA::system_id_of(CORBA::Object_ptr reference,
                                PortableServer::ObjectId &system_id) {
  if (reference == nullptr)
    throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
  if (!is_poa_generated(reference, system_id))
    throw PortableServer::POA::WrongAdapter();
}

PortableServer::Servant
ZOT_Root_POA::reference_to_servant(CORBA::Object_ptr reference) {
  ZPS::POA_Guard guard(*this);
  PortableServer::ObjectId system_id;
  system_id_of(reference, system_id);
  return hand_out(*this, request_processing().system_id_to_servant(system_id));
}

PortableServer::ObjectId *
ZOT_Root_POA::reference_to_id(CORBA::Object_ptr reference) {
  // Checked before the lock: a reference's key never changes.
  PortableServer::ObjectId system_id;
  // With this order a null or foreign reference is reported before the guard can object to a POA
  // under destruction; in reference_to_servant the guard comes first.
  system_id_of(reference, system_id);
  ZPS::POA_Guard guard(*this);
  // The id in the key is in system form, so the retention strategy must turn it into the ObjectId
  // the application knows.
  return retention().system_id_to_object_id(system_id);
}

PortableServer::Servant
ZOT_Root_POA::id_to_servant(const PortableServer::ObjectId &oid) {
  ZPS::POA_Guard guard(*this);
  return hand_out(*this, request_processing().id_to_servant(oid));
}

CORBA::Object_ptr
ZOT_Root_POA::id_to_reference(const PortableServer::ObjectId &oid) {
  ZPS::POA_Guard guard(*this);
  return retention().id_to_reference(oid, true);
}

PortableServer::ServantManager_ptr ZOT_Root_POA::get_servant_manager() {
  ZPS::POA_Guard guard(*this);
  return request_processing().get_servant_manager();
}

void ZOT_Root_POA::set_servant_manager(
    PortableServer::ServantManager_ptr manager) {
  ZPS::POA_Guard guard(*this);
  request_processing().set_servant_manager(manager);
}

PortableServer::Servant ZOT_Root_POA::get_servant() {
  ZPS::POA_Guard guard(*this);
  PortableServer::Servant const servant = request_processing().get_servant();
  // Tested here because hand_out would return null without complaint.
  if (servant == nullptr)
    throw PortableServer::POA::NoServant();
  return hand_out(*this, servant);
}

void ZOT_Root_POA::set_servant(PortableServer::Servant servant) {
  ZPS::POA_Guard guard(*this);
  request_processing().set_servant(servant);
}
