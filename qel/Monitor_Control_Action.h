#ifndef QEL_MONITOR_CONTROL_ACTION_H
#define QEL_MONITOR_CONTROL_ACTION_H

// What an application does when a monitor point's constraint holds. The
// points store actions with their constraints; evaluating constraints and
// performing actions is the application's business.

#include "qel/Refcountable_T.h"
#include "qel/Thread_Mutex.h"

namespace QEL {
namespace Monitor_Control {

class Control_Action : public QEL_Refcountable_T<QEL_Thread_Mutex> {
public:
  // One reference, the creator's.
  Control_Action() : QEL_Refcountable_T<QEL_Thread_Mutex>(1) {}

  // The action itself; `command` is the application's.
  virtual void perform(const char *command = nullptr) = 0;

  void add_ref() { increment(); }
  // The action deletes itself when the count reaches 0; the new count.
  long remove_ref() {
    const long count = decrement();
    if (count == 0)
      delete this;
    return count;
  }

protected:
  // Only remove_ref deletes an action.
  ~Control_Action() override = default;
};

} // namespace Monitor_Control
} // namespace QEL

#endif
