/*
 * Holds what an asynchronous reply needs until it arrives: an inline buffer under the reply
 * stream, a counted reference to the transport, and a lock and flag that pick the one event
 * allowed to complete the call.
 */
#include "zot/invocation/Asynch_Reply_Dispatcher_Base.h"

#include "qel/Lock.h"
#include "qel/Optional_Guard.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Resource_Factory.h"
#include "zot/transport/Transport.h"

namespace {
QEL_Lock *make_lock(ZOT_ORB_Core *orb_core) {
  ZOT_Resource_Factory *const factory =
      orb_core != nullptr ? orb_core->resource_factory() : nullptr;
  return factory != nullptr ? factory->create_cached_connection_lock()
                            : nullptr;
}
} // namespace

// The stream is built on db_ and db_ on buf_, so the order in which the members are declared
// matters.
ZOT_Asynch_Reply_Dispatcher_Base::ZOT_Asynch_Reply_Dispatcher_Base(
    ZOT_ORB_Core *orb_core, QEL_Allocator *allocator)
    : ZOT_Reply_Dispatcher(allocator),
      db_(sizeof buf_, QEL_Message_Block::MSG_DATA, buf_, nullptr, nullptr,
          QEL_Message_Block::DONT_DELETE, nullptr),
      reply_cdr_(&db_, QEL_Message_Block::DONT_DELETE,
                 QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN, 1, 2, orb_core),
      lock_(make_lock(orb_core)) {}

ZOT_Asynch_Reply_Dispatcher_Base::~ZOT_Asynch_Reply_Dispatcher_Base() {
  if (transport_ != nullptr)
    transport_->remove_reference();
  delete lock_;
}

void ZOT_Asynch_Reply_Dispatcher_Base::transport(ZOT_Transport *t) {
  if (transport_ != nullptr)
    transport_->remove_reference();
  transport_ = t;
  transport_->add_reference();
}

bool ZOT_Asynch_Reply_Dispatcher_Base::try_dispatch_reply() {
  if (is_reply_dispatched_.load(std::memory_order_acquire))
    return false;
  QEL_Optional_Guard<QEL_Lock> guard(lock_);
  if (!guard.locked())
    return false;
  // Checked again under the lock: two threads may both pass the first test, and the later one must
  // see the flag the earlier one set.
  if (is_reply_dispatched_.load(std::memory_order_relaxed))
    return false;
  is_reply_dispatched_.store(true, std::memory_order_release);
  return true;
}
