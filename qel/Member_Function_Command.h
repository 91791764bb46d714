#ifndef QEL_MEMBER_FUNCTION_COMMAND_H
#define QEL_MEMBER_FUNCTION_COMMAND_H

#include "qel/Command_Base.h"

// Calls one argumentless member function of a receiver: how the timer
// queue gives a reactor's token back just before a timer upcall.
template <class RECEIVER>
class QEL_Member_Function_Command : public QEL_Command_Base {
public:
  typedef void (RECEIVER::*PTMF)();

  QEL_Member_Function_Command(RECEIVER &receiver, PTMF action)
      : receiver_(receiver), action_(action) {}

  int execute(void * = nullptr) override {
    (receiver_.*action_)();
    return 0;
  }

private:
  RECEIVER &receiver_;
  PTMF action_;
};

#endif
