/*
 * Keeps the set of POA managers belonging to one object adapter and answers lookups by id from it.
 * The public calls take the adapter's lock and the `_i` forms expect it held, so the set and the
 * id counter change under one lock. Creation runs from policy validation through the duplicate
 * check and construction to registration. A registered manager holds a reference to this factory
 * and the factory holds one to it, a cycle that ends when the manager is taken out of the set.
 */
#include "zot/portable_server/POAManager_Factory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "zot/portable_server/Adapter_Lock_Guard.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/POA_Manager.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace {

ZOT_POA_Manager *zot_manager(PortableServer::POAManager_ptr manager) {
  // POAManager is a virtual base of ZOT_POA_Manager, so a static_cast down is not possible. The
  // result is null for a manager of another class.
  return dynamic_cast<ZOT_POA_Manager *>(manager);
}

} // namespace

ZOT_POAManager_Factory::ZOT_POAManager_Factory(
    ZOT_Object_Adapter &object_adapter)
    : object_adapter_(object_adapter) {}

ZOT_POAManager_Factory::~ZOT_POAManager_Factory() {
  remove_all_poamanagers();
}

PortableServer::POAManager_ptr
ZOT_POAManager_Factory::create_POAManager(const char *id,
                                          const CORBA::PolicyList &policies) {
  // One hold of the lock spans the lookup and the insertion, so two threads cannot both register
  // the same id.
  ZOT_Adapter_Lock_Guard guard(object_adapter_.lock());
  return create_POAManager_i(id, policies);
}

PortableServer::POAManager_ptr
ZOT_POAManager_Factory::create_POAManager_i(const char *id,
                                            const CORBA::PolicyList &policies) {
  // Validated as a POA's would be; the manager keeps the list as given.
  ZOT_Root_POA::validated_policies(object_adapter_, policies);

  // A null id skips this check, because the manager's constructor then asks `generated_id` for a
  // free one.
  if (id != nullptr) {
    PortableServer::POAManager_var existing = find_i(id);
    if (!CORBA::is_nil(existing.in()))
      throw ManagerAlreadyExists();
  }
  PortableServer::POAManager_var manager =
      new (std::nothrow) ZOT_POA_Manager(object_adapter_, id, policies, this);
  if (CORBA::is_nil(manager.in()))
    throw CORBA::NO_MEMORY(CORBA::SystemException::_zot_minor_code(0, ENOMEM),
                           CORBA::COMPLETED_NO);
  if (register_poamanager(manager.in()) == -1)
    throw CORBA::NO_MEMORY(CORBA::SystemException::_zot_minor_code(0, ENOMEM),
                           CORBA::COMPLETED_NO);
  // The caller receives the reference from construction; the set keeps the separate one added by
  // `register_poamanager`.
  return manager._retn();
}

PortableServer::POAManagerFactory::POAManagerSeq *
ZOT_POAManager_Factory::list() {
  ZOT_Adapter_Lock_Guard guard(object_adapter_.lock());
  // The unique_ptr frees the sequence if sizing it raises.
  std::unique_ptr<POAManagerSeq> seq(new (std::nothrow) POAManagerSeq);
  if (seq == nullptr)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  seq->length(static_cast<CORBA::ULong>(managers_.size()));
  CORBA::ULong i = 0;
  for (PortableServer::POAManager_ptr manager : managers_)
    (*seq)[i++] = PortableServer::POAManager::_duplicate(manager);
  return seq.release();
}

PortableServer::POAManager_ptr ZOT_POAManager_Factory::find(const char *id) {
  ZOT_Adapter_Lock_Guard guard(object_adapter_.lock());
  return find_i(id);
}

PortableServer::POAManager_ptr ZOT_POAManager_Factory::find_i(const char *id) {
  if (id == nullptr)
    return PortableServer::POAManager::_nil();
  for (PortableServer::POAManager_ptr manager : managers_) {
    ZOT_POA_Manager *const ours = zot_manager(manager);
    // The comparison is exact and case-sensitive, and the match is returned with a reference the
    // caller must release.
    if (ours != nullptr && std::strcmp(ours->id(), id) == 0)
      return PortableServer::POAManager::_duplicate(manager);
  }
  return PortableServer::POAManager::_nil();
}

int ZOT_POAManager_Factory::register_poamanager(
    PortableServer::POAManager_ptr manager) {
  const int result = managers_.insert(manager);
  // A repeated insert returns 1 and adds no reference, so one removal always balances one
  // registration.
  if (result == 0)
    manager->_add_ref();
  return result;
}

int ZOT_POAManager_Factory::remove_poamanager(
    PortableServer::POAManager_ptr manager) {
  if (managers_.remove(manager) != 0)
    return -1;
  // This may be the last reference, so the manager must not be used after it.
  manager->_remove_ref();
  return 0;
}

void ZOT_POAManager_Factory::remove_all_poamanagers() {
  // Emptied first: a manager's destructor reaches back into this factory.
  while (!managers_.is_empty()) {
    PortableServer::POAManager_ptr manager = *managers_.begin();
    managers_.remove(manager);
    manager->_remove_ref();
  }
}

QEL_String_Base<char> ZOT_POAManager_Factory::generated_id() {
  // A counter, not the manager's address: addresses cut to 32 bits can
  // repeat among live managers.
  char id[32];
  for (;;) {
    // The first call tries "POAManager1"; if a registered manager was given that name explicitly,
    // the loop goes on to "POAManager2". With a 64-bit counter the text needs at most 10 + 20
    // characters and the terminator, 31 of the 32 bytes.
    std::snprintf(id, sizeof id, "POAManager%lu", ++next_id_);
    PortableServer::POAManager_var taken = find_i(id);
    if (CORBA::is_nil(taken.in()))
      return QEL_String_Base<char>(id);
  }
}
