// Waitable events: a mutex, a condition and a few counters, in process
// memory or in a file mapped by every process that uses the event.

#include "qel/OS_Errno.h"
#include "qel/OS_NS_Thread.h"
#include "qel/OS_Shared_Record.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const size_t record_size = sizeof(QEL_eventdata_t);

// Fills a fresh record and makes its mutex and condition; on failure
// nothing is left to destroy.
int init_record(QEL_eventdata_t *data, int type, QEL_condattr_t *attributes,
                int manual_reset, int initial_state) {
  data->type_ = type;
  data->manual_reset_ = manual_reset != 0 ? 1 : 0;
  data->is_signaled_ = initial_state != 0 ? 1 : 0;
  data->auto_event_signaled_ = 0;
  data->waiting_threads_ = 0;
  data->signal_count_ = 0;

  int scope = type == USYNC_PROCESS ? USYNC_PROCESS : USYNC_THREAD;
  int result =
      attributes != nullptr
          ? QEL_OS::cond_init(&data->condition_, *attributes)
          : QEL_OS::cond_init(&data->condition_, static_cast<short>(scope));
  if (result != 0)
    return -1;
  if (QEL_OS::mutex_init(&data->lock_, scope) != 0) {
    QEL_Errno_Guard keep_error;
    QEL_OS::cond_destroy(&data->condition_);
    return -1;
  }
  return 0;
}

int init_private(QEL_event_t *event, QEL_condattr_t *attributes,
                 int manual_reset, int initial_state) {
  QEL_eventdata_t *data = new (std::nothrow) QEL_eventdata_t();
  if (data == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  if (init_record(data, USYNC_THREAD, attributes, manual_reset,
                  initial_state) != 0) {
    QEL_Errno_Guard keep_error;
    delete data;
    return -1;
  }
  event->name_ = nullptr;
  event->eventdata_ = data;
  return 0;
}

struct Shared_Init_Args {
  int manual_reset;
  int initial_state;
};

int init_shared_record(void *record, void *context) {
  const auto *args = static_cast<const Shared_Init_Args *>(context);
  // Always process-shared attributes: a caller's private ones would leave
  // waiters in other processes asleep.
  return init_record(static_cast<QEL_eventdata_t *>(record), USYNC_PROCESS,
                     nullptr, args->manual_reset, args->initial_state);
}

void fini_shared_record(void *record, void *) {
  auto *data = static_cast<QEL_eventdata_t *>(record);
  pthread_mutex_destroy(&data->lock_);
  pthread_cond_destroy(&data->condition_);
}

// Creates the shared event `name`, or, when it exists already, becomes an
// opener of that event; an opener never sees a record that is not ready.
int init_shared(QEL_event_t *event, int manual_reset, int initial_state,
                const char *name) {
  if (name == nullptr || *name == '\0') {
    errno = EINVAL;
    return -1;
  }
  // Kept only by the creator; made first, so that nothing can fail once
  // the event is published.
  char *name_copy = strdup(name);
  if (name_copy == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  Shared_Init_Args args{manual_reset, initial_state};
  bool created = false;
  void *record =
      QEL_OS::map_shared_record(name, record_size, 0644, init_shared_record,
                                fini_shared_record, &args, created);
  if (record == nullptr || !created)
    free(name_copy);
  if (record == nullptr)
    return -1;
  event->name_ = created ? name_copy : nullptr;
  event->eventdata_ = static_cast<QEL_eventdata_t *>(record);
  return 0;
}

} // namespace

int QEL_event_t::lock() {
  return QEL_OS::mutex_lock(&eventdata_->lock_);
}

int QEL_event_t::unlock() {
  return QEL_OS::mutex_unlock(&eventdata_->lock_);
}

int QEL_event_t::wake_one() {
  return QEL_OS::cond_signal(&eventdata_->condition_);
}

int QEL_OS::event_init(QEL_event_t *event, int type, QEL_condattr_t *attributes,
                       int manual_reset, int initial_state, const char *name,
                       void *, void *) {
  if (type == USYNC_PROCESS)
    return init_shared(event, manual_reset, initial_state, name);
  return init_private(event, attributes, manual_reset, initial_state);
}

int QEL_OS::event_destroy(QEL_event_t *event) {
  QEL_eventdata_t *data = event->eventdata_;
  if (data == nullptr) {
    errno = EINVAL;
    return -1;
  }

  // Openers leave the record and the file to the creator.
  if (data->type_ == USYNC_PROCESS && event->name_ == nullptr) {
    event->eventdata_ = nullptr;
    return munmap(data, record_size);
  }

  // Release whoever still waits and let them leave first: the native destroy
  // calls do not return while a thread sleeps on the record.
  if (event->lock() == 0) {
    data->manual_reset_ = 1;
    data->is_signaled_ = 1;
    cond_broadcast(&data->condition_);
    while (data->waiting_threads_ > 0) {
      event->unlock();
      thr_yield();
      event->lock();
    }
    event->unlock();
  }

  int mutex_rc;
  while ((mutex_rc = pthread_mutex_destroy(&data->lock_)) == EBUSY)
    thr_yield();

  data->manual_reset_ = 1;
  int cond_rc;
  while ((cond_rc = pthread_cond_destroy(&data->condition_)) == EBUSY) {
    // Release whoever still waits, then try again.
    data->is_signaled_ = 1;
    if (cond_broadcast(&data->condition_) != 0)
      return -1;
    thr_yield();
  }

  if (data->type_ == USYNC_PROCESS) {
    munmap(data, record_size);
    unlink(event->name_);
    free(event->name_);
    event->name_ = nullptr;
  } else {
    delete data;
  }
  event->eventdata_ = nullptr;

  return error_result(mutex_rc != 0 ? mutex_rc : cond_rc);
}

int QEL_OS::event_signal(QEL_event_t *event) {
  QEL_eventdata_t *data = event->eventdata_;
  if (event->lock() != 0)
    return -1;
  if (data->manual_reset_ == 1) {
    cond_broadcast(&data->condition_);
    data->is_signaled_ = 1;
  } else if (data->waiting_threads_ == 0) {
    data->is_signaled_ = 1;
  } else {
    event->wake_one();
  }
  data->auto_event_signaled_ = 1;
  return event->unlock();
}

int QEL_OS::event_pulse(QEL_event_t *event) {
  QEL_eventdata_t *data = event->eventdata_;
  if (event->lock() != 0)
    return -1;
  if (data->waiting_threads_ != 0) {
    if (data->manual_reset_ == 1) {
      cond_broadcast(&data->condition_);
      data->signal_count_ = data->waiting_threads_;
    } else {
      event->wake_one();
      data->auto_event_signaled_ = 1;
    }
  } else {
    // Nobody to release: the pulse only clears the event. An earlier
    // signal's hand-over mark must go too, or the next wait would pass
    // although the event is not set.
    data->auto_event_signaled_ = 0;
  }
  data->is_signaled_ = 0;
  return event->unlock();
}

int QEL_OS::event_reset(QEL_event_t *event) {
  QEL_eventdata_t *data = event->eventdata_;
  if (event->lock() != 0)
    return -1;
  data->is_signaled_ = 0;
  data->auto_event_signaled_ = 0;
  return event->unlock();
}

int QEL_OS::event_timedwait(QEL_event_t *event, QEL_Time_Value *timeout,
                            int use_absolute_time) {
  QEL_eventdata_t *data = event->eventdata_;

  QEL_Time_Value deadline;
  if (timeout != nullptr)
    deadline = use_absolute_time != 0 ? *timeout : timeout->to_absolute_time();

  int result = event->lock();
  if (result != 0)
    return result;

  if (data->is_signaled_ == 1) {
    if (data->manual_reset_ == 0) {
      data->is_signaled_ = 0;
      data->auto_event_signaled_ = 0;
    }
    return event->unlock();
  }

  ++data->waiting_threads_;
  for (;;) {
    if (data->is_signaled_ == 1)
      break;
    if (data->auto_event_signaled_ != 0) {
      data->auto_event_signaled_ = 0;
      break;
    }
    int rc = timeout != nullptr
                 ? cond_timedwait(&data->condition_, &data->lock_, &deadline)
                 : cond_wait(&data->condition_, &data->lock_);
    if (rc != 0) {
      // A signal that arrived as the time ran out was handed to this thread:
      // take it rather than lose it.
      if (data->is_signaled_ == 1 || data->auto_event_signaled_ != 0)
        break;
      result = -1;
      break;
    }
    if (data->signal_count_ > 0) {
      --data->signal_count_;
      break;
    }
  }
  data->auto_event_signaled_ = 0;
  --data->waiting_threads_;
  // The unlock must not hide why the wait failed.
  QEL_Errno_Guard keep_error;
  event->unlock();
  return result;
}

int QEL_OS::event_wait(QEL_event_t *event) {
  return event_timedwait(event, nullptr);
}
