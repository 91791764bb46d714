#ifndef ZOT_LF_CH_EVENT_H
#define ZOT_LF_CH_EVENT_H

// The event of a connection handler: first the connection being made,
// then its closure. Many threads may wait on one connection, so it keeps
// every waiting follower (not just one) and wakes them all on each change.
// What counts as success depends on the state before the last change:
// while connecting, being connected; once connected, being closed.

#include <atomic>
#include <vector>

#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "zot/transport/LF_Event.h"

class ZOT_LF_CH_Event : public ZOT_LF_Event {
public:
  ZOT_LF_CH_Event() = default;

  // 0 inserted, 1 already there, -1 when the set's lock fails or there is
  // no memory (ENOMEM).
  int bind(ZOT_LF_Follower *follower) override;
  // 0 removed, -1 when absent (ENOENT) or the lock fails.
  int unbind(ZOT_LF_Follower *follower) override;

  int successful() const override;
  int error_detected() const override;
  int is_state_final() const override;

  // Only a time-out is taken, and only while the event is not final.
  void set_state(int new_state) override;

  int prev_state() const { return prev_state_; }

protected:
  // Applies the change when the table allows it, then wakes every waiting
  // follower, changed or not.
  void state_changed_i(int new_state) override;

  // The id of the connection's transport, for log lines; 0 when there is
  // none (the connection handler tells).
  virtual size_t transport_id() const { return 0; }

private:
  void validate_state_change(int new_state);

  // Changed under the leader/follower's lock, read by callers that find
  // the connection in the cache without it, like the state.
  std::atomic<int> prev_state_{LFS_IDLE};
  // A connection has few waiters at once: a small vector, searched
  // linearly, costs a few words per connection where a hash map would cost
  // kilobytes of buckets.
  QEL_Thread_Mutex followers_lock_;
  std::vector<ZOT_LF_Follower *> followers_ QEL_GUARDED_BY(followers_lock_);
};

#endif // ZOT_LF_CH_EVENT_H
