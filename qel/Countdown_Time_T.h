#ifndef QEL_COUNTDOWN_TIME_T_H
#define QEL_COUNTDOWN_TIME_T_H

#include "qel/Time_Policy.h"
#include "qel/Time_Value.h"

// Keeps a caller's relative time-out up to date across several waits: on
// stop (and on destruction) the time spent since start is taken off the
// caller's value, which never goes below zero. A null pointer means no
// time-out and makes every operation a no-op.
template <class TIME_POLICY = QEL_System_Time_Policy>
class QEL_Countdown_Time_T {
public:
  explicit QEL_Countdown_Time_T(QEL_Time_Value *max_wait_time,
                                const TIME_POLICY &time_policy = TIME_POLICY())
      : max_wait_time_(max_wait_time), time_policy_(time_policy) {
    start();
  }

  // Starts at `now`, a reading of this countdown's clock the caller made.
  QEL_Countdown_Time_T(QEL_Time_Value *max_wait_time, const QEL_Time_Value &now,
                       const TIME_POLICY &time_policy = TIME_POLICY())
      : max_wait_time_(max_wait_time), time_policy_(time_policy) {
    start(now);
  }

  ~QEL_Countdown_Time_T() { stop(); }

  QEL_Countdown_Time_T(const QEL_Countdown_Time_T &) = delete;
  QEL_Countdown_Time_T &operator=(const QEL_Countdown_Time_T &) = delete;

  // Records the remaining time and the current time.
  void start() {
    if (max_wait_time_ != nullptr)
      start(time_policy_());
  }
  // The same at `now`, a reading of this countdown's clock that the caller
  // has just made (an event loop reads the clock once per pass).
  void start(const QEL_Time_Value &now) {
    if (max_wait_time_ != nullptr) {
      max_wait_value_ = *max_wait_time_;
      start_time_ = now;
      stopped_ = false;
    }
  }

  // Takes the time spent since start off the caller's value, once.
  void stop() {
    if (max_wait_time_ != nullptr && !stopped_)
      stop(time_policy_());
  }
  void stop(const QEL_Time_Value &now) {
    if (max_wait_time_ != nullptr && !stopped_) {
      const QEL_Time_Value elapsed = now - start_time_;
      // A clock that went backwards counts as the time being used up.
      if (elapsed >= QEL_Time_Value::zero && elapsed < max_wait_value_)
        *max_wait_time_ = max_wait_value_ - elapsed;
      else
        *max_wait_time_ = QEL_Time_Value::zero;
      stopped_ = true;
    }
  }

  // Accounts for the time spent so far and starts counting again, with one
  // reading of the clock for both.
  void update() {
    if (max_wait_time_ != nullptr)
      update(time_policy_());
  }
  void update(const QEL_Time_Value &now) {
    stop(now);
    start(now);
  }

  bool stopped() const { return stopped_; }

  const TIME_POLICY &time_policy() const { return time_policy_; }

private:
  QEL_Time_Value *max_wait_time_;
  QEL_Time_Value max_wait_value_;
  QEL_Time_Value start_time_;
  bool stopped_ = false;
  TIME_POLICY time_policy_;
};

typedef QEL_Countdown_Time_T<QEL_System_Time_Policy> QEL_Countdown_Time;

#endif
