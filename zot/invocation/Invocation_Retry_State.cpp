/*
 * Decides whether one call may be tried again on another profile, and moves its stub there. The
 * two increment methods check a running count against a limit, and the count goes up just when the
 * retry is granted. Limits and delay are merged from the ORB, the strategy factory and the
 * defaults by limits() on first use, then cached for the call. next_profile_retry makes the move
 * and pauses when it lands on the first profile.
 */
#include "zot/invocation/Invocation_Retry_State.h"

#include <ctime>

#include "qel/OS_Errno.h"
#include "zot/orb/Client_Strategy_Factory.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB_Core.h"
#include "zot/invocation/Stub.h"

namespace ZOT {
namespace {

// The position here is the index into both counts_ and Limits::of_kind, so the number of entries
// has to match kind_count.
const CORBA::Long kinds[] = {FOE_OBJECT_NOT_EXIST, FOE_COMM_FAILURE,
                             FOE_TRANSIENT, FOE_INV_OBJREF};

// The ORB's value when it was changed, else the factory's when that was.
template <typename T>
T effective(const T &orb, const T &factory, const T &fallback) {
  // A value equal to the default counts as unset: with default 0, ORB 0 and factory 3 the result
  // is 3, while an ORB value of 2 wins over that 3.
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

// Built once: a parameter set holds a map, too dear to make per call.
const Invocation_Retry_Params &default_params() {
  static const Invocation_Retry_Params defaults;
  return defaults;
}

} // namespace

int Invocation_Retry_State::index_of(CORBA::Long kind) {
  for (int i = 0; i < kind_count; ++i)
    if (kinds[i] == kind)
      return i;
  return -1;
}

Invocation_Retry_State::Invocation_Retry_State(ZOT_Stub &stub)
    : core_(stub.orb_core()) {}

const Invocation_Retry_State::Limits &Invocation_Retry_State::limits() const {
  if (loaded_)
    return limits_;
  loaded_ = true;
  const Invocation_Retry_Params &defaults = default_params();
  limits_.init_retry_delay = defaults.init_retry_delay;
  limits_.reply_closed = defaults.forward_on_reply_closed_limit;
  // Without a core the defaults stand; of_kind stays zero and used false, so no exception kind is
  // retried.
  if (core_ == nullptr)
    return limits_;
  const Invocation_Retry_Params &orb =
      core_->orb_params()->invocation_retry_params();
  ZOT_Client_Strategy_Factory *const factory_source = core_->client_factory();
  const Invocation_Retry_Params &factory =
      factory_source == nullptr ? defaults
                                : factory_source->invocation_retry_params();
  limits_.init_retry_delay =
      effective(orb.init_retry_delay, factory.init_retry_delay,
                defaults.init_retry_delay);
  limits_.reply_closed = effective(orb.forward_on_reply_closed_limit,
                                   factory.forward_on_reply_closed_limit,
                                   defaults.forward_on_reply_closed_limit);
  for (int i = 0; i < kind_count; ++i) {
    limits_.of_kind[i] =
        effective(limit_of(orb, kinds[i]), limit_of(factory, kinds[i]),
                  limit_of(defaults, kinds[i]));
    if (limits_.of_kind[i] > 0)
      limits_.used = true;
  }
  return limits_;
}

Invocation_Retry_Params Invocation_Retry_State::params() const {
  const Limits &in_force = limits();
  Invocation_Retry_Params params;
  params.init_retry_delay = in_force.init_retry_delay;
  params.forward_on_reply_closed_limit = in_force.reply_closed;
  for (int i = 0; i < kind_count; ++i)
    params.forward_on_exception_limit[kinds[i]] = in_force.of_kind[i];
  return params;
}

bool Invocation_Retry_State::forward_on_exception_increment(CORBA::Long kind) {
  const Limits &in_force = limits();
  if (!in_force.used)
    return false;
  const int i = index_of(kind);
  // With a limit of 2, counts 0 and 1 are granted and become 1 and 2; the third request is refused
  // and leaves the count alone.
  if (i < 0 || counts_[i] >= in_force.of_kind[i])
    return false;
  ++counts_[i];
  return true;
}

bool Invocation_Retry_State::forward_on_reply_closed_increment() {
  if (reply_closed_count_ >= limits().reply_closed)
    return false;
  ++reply_closed_count_;
  return true;
}

void Invocation_Retry_State::next_profile_retry(ZOT_Stub &stub) const {
  if (!stub.next_profile_retry())
    stub.reset_profiles();
  sleep_at_starting_profile(stub);
}

void Invocation_Retry_State::sleep_at_starting_profile(
    const ZOT_Stub &stub) const {
  // Compares pointers with profile 0, so a try on a later profile goes ahead without the delay.
  if (stub.profile_in_use() == stub.base_profiles().get_profile(0))
    sleep();
}

void Invocation_Retry_State::sleep() const {
  timespec left;
  const QEL_Time_Value &delay = limits().init_retry_delay;
  left.tv_sec = delay.sec();
  left.tv_nsec = delay.usec() * 1000L;
  // nanosleep writes the unslept time back into left, so a call repeated after a signal waits for
  // the remainder, not the whole delay again.
  QEL_OS::restart_on_eintr([&left] { return ::nanosleep(&left, &left); });
}

} // namespace ZOT
