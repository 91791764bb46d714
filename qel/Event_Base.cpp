/*
 * Forwards event operations to the native layer, each asking usable() for the record first and
 * failing with EINVAL when it gets null. Construction reports failure only through the log and a
 * null eventdata_, and remove() ends the event's use, at the latest from the destructor.
 */
#include "qel/Event_Base.h"

#include <cerrno>

#include "qel/Log_Macros.h"

QEL_Event_Base::QEL_Event_Base(int manual_reset, int initial_state, int type,
                               const char *name, void *arg, const char *who) {
  if (QEL_OS::event_init(&handle_, type, nullptr, manual_reset, initial_state,
                         name, arg) != 0) {
    // A constructor returns no status, so this null is what tells remove() that there is nothing
    // to destroy.
    handle_.eventdata_ = nullptr;
    QELIB_LOG(LM_ERROR, "%p\n", who);
  }
}

QEL_Event_Base::~QEL_Event_Base() {
  remove();
}

int QEL_Event_Base::remove() {
  if (removed_)
    return 0;
  // Set before the destroy, so the native event is destroyed at most once: a later call returns 0
  // even if the first one failed.
  removed_ = true;
  if (handle_.eventdata_ == nullptr)
    return 0;
  return QEL_OS::event_destroy(&handle_);
}

namespace {
// An event that could not be made, or was removed, has no record to use.
int no_event() {
  errno = EINVAL;
  return -1;
}
} // namespace

int QEL_Event_Base::wait() {
  QEL_event_t *event = usable();
  return event ? QEL_OS::event_wait(event) : no_event();
}

int QEL_Event_Base::wait(const QEL_Time_Value *time, int use_absolute_time) {
  QEL_event_t *event = usable();
  // The native wait only reads the time.
  return event ? QEL_OS::event_timedwait(event,
                                         const_cast<QEL_Time_Value *>(time),
                                         use_absolute_time)
               : no_event();
}

int QEL_Event_Base::signal() {
  QEL_event_t *event = usable();
  return event ? QEL_OS::event_signal(event) : no_event();
}

int QEL_Event_Base::pulse() {
  QEL_event_t *event = usable();
  return event ? QEL_OS::event_pulse(event) : no_event();
}

int QEL_Event_Base::reset() {
  QEL_event_t *event = usable();
  return event ? QEL_OS::event_reset(event) : no_event();
}
