#ifndef ZOT_PROFILE_TRANSPORT_RESOLVER_H
#define ZOT_PROFILE_TRANSPORT_RESOLVER_H

// One remote attempt's choice of profile and connected transport. The
// invocation adapter makes one per attempt on its stack and resolves it;
// the invocation reads the profile, stub and transport from it; the
// connectors read the stub and whether connecting may block. While it
// lives, its transport is the calling thread's current transport.

#include <memory>

#include "zot/types/Basic_Types.h"
#include "zot/policies/Policy.h"
#include "zot/transport/Transport.h"

class QEL_Time_Value;
class ZOT_Profile;
class ZOT_Stub;
class ZOT_Transport_Descriptor_Interface;

namespace ZOT {

class Profile_Transport_Resolver {
public:
  Profile_Transport_Resolver(CORBA::Object *object, ZOT_Stub *stub,
                             bool block = true);
  // Gives the profile reference back; makes a transport the invocation
  // did not release idle again in the cache, and drops its reference.
  ~Profile_Transport_Resolver();

  Profile_Transport_Resolver(const Profile_Transport_Resolver &) = delete;
  Profile_Transport_Resolver &
  operator=(const Profile_Transport_Resolver &) = delete;

  // Picks a profile and a transport through the ORB's endpoint selector;
  // the time spent comes off `max_wait_time`. Afterwards a transport is
  // held, or none when no profile connected.
  void resolve(QEL_Time_Value *max_wait_time);

  // A transport for the descriptor, stored here: true when one was had.
  // CORBA::TIMEOUT 0x5A4F04BE when the call's own time-out ran out.
  bool try_connect(ZOT_Transport_Descriptor_Interface *desc,
                   QEL_Time_Value *max_wait_time);
  bool try_parallel_connect(ZOT_Transport_Descriptor_Interface *desc,
                            QEL_Time_Value *max_wait_time);
  // An available transport of the lane's cache for the descriptor; never
  // connects.
  bool find_transport(ZOT_Transport_Descriptor_Interface *desc);

  CORBA::Object *object() const { return obj_; }
  ZOT_Stub *stub() const { return stub_; }
  ZOT_Profile *profile() const { return profile_; }
  // Takes a reference on `profile`; null changes nothing.
  void profile(ZOT_Profile *profile);
  ZOT_Transport *transport() const { return transport_.get(); }
  bool blocked_connect() const { return blocked_; }
  // The invocation already made the transport idle.
  void transport_released() { released_ = true; }

  bool use_parallel_connect() const;
  bool get_connection_timeout(QEL_Time_Value &max_wait_time);

  // An empty list of the policies found inconsistent; CORBA::NO_MEMORY
  // 0x5A4F000C when it cannot be made.
  void init_inconsistent_policies();
  CORBA::PolicyList *inconsistent_policies() const {
    return inconsistent_policies_.get();
  }
  // The list, now the caller's.
  CORBA::PolicyList *steal_inconsistent_policies() {
    return inconsistent_policies_.release();
  }

private:
  void choose_codesets(ZOT_Transport &transport);
  bool try_connect_i(ZOT_Transport_Descriptor_Interface *desc,
                     QEL_Time_Value *max_wait_time, bool parallel);
  // Holds `transport` (its reference taken over) instead of any other.
  void hold(ZOT_Transport *transport);

  CORBA::Object *const obj_;
  ZOT_Stub *const stub_;
  Transport_Selection_Guard transport_;
  ZOT_Profile *profile_ = nullptr;
  std::unique_ptr<CORBA::PolicyList> inconsistent_policies_;
  bool released_ = false;
  const bool blocked_;
};

} // namespace ZOT

#endif // ZOT_PROFILE_TRANSPORT_RESOLVER_H
