/*
 * Keeps the retry budget of an invocation: how often each kind of exception, or a connection
 * closed before the reply, may still lead to another attempt. The constructor merges the ORB's and
 * the client factory's settings into params_; the increment methods then count against those
 * limits, and next_profile_retry moves the stub on and paces the rounds.
 */
#include "zot/Invocation_Retry_State.h"

#include <ctime>

#include "qel/OS_Errno.h"
#include "zot/Client_Strategy_Factory.h"
#include "zot/MProfile.h"
#include "zot/ORB_Core.h"
#include "zot/Stub.h"

namespace ZOT {
namespace {

const CORBA::Long kinds[] = {FOE_OBJECT_NOT_EXIST, FOE_COMM_FAILURE,
                             FOE_TRANSIENT, FOE_INV_OBJREF};

// The ORB's value when it was changed, else the factory's when that was.
template <typename T>
T effective(const T &orb, const T &factory, const T &fallback) {
  // A value equal to the default counts as unset. With default 0, ORB 2 and factory 3 give 2, but
  // ORB 0 and factory 3 give 3.
  if (!(orb == fallback))
    return orb;
  if (!(factory == fallback))
    return factory;
  return fallback;
}

CORBA::Long limit_of(const Invocation_Retry_Params &params, CORBA::Long kind) {
  auto found = params.forward_on_exception_limit.find(kind);
  return found == params.forward_on_exception_limit.end() ? 0 : found->second;
}

} // namespace

Invocation_Retry_State::Invocation_Retry_State(ZOT_Stub &stub) {
  // Creates the entries that forward_on_exception_increment looks up; a kind without one is never
  // retried.
  for (CORBA::Long kind : kinds)
    counts_[kind] = 0;
  ZOT_ORB_Core *const core = stub.orb_core();
  if (core == nullptr)
    return;
  const Invocation_Retry_Params &orb =
      core->orb_params()->invocation_retry_params();
  ZOT_Client_Strategy_Factory *const factory_source = core->client_factory();
  const Invocation_Retry_Params defaults;
  const Invocation_Retry_Params &factory =
      factory_source == nullptr ? defaults
                                : factory_source->invocation_retry_params();
  params_.init_retry_delay =
      effective(orb.init_retry_delay, factory.init_retry_delay,
                defaults.init_retry_delay);
  params_.forward_on_reply_closed_limit = effective(
      orb.forward_on_reply_closed_limit, factory.forward_on_reply_closed_limit,
      defaults.forward_on_reply_closed_limit);
  for (CORBA::Long kind : kinds) {
    const CORBA::Long limit = effective(
        limit_of(orb, kind), limit_of(factory, kind), limit_of(defaults, kind));
    params_.forward_on_exception_limit[kind] = limit;
    if (limit > 0)
      limits_used_ = true;
  }
}

bool Invocation_Retry_State::forward_on_exception_increment(CORBA::Long kind) {
  if (!limits_used_)
    return false;
  auto count = counts_.find(kind);
  if (count == counts_.end())
    return false;
  // With a limit of 2, two calls return true and the third returns false, leaving the count at 2.
  if (count->second >= limit_of(params_, kind))
    return false;
  ++count->second;
  return true;
}

bool Invocation_Retry_State::forward_on_reply_closed_increment() {
  if (reply_closed_count_ >= params_.forward_on_reply_closed_limit)
    return false;
  ++reply_closed_count_;
  return true;
}

void Invocation_Retry_State::next_profile_retry(ZOT_Stub &stub) const {
  if (!stub.next_profile_retry())
    stub.reset_profiles();
  // Only the first base profile brings a delay, so moving on to a later one costs no wait.
  sleep_at_starting_profile(stub);
}

void Invocation_Retry_State::sleep_at_starting_profile(
    const ZOT_Stub &stub) const {
  if (stub.profile_in_use() == stub.base_profiles().get_profile(0))
    sleep();
}

void Invocation_Retry_State::sleep() const {
  timespec left;
  left.tv_sec = params_.init_retry_delay.sec();
  left.tv_nsec = params_.init_retry_delay.usec() * 1000L;
  // nanosleep stores the unslept time back in left, so a call repeated after a signal waits only
  // for the remainder.
  QEL_OS::restart_on_eintr([&left] { return ::nanosleep(&left, &left); });
}

} // namespace ZOT
