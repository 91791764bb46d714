#ifndef QEL_DYNAMIC_MESSAGE_STRATEGY_H
#define QEL_DYNAMIC_MESSAGE_STRATEGY_H

// Time-dependent message priorities: a strategy turns how close a message
// is to its deadline into the upper bits of its priority, keeping the
// static bits below the shift.

#include "qel/Time_Value.h"

class QEL_Message_Block;

class QEL_Dynamic_Message_Strategy {
public:
  enum Priority_Status {
    STATUS_PENDING = 0x01,
    STATUS_LATE = 0x02,
    STATUS_BEYOND_LATE = 0x04
  };

  QEL_Dynamic_Message_Strategy(unsigned long static_bit_field_mask,
                               unsigned long static_bit_field_shift,
                               unsigned long dynamic_priority_max,
                               unsigned long dynamic_priority_offset);
  virtual ~QEL_Dynamic_Message_Strategy();

  QEL_Dynamic_Message_Strategy(const QEL_Dynamic_Message_Strategy &) = delete;
  QEL_Dynamic_Message_Strategy &
  operator=(const QEL_Dynamic_Message_Strategy &) = delete;

  // Sets the block's priority for the time `now` and says where the
  // message stands; a message beyond late gets priority 0.
  Priority_Status priority_status(QEL_Message_Block &mb,
                                  const QEL_Time_Value &now);

  unsigned long static_bit_field_mask() const { return static_bit_field_mask_; }
  unsigned long static_bit_field_shift() const {
    return static_bit_field_shift_;
  }
  unsigned long dynamic_priority_max() const { return dynamic_priority_max_; }
  unsigned long dynamic_priority_offset() const {
    return dynamic_priority_offset_;
  }

  virtual void dump() const {}

protected:
  // Turns `priority` (holding the current time) into the message's time
  // relative to its deadline: negative while it is pending.
  virtual void convert_priority(QEL_Time_Value &priority,
                                const QEL_Message_Block &mb) = 0;

private:
  unsigned long static_bit_field_mask_;
  unsigned long static_bit_field_shift_;
  unsigned long dynamic_priority_max_;
  unsigned long dynamic_priority_offset_;
  QEL_Time_Value max_late_;
  QEL_Time_Value min_pending_;
  QEL_Time_Value pending_shift_;
};

// Time to the deadline.
class QEL_Deadline_Message_Strategy : public QEL_Dynamic_Message_Strategy {
public:
  using QEL_Dynamic_Message_Strategy::QEL_Dynamic_Message_Strategy;
  ~QEL_Deadline_Message_Strategy() override;

protected:
  void convert_priority(QEL_Time_Value &priority,
                        const QEL_Message_Block &mb) override;
};

// Time to the deadline less the execution time still needed.
class QEL_Laxity_Message_Strategy : public QEL_Dynamic_Message_Strategy {
public:
  using QEL_Dynamic_Message_Strategy::QEL_Dynamic_Message_Strategy;
  ~QEL_Laxity_Message_Strategy() override;

protected:
  void convert_priority(QEL_Time_Value &priority,
                        const QEL_Message_Block &mb) override;
};

#endif
