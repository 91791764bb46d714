#ifndef ZOT_LF_MULTI_EVENT_H
#define ZOT_LF_MULTI_EVENT_H

// Several connection attempts raced against each other: one waiter is
// bound to all of them, and the outcome is read from the attempts on every
// call (the event's own state means nothing). The first successful attempt
// wins; the race has failed, and is over, only when every attempt has.
// An empty race has nothing left to wait for: in error and final.

#include "zot/transport/LF_Event.h"

class ZOT_LF_CH_Event;

class ZOT_LF_Multi_Event : public ZOT_LF_Event {
public:
  ZOT_LF_Multi_Event() = default;
  ~ZOT_LF_Multi_Event() override;

  // Binds the follower to every attempt in list order; -1 at the first
  // attempt that refuses (those before stay bound), or when a follower is
  // already bound.
  int bind(ZOT_LF_Follower *follower) override;
  int unbind(ZOT_LF_Follower *follower) override;

  // Records the winner: the first attempt, in list order, whose
  // successful() is exactly 1.
  int successful() const override;
  int error_detected() const override;
  int is_state_final() const override;

  // Puts the attempt at the front of the list; on allocation failure errno
  // is ENOMEM and nothing is added. Not owned.
  void add_event(ZOT_LF_CH_Event *event);

  ZOT_LF_CH_Event *winner() const { return winner_; }
  // The most recently added attempt; null for an empty race.
  ZOT_LF_CH_Event *first_event() const {
    return events_ != nullptr ? events_->event : nullptr;
  }

protected:
  void state_changed_i(int) override {}

private:
  struct Event_Node {
    ZOT_LF_CH_Event *event;
    Event_Node *next;
  };

  Event_Node *events_ = nullptr;
  mutable ZOT_LF_CH_Event *winner_ = nullptr;
};

#endif // ZOT_LF_MULTI_EVENT_H
