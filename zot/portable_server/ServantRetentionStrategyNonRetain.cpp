#include "zot/portable_server/ServantRetentionStrategyNonRetain.h"

#include <cstring>
#include <new>

#include "qel/Guard_T.h"
#include "qel/OS_NS_sys_time.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/Root_POA.h"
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
    const PortableServer::ObjectId &, Servant_Upcall &, POA_Current_Impl &) {
  // Dispatching to a servant comes with the servant upcall.
  throw CORBA::NO_IMPLEMENT();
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

CORBA::Object_ptr
ServantRetentionStrategyNonRetain::create_reference(const char *intf,
                                                    CORBA::Short priority) {
  // The counter, then the seconds of the time of day, each 4 bytes in host
  // order.
  PortableServer::ObjectId_var system_id =
      new (std::nothrow) PortableServer::ObjectId;
  if (system_id.ptr() == nullptr)
    throw CORBA::NO_MEMORY();
  system_id->length(8);
  const uint32_t count = next_count();
  const uint32_t seconds = static_cast<uint32_t>(QEL_OS::gettimeofday().sec());
  std::memcpy(system_id->get_buffer(), &count, sizeof count);
  std::memcpy(system_id->get_buffer() + sizeof count, &seconds, sizeof seconds);
  const PortableServer::ObjectId &user_id = system_id.in();
  return make_reference(system_id, user_id, intf, nullptr, priority, true);
}

CORBA::Object_ptr ServantRetentionStrategyNonRetain::create_reference_with_id(
    const PortableServer::ObjectId &id, const char *intf,
    CORBA::Short priority) {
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
