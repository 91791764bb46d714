#ifndef QEL_CONDITION_ATTRIBUTES_H
#define QEL_CONDITION_ATTRIBUTES_H

#include "qel/OS_NS_Thread.h"

// A native condition-attribute object that several conditions can be made
// from (a token keeps one for all its waiters).
class QEL_Condition_Attributes {
public:
  // type: USYNC_THREAD (process-private) or USYNC_PROCESS.
  explicit QEL_Condition_Attributes(int type = USYNC_THREAD);
  ~QEL_Condition_Attributes();

  QEL_Condition_Attributes(const QEL_Condition_Attributes &) = delete;
  QEL_Condition_Attributes &
  operator=(const QEL_Condition_Attributes &) = delete;

  // Creating a condition only reads the attributes, so a const holder may
  // hand them out.
  QEL_condattr_t &attributes() const { return attributes_; }

private:
  mutable QEL_condattr_t attributes_;
};

#endif
