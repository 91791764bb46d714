#include "zot/portable_server/ServantRetentionStrategyNonRetain.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qel/Guard_T.h"
#include "qel/OS_NS_sys_time.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Server_Strategy_Factory.h"
#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POA_Current_Impl.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/portable_server/Servant_Upcall.h"
#include "zot/types/SystemException.h"

namespace ZOT {
namespace Portable_Server {

namespace {
[[noreturn]] void wrong_policy() {
  throw PortableServer::POA::WrongPolicy();
}

// A new copy of `id`; CORBA::NO_MEMORY when it cannot be made.
PortableServer::ObjectId *copy_or_raise(const PortableServer::ObjectId &id) {
  PortableServer::ObjectId *copy = new (std::nothrow) PortableServer::ObjectId;
  if (copy == nullptr)
    throw CORBA::NO_MEMORY();
  try {
    *copy = id;
  } catch (...) {
    delete copy;
    throw CORBA::NO_MEMORY();
  }
  return copy;
}
} // namespace

PortableServer::Servant ServantRetentionStrategyNonRetain::find_servant(
    const PortableServer::ObjectId &system_id, Servant_Upcall &servant_upcall,
    POA_Current_Impl &poa_current_impl) {
  // Nothing is remembered: the user id is the system id, lent from the
  // upcall's buffer for the request's duration.
  poa_current_impl.replace_object_id(system_id);
  servant_upcall.user_id(&system_id);
  return nullptr;
}

PortableServer::ObjectId *
ServantRetentionStrategyNonRetain::activate_object(PortableServer::Servant,
                                                   CORBA::Short, bool &) {
  wrong_policy();
}

void ServantRetentionStrategyNonRetain::activate_object_with_id(
    const PortableServer::ObjectId &, PortableServer::Servant, CORBA::Short,
    bool &) {
  wrong_policy();
}

void ServantRetentionStrategyNonRetain::deactivate_object(
    const PortableServer::ObjectId &) {
  wrong_policy();
}

PortableServer::Servant ServantRetentionStrategyNonRetain::find_servant(
    const PortableServer::ObjectId &) {
  wrong_policy();
}

PortableServer::ObjectId *
ServantRetentionStrategyNonRetain::system_id_to_object_id(
    const PortableServer::ObjectId &system_id) {
  return copy_or_raise(system_id);
}

PortableServer::Servant ServantRetentionStrategyNonRetain::user_id_to_servant(
    const PortableServer::ObjectId &) {
  wrong_policy();
}

CORBA::Object_ptr ServantRetentionStrategyNonRetain::id_to_reference(
    const PortableServer::ObjectId &, bool) {
  wrong_policy();
}

PortableServer::ObjectId *
ServantRetentionStrategyNonRetain::servant_to_user_id(PortableServer::Servant) {
  wrong_policy();
}

CORBA::Object_ptr ServantRetentionStrategyNonRetain::servant_to_reference(
    PortableServer::Servant) {
  wrong_policy();
}

uint32_t ServantRetentionStrategyNonRetain::next_count() {
  QEL_Guard<QEL_Thread_Mutex> guard(count_lock_);
  if (!guard.locked())
    return count_;
  return count_++;
}

CORBA::ULong ServantRetentionStrategyNonRetain::system_id_size() const {
  // Fixed by the process's first active object map; the first POA of a
  // process may come before any.
  if (ZOT_Active_Object_Map::system_id_size() == 0)
    ZOT_Active_Object_Map::set_system_id_size(
        poa_->orb_core()
            .server_factory()
            ->active_object_map_creation_parameters());
  return static_cast<CORBA::ULong>(ZOT_Active_Object_Map::system_id_size());
}

CORBA::Object_ptr
ServantRetentionStrategyNonRetain::create_reference(const char *intf,
                                                    CORBA::Short priority) {
  // The counter, then the seconds of the time of day, each 4 bytes in host
  // order, in an id of the process's system id size (zeros after them): a
  // persistent key is cut at that size when it is read back.
  PortableServer::ObjectId_var system_id =
      new (std::nothrow) PortableServer::ObjectId;
  if (system_id.ptr() == nullptr)
    throw CORBA::NO_MEMORY();
  const CORBA::ULong size = system_id_size();
  try {
    system_id->length(size);
  } catch (const std::bad_alloc &) {
    throw CORBA::NO_MEMORY();
  }
  CORBA::Octet *const out = system_id->get_buffer();
  std::memset(out, 0, size);
  const uint32_t count = next_count();
  const QEL_Time_Value now = QEL_OS::gettimeofday();
  const uint32_t seconds = static_cast<uint32_t>(now.sec());
  const size_t count_size = std::min<size_t>(size, sizeof count);
  std::memcpy(out, &count, count_size);
  std::memcpy(out + count_size, &seconds,
              std::min<size_t>(size - count_size, sizeof seconds));
  const PortableServer::ObjectId &user_id = system_id.in();
  return make_reference(system_id, user_id, intf, nullptr, priority, true);
}

CORBA::Object_ptr ServantRetentionStrategyNonRetain::create_reference_with_id(
    const PortableServer::ObjectId &id, const char *intf,
    CORBA::Short priority) {
  // A persistent key's system id is read back at the process's system id
  // size: another size would name a POA that does not exist.
  if (poa_->is_persistent() && poa_->has_system_id() &&
      id.length() != system_id_size())
    throw CORBA::BAD_PARAM();
  PortableServer::ObjectId_var system_id = copy_or_raise(id);
  return make_reference(system_id, id, intf, nullptr, priority, true);
}

CORBA::Object_ptr ServantRetentionStrategyNonRetain::make_reference(
    PortableServer::ObjectId_var &system_id,
    const PortableServer::ObjectId &user_id, const char *intf,
    PortableServer::Servant servant, CORBA::Short priority, bool indirect) {
  poa_->key_to_object_params().set(system_id, intf, servant, true, priority,
                                   indirect);
  return poa_->invoke_key_to_object_helper_i(intf, user_id);
}

} // namespace Portable_Server
} // namespace ZOT
