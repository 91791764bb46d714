#ifndef ZOT_TRANSPORT_QUEUEING_STRATEGY_H
#define ZOT_TRANSPORT_QUEUEING_STRATEGY_H

// Whether a oneway may be written at once, and when queued oneways must
// be flushed: chosen per stub from its synchronisation scope.

#include <cstddef>

class QEL_Time_Value;
class ZOT_Stub;

namespace ZOT {

class Transport_Queueing_Strategy {
public:
  virtual ~Transport_Queueing_Strategy() = default;

  // Whether a oneway must be queued instead of written at once.
  virtual bool must_queue(bool queue_empty) const = 0;

  // Given the queue's size: whether the constraints are reached (the
  // caller then schedules output), whether the caller must flush, and
  // whether a flush timer is to be set for `new_deadline` (absolute).
  virtual bool buffering_constraints_reached(
      ZOT_Stub *stub, size_t message_count, size_t total_bytes,
      bool &must_flush, const QEL_Time_Value &current_deadline, bool &set_timer,
      QEL_Time_Value &new_deadline) const = 0;
};

// Every oneway is written at once and flushed.
class Flush_Transport_Queueing_Strategy : public Transport_Queueing_Strategy {
public:
  bool must_queue(bool) const override { return false; }
  bool buffering_constraints_reached(ZOT_Stub *, size_t, size_t,
                                     bool &must_flush, const QEL_Time_Value &,
                                     bool &set_timer,
                                     QEL_Time_Value &) const override {
    set_timer = false;
    must_flush = true;
    return true;
  }
};

} // namespace ZOT

#endif // ZOT_TRANSPORT_QUEUEING_STRATEGY_H
