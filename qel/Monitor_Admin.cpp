/*
 * Runs periodic updates of registered monitor points from reactor timers. Scheduling records each
 * timer with its reactor in a list under the lock; an expiry comes back through the auto updater
 * to update(), which checks the list and then the registry before it runs the point. Stopping
 * takes the entry out under the lock, then cancels the timer and drops its reference outside it.
 */
#include "qel/Monitor_Admin.h"

#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/Monitor_Base.h"
#include "qel/Monitor_Point_Registry.h"
#include "qel/Reactor.h"

namespace QEL {
namespace Monitor_Control {

namespace {
typedef QEL_Guard<QEL_Thread_Mutex> Guard;

bool is_zero(const QEL_Time_Value &t) {
  return t.sec() == 0 && t.usec() == 0;
}
} // namespace

int Monitor_Point_Auto_Updater::handle_timeout(const QEL_Time_Value &,
                                               const void *arg) {
  admin_.update(static_cast<Monitor_Base *>(const_cast<void *>(arg)));
  return 0;
}

Monitor_Admin::Monitor_Admin()
    : auto_updater_(*this), reactor_(QEL_Reactor::instance()) {}

Monitor_Admin::~Monitor_Admin() {
  std::vector<Timer> timers;
  {
    Guard guard(lock_);
    timers.swap(timers_);
  }
  for (const Timer &timer : timers) {
    // The entry's own reactor issued this id; reactor() may have switched reactor_ since.
    timer.reactor->cancel_timer(timer.id);
    if (timer.point != nullptr)
      timer.point->remove_ref();
  }
  if (Monitor_Point_Registry *registry = Monitor_Point_Registry::instance())
    registry->cleanup();
}

void Monitor_Admin::schedule(QEL_Event_Handler *handler, Monitor_Base *point,
                             const void *arg, const QEL_Time_Value &interval,
                             long &id) {
  // Held until the entry is in the list: with a zero delay the first expiry may come at once in
  // another thread, and update() ignores a point it cannot find there.
  Guard guard(lock_);
  id = -1;
  if (!guard.locked() || reactor_ == nullptr)
    return;
  id = reactor_->schedule_timer(handler, arg, QEL_Time_Value::zero, interval);
  if (id == -1)
    return;
  // A timer that cannot be recorded could not be found and cancelled later, so it is taken back
  // and the caller sees -1.
  try {
    timers_.push_back(Timer{id, point, reactor_});
  } catch (...) {
    reactor_->cancel_timer(id);
    id = -1;
  }
}

bool Monitor_Admin::monitor_point(Monitor_Base *point,
                                  const QEL_Time_Value &interval) {
  Monitor_Point_Registry *registry = Monitor_Point_Registry::instance();
  if (registry == nullptr || !registry->add(point)) {
    QELIB_LOG(LM_ERROR, "registration of %s failed\n",
              point != nullptr ? point->name() : "(null)");
    return false;
  }
  if (!is_zero(interval)) {
    // The timer's own reference: the point outlives its timer.
    point->add_ref();
    long id = -1;
    schedule(&auto_updater_, point, point, interval, id);
    if (id == -1)
      point->remove_ref();
  }
  return true;
}

Monitor_Base *Monitor_Admin::monitor_point(const char *name) {
  Monitor_Point_Registry *registry = Monitor_Point_Registry::instance();
  if (registry == nullptr || name == nullptr)
    return nullptr;
  return registry->get(QEL_String_Base<char>(name));
}

long Monitor_Admin::auto_query(QEL_Event_Handler *handler, Monitor_Query *query,
                               const QEL_Time_Value &interval) {
  long id = -1;
  schedule(handler, nullptr, query, interval, id);
  return id;
}

bool Monitor_Admin::stop_auto_update(Monitor_Base *point) {
  Timer stopped{-1, nullptr, nullptr};
  {
    Guard guard(lock_);
    if (!guard.locked())
      return false;
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->point == point) {
        // Erasing under the lock lets one caller win the entry, so its reference is dropped once.
        stopped = *it;
        timers_.erase(it);
        break;
      }
  }
  if (stopped.point == nullptr)
    return false;
  stopped.reactor->cancel_timer(stopped.id);
  stopped.point->remove_ref();
  return true;
}

void Monitor_Admin::update(Monitor_Base *point) {
  {
    Guard guard(lock_);
    if (!guard.locked())
      return;
    // The pointer is only compared until an entry shows that the admin still holds a reference.
    bool ours = false;
    for (const Timer &timer : timers_)
      ours = ours || timer.point == point;
    // A timer stopped while its expiry was on its way.
    if (!ours)
      return;
    // Taken while the entry's reference still counts; stop_auto_update() may drop that one during
    // the calls below.
    point->add_ref();
  }
  Monitor_Point_Registry *registry = Monitor_Point_Registry::instance();
  Monitor_Base *registered =
      registry != nullptr ? registry->get(QEL_String_Base<char>(point->name()))
                          : nullptr;
  // Compared by address: a different point registered under the same name also ends this timer.
  if (registered == point)
    point->update();
  else
    stop_auto_update(point);
  if (registered != nullptr)
    registered->remove_ref();
  point->remove_ref();
}

void Monitor_Admin::reactor(QEL_Reactor *new_reactor) {
  Guard guard(lock_);
  reactor_ = new_reactor;
  default_reactor_ = false;
}

QEL_Reactor *Monitor_Admin::reactor() const {
  Guard guard(lock_);
  return reactor_;
}

} // namespace Monitor_Control
} // namespace QEL
