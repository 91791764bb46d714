#ifndef ZOT_LF_INVOCATION_EVENT_H
#define ZOT_LF_INVOCATION_EVENT_H

// The event of one request: a reply awaited, or a queued message being
// sent. Failure and time-out are final, so a late reply cannot revive a
// call its waiter has given up; success and closure may start over when the
// request is restarted.

#include "zot/transport/LF_Event.h"

class ZOT_LF_Invocation_Event : public ZOT_LF_Event {
public:
  ZOT_LF_Invocation_Event() = default;

  int successful() const override;
  int error_detected() const override;
  int is_state_final() const override;

protected:
  // An atomic read-modify-write of the state, so that a change without the
  // lock (change_unlocked) and one under it never interleave.
  void state_changed_i(int new_state) override;
  bool change_unlocked(int new_state) override;

private:
  // The state after a change to `new_state` from `current`.
  static int next_state(int current, int new_state);
};

#endif // ZOT_LF_INVOCATION_EVENT_H
