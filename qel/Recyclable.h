#ifndef QEL_RECYCLABLE_H
#define QEL_RECYCLABLE_H

// How a connection kept in a cache may be reused or removed.
enum QEL_Recyclable_State {
  QEL_RECYCLABLE_IDLE_AND_PURGABLE,
  QEL_RECYCLABLE_IDLE_BUT_NOT_PURGABLE,
  QEL_RECYCLABLE_PURGABLE_BUT_NOT_IDLE,
  QEL_RECYCLABLE_NOT_IDLE_AND_NOT_PURGABLE,
  QEL_RECYCLABLE_CLOSED,
  QEL_RECYCLABLE_UNKNOWN
};

// The part of a cached connection that records its recycling state.
class QEL_Recyclable {
public:
  virtual ~QEL_Recyclable();

  QEL_Recyclable_State recycle_state() const { return recycle_state_; }
  void recycle_state(QEL_Recyclable_State new_state) {
    recycle_state_ = new_state;
  }

protected:
  explicit QEL_Recyclable(QEL_Recyclable_State initial_state)
      : recycle_state_(initial_state) {}

  QEL_Recyclable_State recycle_state_;
};

#endif
