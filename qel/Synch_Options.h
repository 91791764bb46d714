#ifndef QEL_SYNCH_OPTIONS_H
#define QEL_SYNCH_OPTIONS_H

#include "qel/Time_Value.h"

// Options of connect-like operations: whether to complete through the
// reactor, a time-out and whether it applies, and an argument handed back
// to the caller on completion.
class QEL_Synch_Options {
public:
  enum {
    // Complete asynchronously through the reactor.
    USE_REACTOR = 01,
    // The time-out applies.
    USE_TIMEOUT = 02
  };

  // No option, zero time-out, null argument.
  static const QEL_Synch_Options defaults;
  static const QEL_Synch_Options synch;
  // USE_REACTOR, zero time-out, null argument.
  static const QEL_Synch_Options asynch;

  explicit QEL_Synch_Options(
      unsigned long options = 0,
      const QEL_Time_Value &timeout = QEL_Time_Value::zero,
      const void *arg = nullptr);

  // Stores the options and the argument; a non-zero time-out also turns on
  // USE_TIMEOUT.
  void set(unsigned long options = 0,
           const QEL_Time_Value &timeout = QEL_Time_Value::zero,
           const void *arg = nullptr);

  // True when any bit of option is set.
  bool operator[](unsigned long option) const {
    return (options_ & option) != 0;
  }
  // Adds the bits of option; never clears any.
  QEL_Synch_Options &operator=(unsigned long option) {
    options_ |= option;
    return *this;
  }
  QEL_Synch_Options(const QEL_Synch_Options &) = default;
  QEL_Synch_Options &operator=(const QEL_Synch_Options &) = default;

  const QEL_Time_Value &timeout() const { return timeout_; }
  // Replaces the time-out; the options are left as they are.
  void timeout(const QEL_Time_Value &tv) { timeout_ = tv; }

  // The time-out as connect-like operations take it: null (no limit)
  // unless USE_TIMEOUT is set.
  const QEL_Time_Value *time_value() const {
    return (options_ & USE_TIMEOUT) ? &timeout_ : nullptr;
  }

  const void *arg() const { return arg_; }
  void arg(const void *a) { arg_ = a; }

private:
  // Constant initialisation of the class constants, so that they are ready
  // for other static objects.
  struct Raw {};
  constexpr QEL_Synch_Options(Raw, unsigned long options)
      : options_(options), timeout_(), arg_(nullptr) {}

  unsigned long options_;
  QEL_Time_Value timeout_;
  const void *arg_;
};

#endif
