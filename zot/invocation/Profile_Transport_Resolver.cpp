/*
 * Finds the transport for one invocation and holds it, together with the profile it belongs to,
 * until the resolver is destroyed. The resolve method passes the resolver to the ORB's endpoint
 * selector and then reads the outcome from the held transport and profile. A transport comes
 * either from the lane's cache or from a connector, and both ways end in hold, which owns exactly
 * one reference. Once a transport is selected, it is prepared with the profile's GIOP version and
 * code sets.
 */
#include "zot/invocation/Profile_Transport_Resolver.h"

#include <cerrno>
#include <new>

#include "qel/Countdown_Time_T.h"
#include "zot/orb/Codeset_Manager.h"
#include "zot/transport/Connector.h"
#include "zot/transport/Connector_Slots.h"
#include "zot/transport/Connector_Registry.h"
#include "zot/transport/Endpoint.h"
#include "zot/orb/Endpoint_Selector_Factory.h"
#include "zot/invocation/Invocation_Endpoint_Selector.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Time_Policy.h"
#include "zot/invocation/Profile.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/transport/Transport_Cache_Manager_T.h"
#include "zot/transport/Transport_Descriptor_Interface.h"

namespace ZOT {

Profile_Transport_Resolver::Profile_Transport_Resolver(CORBA::Object *object,
                                                       ZOT_Stub *stub,
                                                       bool block)
    : obj_(object), stub_(stub), transport_(nullptr), blocked_(block) {}

// Gives back the profile's reference, and through hold(nullptr) the transport's as well.
Profile_Transport_Resolver::~Profile_Transport_Resolver() {
  if (profile_ != nullptr)
    profile_->_decr_refcnt();
  hold(nullptr);
}

// Takes over the caller's reference to `transport` and lets go of the previous one. The old
// transport is made idle first, while the reference still keeps it alive, unless it was already
// released.
void Profile_Transport_Resolver::hold(ZOT_Transport *transport) {
  if (ZOT_Transport *const old = transport_.get()) {
    if (!released_)
      old->make_idle();
    old->remove_reference();
  }
  // Cleared only now, because until here the flag described the old transport.
  released_ = false;
  transport_.set(transport);
}

void Profile_Transport_Resolver::profile(ZOT_Profile *profile) {
  if (profile == nullptr)
    return;
  // Counted up before the old one is dropped: if the same profile is set again and this was its
  // last reference, the other order would delete it. A null argument leaves the present profile in
  // place.
  profile->_incr_refcnt();
  if (profile_ != nullptr)
    profile_->_decr_refcnt();
  profile_ = profile;
}

void Profile_Transport_Resolver::resolve(QEL_Time_Value *max_wait_time) {
  QEL_Countdown_Time_T<ORB_Time_Policy> countdown(max_wait_time);
  ZOT_ORB_Core *const core = stub_->orb_core();
  ZOT_Endpoint_Selector_Factory *const factory =
      core->endpoint_selector_factory();
  ZOT_Invocation_Endpoint_Selector *const selector =
      factory == nullptr ? nullptr : factory->get_selector();
  if (selector == nullptr)
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  // The selection returns nothing; its outcome is whatever it left in transport_ and profile_.
  selector->select_endpoint(this, max_wait_time);
  ZOT_Transport *const transport = transport_.get();
  // Ending without a transport is not an exception here, so the caller has to check for one.
  if (transport == nullptr || profile_ == nullptr)
    return;
  transport->messaging_init(profile_->version());
  choose_codesets(*transport);
}

// Once per transport, before its first request: the manager the core took
// at start-up sets its code sets from the profile. Without a manager
// nothing negotiates, now or later.
void Profile_Transport_Resolver::choose_codesets(ZOT_Transport &transport) {
  ZOT_ORB_Core *const core = stub_->orb_core();
  // A reused transport keeps the code sets of its first negotiation.
  if (transport.translators_set() || !core->orb_params()->negotiate_codesets())
    return;
  ZOT_Codeset_Manager *const manager = core->codeset_manager();
  if (manager == nullptr) {
    core->orb_params()->negotiate_codesets(false);
    return;
  }
  manager->choose_transport_codesets(*profile_, transport);
}

// Both forms share the time-out rules of try_connect_i and differ only in the connector method
// called.
bool Profile_Transport_Resolver::try_connect(
    ZOT_Transport_Descriptor_Interface *desc, QEL_Time_Value *max_wait_time) {
  return try_connect_i(desc, max_wait_time, false);
}

bool Profile_Transport_Resolver::try_parallel_connect(
    ZOT_Transport_Descriptor_Interface *desc, QEL_Time_Value *max_wait_time) {
  return try_connect_i(desc, max_wait_time, true);
}

bool Profile_Transport_Resolver::try_connect_i(
    ZOT_Transport_Descriptor_Interface *desc, QEL_Time_Value *max_wait_time,
    bool parallel) {
  ZOT_ORB_Core *const core = stub_->orb_core();
  ZOT_Thread_Lane_Resources *const lane = core->lane_resources();
  ZOT_Connector_Registry *const registry =
      lane == nullptr ? nullptr : lane->connector_registry();
  if (registry == nullptr)
    throw CORBA::INTERNAL(0x5A4F0011, CORBA::COMPLETED_NO);

  // Chooses the time limit for this attempt. Given a blocking call with 5 seconds left and a
  // connection time-out of 2, the limit is 2 and running out returns false, so another endpoint
  // can be tried. With 2 seconds left and a time-out of 5, the limit is the call's 2 and running
  // out raises TIMEOUT. Without blocking, the call's own time is not used.
  QEL_Time_Value connection_timeout;
  bool has_connection_timeout = get_connection_timeout(connection_timeout);
  QEL_Time_Value *given = nullptr;
  if (has_connection_timeout) {
    if (!blocked_ || max_wait_time == nullptr ||
        connection_timeout < *max_wait_time) {
      given = &connection_timeout;
    } else {
      given = max_wait_time;
      // Cleared to record that the call's limit is the one in force, which the ETIME test below
      // depends on. Equal limits also end up here.
      has_connection_timeout = false;
    }
  } else if (blocked_) {
    given = max_wait_time;
  }

  ZOT_Connector *const connector =
      registry->get_connector(desc->endpoint()->tag());
  ZOT_Transport *transport = nullptr;
  if (connector != nullptr)
    transport = parallel ? connector->parallel_connect(this, desc, given)
                         : connector->connect(this, desc, given);
  // Saved at once, since letting go of the old transport in hold may change errno.
  const int error = errno;
  // Runs on failure too: a transport held from before is then given up and none is held.
  hold(transport);
  if (transport != nullptr)
    return true;
  // The call's own time-out ran out; a connection time-out only moves on.
  if (!has_connection_timeout && error == ETIME)
    throw CORBA::TIMEOUT(0x5A4F04BE, CORBA::COMPLETED_NO);
  // Puts back the connector's error for the caller to read.
  errno = error;
  return false;
}

bool Profile_Transport_Resolver::find_transport(
    ZOT_Transport_Descriptor_Interface *desc) {
  // The lane is looked up through the profile's ORB core, so the profile must be set before the
  // cache can be searched.
  if (desc == nullptr || profile_ == nullptr)
    return false;
  ZOT_Thread_Lane_Resources *const lane =
      profile_->orb_core()->lane_resources();
  if (lane == nullptr)
    return false;
  ZOT::Transport_Cache_Manager *const cache = lane->transport_cache();
  ZOT_Transport *transport = nullptr;
  size_t busy_count = 0;
  if (cache == nullptr || cache->find_transport(desc, transport, busy_count) !=
                              Transport_Cache_Manager::FOUND_AVAILABLE) {
    // The cache can hand back a transport that is not available; its reference has to be dropped
    // or it would leak. A transport held from before stays untouched in this case, unlike after a
    // failed connect.
    if (transport != nullptr)
      transport->remove_reference();
    return false;
  }
  // The reference that came from the cache passes to the resolver.
  hold(transport);
  return true;
}

bool Profile_Transport_Resolver::use_parallel_connect() const {
  return stub_->orb_core()->orb_params()->use_parallel_connects();
}

// The caller reads the time value only when this returns true.
bool Profile_Transport_Resolver::get_connection_timeout(
    QEL_Time_Value &max_wait_time) {
  bool has_timeout = false;
  stub_->orb_core()->connection_timeout(stub_, has_timeout, max_wait_time);
  return has_timeout;
}

void Profile_Transport_Resolver::init_inconsistent_policies() {
  // Replaces and frees any earlier list. The allocation reports failure as null, which is turned
  // into the CORBA exception below.
  inconsistent_policies_.reset(new (std::nothrow) CORBA::PolicyList(0));
  if (!inconsistent_policies_)
    throw CORBA::NO_MEMORY(0x5A4F000C, CORBA::COMPLETED_NO);
}

} // namespace ZOT

bool ZOT::blocked_connect(const Profile_Transport_Resolver &resolver) {
  return resolver.blocked_connect();
}
