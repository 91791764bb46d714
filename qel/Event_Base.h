#ifndef QEL_EVENT_BASE_H
#define QEL_EVENT_BASE_H

#include "qel/OS_NS_Thread.h"

// The common part of the waitable events: a native event that threads wait
// on until it is signalled. Manual-reset and automatic-reset events derive
// from it and decide how it is made.
class QEL_Event_Base {
public:
  virtual ~QEL_Event_Base();

  QEL_Event_Base(const QEL_Event_Base &) = delete;
  QEL_Event_Base &operator=(const QEL_Event_Base &) = delete;

  // Destroys the event once; later calls return 0.
  int remove();

  // Waits without limit until the event is set.
  int wait();
  // Waits until the absolute time (use_absolute_time 1) or for the relative
  // time (0); a null time waits without limit. -1 with ETIME when it passes.
  int wait(const QEL_Time_Value *time, int use_absolute_time = 1);

  // Manual reset: sets the event and wakes every waiter. Automatic reset:
  // wakes one waiter, or sets the event for the next wait when none waits.
  int signal();
  // Wakes the current waiters (all of them, or one for an automatic event)
  // and leaves the event not set.
  int pulse();
  // Leaves the event not set.
  int reset();

  // The native event.
  QEL_event_t &handle() { return handle_; }

protected:
  // Makes the native event; on failure logs with who and leaves the event
  // unusable (operations fail with EINVAL).
  QEL_Event_Base(int manual_reset, int initial_state, int type,
                 const char *name, void *arg, const char *who);

  QEL_event_t handle_;
  bool removed_ = false;

private:
  // The event to operate on; null when it could not be made or was removed.
  QEL_event_t *usable() {
    return removed_ || handle_.eventdata_ == nullptr ? nullptr : &handle_;
  }
};

#endif
