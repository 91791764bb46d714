#ifndef QEL_MONITOR_ADMIN_H
#define QEL_MONITOR_ADMIN_H

// Registers monitor points and has a reactor call their update() at an
// interval. The admin keeps a reference on every point it updates and
// cancels its own timers when a point is removed and when it is destroyed;
// the reactor itself is left alone (others may be running it).

#include <vector>

#include "qel/Event_Handler.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "qel/Time_Value.h"

class QEL_Reactor;

namespace QEL {
namespace Monitor_Control {

class Monitor_Base;
class Monitor_Admin;
// The application's: only passed to the reactor as a timer's argument.
class Monitor_Query;

// The handler of every update timer: the timer's argument is the point.
class Monitor_Point_Auto_Updater : public QEL_Event_Handler {
public:
  explicit Monitor_Point_Auto_Updater(Monitor_Admin &admin) : admin_(admin) {}
  int handle_timeout(const QEL_Time_Value &current_time,
                     const void *arg) override;

private:
  Monitor_Admin &admin_;
};

class Monitor_Admin {
public:
  // Uses the process-wide reactor.
  Monitor_Admin();
  // Cancels the admin's timers, then releases every registered point.
  ~Monitor_Admin();

  Monitor_Admin(const Monitor_Admin &) = delete;
  Monitor_Admin &operator=(const Monitor_Admin &) = delete;

  // Registers the point (false, logged, when the registry refuses it);
  // unless `interval` is zero, its update() then runs every interval.
  bool monitor_point(Monitor_Base *monitor_point,
                     const QEL_Time_Value &interval);
  // The registered point with a new reference, or null.
  Monitor_Base *monitor_point(const char *name);

  // Has `handler` called every interval with `query` as argument: the
  // timer's id, or -1. The admin cancels it when destroyed.
  long auto_query(QEL_Event_Handler *handler, Monitor_Query *query,
                  const QEL_Time_Value &interval);

  // Stops the point's update timer: true when it had one.
  bool stop_auto_update(Monitor_Base *point);

  // Another reactor for the timers scheduled from now on.
  void reactor(QEL_Reactor *new_reactor);
  QEL_Reactor *reactor() const;

private:
  friend class Monitor_Point_Auto_Updater;

  struct Timer {
    long id;
    // Null for a query timer; else a point the admin holds a reference on.
    Monitor_Base *point;
    QEL_Reactor *reactor;
  };

  // Runs update() of a point whose timer is still the admin's and that is
  // still registered; stops the timer of one that was removed.
  void update(Monitor_Base *point);
  void schedule(QEL_Event_Handler *handler, Monitor_Base *point,
                const void *arg, const QEL_Time_Value &interval, long &id);

  Monitor_Point_Auto_Updater auto_updater_;
  mutable QEL_Thread_Mutex lock_;
  QEL_Reactor *reactor_ QEL_GUARDED_BY(lock_);
  bool default_reactor_ QEL_GUARDED_BY(lock_) = true;
  std::vector<Timer> timers_ QEL_GUARDED_BY(lock_);
};

} // namespace Monitor_Control
} // namespace QEL

#endif
