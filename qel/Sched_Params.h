#ifndef QEL_SCHED_PARAMS_H
#define QEL_SCHED_PARAMS_H

#include "qel/Time_Value.h"

// Scheduling policies (the system's own values).
enum : int { QEL_SCHED_OTHER = 0, QEL_SCHED_FIFO = 1, QEL_SCHED_RR = 2 };
// Scopes of a scheduling request; QEL_OS::sched_params refuses the
// light-weight-process one.
enum : int { QEL_SCOPE_PROCESS = 0, QEL_SCOPE_LWP = 1, QEL_SCOPE_THREAD = 2 };

// A scheduling request for QEL_OS::sched_params, and questions about the
// priority range of a policy.
class QEL_Sched_Params {
public:
  typedef int Policy;
  typedef int Priority;

  QEL_Sched_Params(Policy policy, Priority priority,
                   int scope = QEL_SCOPE_THREAD,
                   const QEL_Time_Value &quantum = QEL_Time_Value::zero)
      : policy_(policy), priority_(priority), scope_(scope), quantum_(quantum) {
  }

  Policy policy() const { return policy_; }
  void policy(Policy p) { policy_ = p; }
  Priority priority() const { return priority_; }
  void priority(Priority p) { priority_ = p; }
  int scope() const { return scope_; }
  void scope(int s) { scope_ = s; }
  const QEL_Time_Value &quantum() const { return quantum_; }
  void quantum(const QEL_Time_Value &q) { quantum_ = q; }

  // Range of the first-in first-out policy for QEL_SCHED_FIFO, of
  // round-robin for QEL_SCHED_RR, of the default policy otherwise. The
  // scope is accepted for symmetry and not used.
  static int priority_min(Policy policy, int scope = QEL_SCOPE_THREAD);
  static int priority_max(Policy policy, int scope = QEL_SCOPE_THREAD);
  // One step up (down), never past the end of the policy's range.
  static int next_priority(Policy policy, Priority priority,
                           int scope = QEL_SCOPE_THREAD);
  static int previous_priority(Policy policy, Priority priority,
                               int scope = QEL_SCOPE_THREAD);

private:
  Policy policy_;
  Priority priority_;
  int scope_;
  QEL_Time_Value quantum_;
};

#endif
