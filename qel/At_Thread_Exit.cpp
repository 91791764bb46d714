#include "qel/At_Thread_Exit.h"

#include "qel/Thread_Descriptor.h"

QEL_At_Thread_Exit::QEL_At_Thread_Exit() = default;

QEL_At_Thread_Exit::~QEL_At_Thread_Exit() {
  do_apply();
}

void QEL_At_Thread_Exit::do_apply() {
  if (was_applied_ || !is_owner_ || td_ == nullptr)
    return;
  // This very hook, wherever it is on the stack: popping another one would
  // run the wrong hook and leave this one dangling there.
  td_->at_pop(this, true);
}

QEL_At_Thread_Exit_Func::QEL_At_Thread_Exit_Func(void *object,
                                                 QEL_CLEANUP_FUNC func,
                                                 void *param)
    : object_(object), func_(func), param_(param) {}

QEL_At_Thread_Exit_Func::~QEL_At_Thread_Exit_Func() {
  do_apply();
}

void QEL_At_Thread_Exit_Func::apply() {
  func_(object_, param_);
}
