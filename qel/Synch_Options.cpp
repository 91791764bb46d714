/*
 * Defines the shared option constants and the setter the public constructor also goes through, so
 * both derive USE_TIMEOUT alike.
 */
#include "qel/Synch_Options.h"

const QEL_Synch_Options QEL_Synch_Options::defaults(Raw(), 0);
const QEL_Synch_Options QEL_Synch_Options::synch(Raw(), 0);
const QEL_Synch_Options
    QEL_Synch_Options::asynch(Raw(), QEL_Synch_Options::USE_REACTOR);

QEL_Synch_Options::QEL_Synch_Options(unsigned long options,
                                     const QEL_Time_Value &timeout,
                                     const void *arg) {
  set(options, timeout, arg);
}

void QEL_Synch_Options::set(unsigned long options,
                            const QEL_Time_Value &timeout, const void *arg) {
  options_ = options;
  timeout_ = timeout;
  // A zero time-out does not clear a USE_TIMEOUT passed in options: time_value() then points at
  // zero, not null.
  if (timeout_ != QEL_Time_Value::zero)
    options_ |= USE_TIMEOUT;
  arg_ = arg;
}
