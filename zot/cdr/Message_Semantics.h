#ifndef ZOT_MESSAGE_SEMANTICS_H
#define ZOT_MESSAGE_SEMANTICS_H

// What a send carries: a oneway or twoway request or a reply, and the reply
// mode of the invocation that sends it (read only by the wait strategy).
// Passed by value from invocations and server requests down to the
// transport.

#include <cstdint>

struct ZOT_Message_Semantics {
  enum Type : int32_t { SEND_ONEWAY = 0, SEND_TWOWAY = 1, SEND_REPLY = 2 };
  // The reply mode of a synchronous invocation; others belong to the
  // asynchronous invocation styles.
  enum : int32_t { SYNCH_MODE = 0 };

  ZOT_Message_Semantics() = default;
  ZOT_Message_Semantics(Type type, int32_t mode = SYNCH_MODE)
      : type_(type), mode_(mode) {}

  Type type_ = SEND_TWOWAY;
  int32_t mode_ = SYNCH_MODE;
};

inline bool operator==(const ZOT_Message_Semantics &a,
                       const ZOT_Message_Semantics &b) {
  return a.type_ == b.type_ && a.mode_ == b.mode_;
}

#endif // ZOT_MESSAGE_SEMANTICS_H
