#ifndef ZOT_LF_EVENT_H
#define ZOT_LF_EVENT_H

// Something a thread waits for in its lane's leader/follower group: a
// reply, a queued message going out, a connection completing or closing.
// The kinds differ in which state changes they accept and in what counts as
// done; every change other threads observe goes through state_changed(),
// under the leader/follower's lock, which also wakes the bound follower.

#include <atomic>
#include <cstdint>

class ZOT_Leader_Follower;
class ZOT_LF_Follower;

class ZOT_LF_Event {
public:
  enum LFS_STATE : int32_t {
    LFS_IDLE = 0,
    LFS_ACTIVE = 1,
    LFS_CONNECTION_WAIT = 2,
    LFS_SUCCESS = 3,
    LFS_FAILURE = 4,
    LFS_TIMEOUT = 5,
    LFS_CONNECTION_CLOSED = 6
  };

  ZOT_LF_Event() = default;
  virtual ~ZOT_LF_Event() = default;

  ZOT_LF_Event(const ZOT_LF_Event &) = delete;
  ZOT_LF_Event &operator=(const ZOT_LF_Event &) = delete;

  // One follower at a time: -1 when one is already bound.
  virtual int bind(ZOT_LF_Follower *follower);
  // -1 when none is bound; the argument is not compared.
  virtual int unbind(ZOT_LF_Follower *follower);

  virtual int successful() const = 0;
  virtual int error_detected() const = 0;

  // Under the leader/follower's lock: unless the state is final, applies
  // the kind's transition and wakes the bound follower. Nothing happens
  // when the lock cannot be taken. The event whose reply the calling thread
  // reads itself (ZOT_Leader_Follower::Own_Reply_Reader) changes without
  // the lock, when its kind changes state atomically (change_unlocked).
  void state_changed(int new_state, ZOT_Leader_Follower &lf);

  virtual int is_state_final() const = 0;

  // Without lock or wake-up; the waiter's own time-out uses it, holding
  // the leader/follower's lock. The base stores any value.
  virtual void set_state(int new_state);

  int state() const { return state_.load(std::memory_order_relaxed); }

  // "LFS_IDLE" .. "LFS_CONNECTION_CLOSED", or a note for any other value.
  static const char *state_name(int st);

protected:
  // The kind's transition for a change to `new_state`.
  virtual void state_changed_i(int new_state) = 0;
  // The transition without the lock, for the event its own waiter is
  // reading the reply of: false (nothing done) unless the kind's
  // transitions are atomic read-modify-writes of the state, which other
  // threads' changes under the lock then cannot interleave with.
  virtual bool change_unlocked(int new_state);

  // Changed under the leader/follower's lock, except that a queued
  // message becomes active under its transport's lock: atomic, so that a
  // waiter reading it under the former never races the latter.
  std::atomic<int> state_{LFS_IDLE};
  ZOT_LF_Follower *follower_ = nullptr;
};

#endif // ZOT_LF_EVENT_H
