/*
 * Computes a message's priority from its time relative to the deadline, which a subclass supplies
 * through convert_priority(). Late messages get dynamic values from 0 up to just below the offset
 * and pending ones start at the offset, so pending ranks above late. With a maximum of 1000 and an
 * offset of 500, a message 200 microseconds early gets 800, one 800 early is raised from 200 to
 * 500, one 30 late gets 30, and one 600 late is beyond late.
 */
#include "qel/Dynamic_Message_Strategy.h"

#include "qel/Message_Block.h"

namespace {

QEL_Time_Value microseconds(unsigned long usec) {
  return QEL_Time_Value(static_cast<int32_t>(usec / 1000000),
                        static_cast<int32_t>(usec % 1000000));
}

} // namespace

QEL_Dynamic_Message_Strategy::QEL_Dynamic_Message_Strategy(
    unsigned long static_bit_field_mask, unsigned long static_bit_field_shift,
    unsigned long dynamic_priority_max, unsigned long dynamic_priority_offset)
    : static_bit_field_mask_(static_bit_field_mask),
      static_bit_field_shift_(static_bit_field_shift),
      dynamic_priority_max_(dynamic_priority_max),
      dynamic_priority_offset_(dynamic_priority_offset),
      max_late_(microseconds(dynamic_priority_offset)),
      min_pending_(microseconds(dynamic_priority_offset)),
      pending_shift_(microseconds(dynamic_priority_max)) {
  // One microsecond below the offset, so that the highest late value cannot equal the lowest
  // pending one.
  max_late_ -= QEL_Time_Value(0, 1);
}

QEL_Dynamic_Message_Strategy::~QEL_Dynamic_Message_Strategy() = default;

QEL_Dynamic_Message_Strategy::Priority_Status
QEL_Dynamic_Message_Strategy::priority_status(QEL_Message_Block &mb,
                                              const QEL_Time_Value &now) {
  QEL_Time_Value priority(now);
  convert_priority(priority, mb);

  Priority_Status status;
  if (priority < QEL_Time_Value::zero) {
    status = STATUS_PENDING;
    priority += pending_shift_;
    if (priority < min_pending_)
      priority = min_pending_;
  } else if (priority > max_late_) {
    mb.priority(0);
    return STATUS_BEYOND_LATE;
  } else {
    status = STATUS_LATE;
  }

  const unsigned long dynamic =
      static_cast<unsigned long>(priority.usec()) +
      1000000UL * static_cast<unsigned long>(priority.sec());
  // Only the masked static bits survive from the old priority, so a repeated call replaces the
  // earlier dynamic part.
  mb.priority((mb.priority() & static_bit_field_mask_) |
              (dynamic << static_bit_field_shift_));
  return status;
}

QEL_Deadline_Message_Strategy::~QEL_Deadline_Message_Strategy() = default;

void QEL_Deadline_Message_Strategy::convert_priority(
    QEL_Time_Value &priority, const QEL_Message_Block &mb) {
  priority -= mb.msg_deadline_time();
}

QEL_Laxity_Message_Strategy::~QEL_Laxity_Message_Strategy() = default;

void QEL_Laxity_Message_Strategy::convert_priority(
    QEL_Time_Value &priority, const QEL_Message_Block &mb) {
  // With 300 microseconds left and 400 of work the result is 100, already late.
  priority += mb.msg_execution_time();
  priority -= mb.msg_deadline_time();
}
