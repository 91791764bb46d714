#ifndef ZOT_INVOCATION_UTILS_H
#define ZOT_INVOCATION_UTILS_H

// The values every invocation attempt and the stubs share: the result of
// an attempt, the call's type and mode, how a collocated target is
// reached, and how many forwards a call follows.

#include <cstdint>

namespace ZOT {

// What one attempt decided.
enum Invocation_Status : int32_t {
  ZOT_INVOKE_START = 0,   // nothing decided: make another attempt
  ZOT_INVOKE_RESTART = 1, // forward, addressing mode, another profile
  ZOT_INVOKE_SUCCESS = 2,
  ZOT_INVOKE_USER_EXCEPTION = 3,   // already raised
  ZOT_INVOKE_SYSTEM_EXCEPTION = 4, // already raised
  ZOT_INVOKE_FAILURE = 5
};

enum Invocation_Type : int32_t {
  ZOT_ONEWAY_INVOCATION = 0,
  ZOT_TWOWAY_INVOCATION = 1
};

enum Invocation_Mode : int32_t { ZOT_SYNCHRONOUS_INVOCATION = 0 };

// The collocation a stub offers, as bits.
enum Collocation_Opportunity : int32_t {
  ZOT_CO_NONE = 0,
  ZOT_CO_THRU_POA_STRATEGY = 1,
  ZOT_CO_DIRECT_STRATEGY = 2
};

enum Collocation_Strategy : int {
  ZOT_CS_REMOTE_STRATEGY = 0,
  ZOT_CS_THRU_POA_STRATEGY = 1,
  ZOT_CS_DIRECT_STRATEGY = 2,
  ZOT_CS_LAST = 3
};

// The enumerator's name, for log lines.
const char *translate_collocation_strategy(Collocation_Strategy strategy);

// A call follows at most this many forwards, remote or collocated: a
// server forwarding to itself, or two forwarding to each other, would
// otherwise keep it going, and every forward it follows costs the stub a
// forward list. A reference keeps no more forward lists than this either.
constexpr int max_forwards = 32;
// What a call that would follow one forward more raises: CORBA::TRANSIENT,
// COMPLETED_NO (nothing was done), the minor code of a failed forward with
// the code of ELOOP.
[[noreturn]] void raise_forward_loop();

} // namespace ZOT

#endif // ZOT_INVOCATION_UTILS_H
