#ifndef QEL_AT_THREAD_EXIT_H
#define QEL_AT_THREAD_EXIT_H

// Hooks that a managed thread runs when its record is terminated (the
// thread returns, exits or is cancelled): a stack per thread descriptor,
// most recent first.

#include "qel/Cleanup.h"

class QEL_Thread_Descriptor;

class QEL_At_Thread_Exit {
public:
  QEL_At_Thread_Exit();
  // A hook its owner destroys before the thread ended leaves its
  // descriptor's stack and runs now (once).
  virtual ~QEL_At_Thread_Exit();

  QEL_At_Thread_Exit(const QEL_At_Thread_Exit &) = delete;
  QEL_At_Thread_Exit &operator=(const QEL_At_Thread_Exit &) = delete;

  virtual void apply() = 0;

  bool was_applied() const { return was_applied_; }
  // Whether the hook belongs to whoever registered it (true) or to the
  // descriptor, which deletes it after use (false).
  bool is_owner() const { return is_owner_; }
  QEL_Thread_Descriptor *td() const { return td_; }

protected:
  // What the destructor does; a derived destructor calls it first, while
  // its apply() can still be reached.
  void do_apply();

private:
  friend class QEL_Thread_Descriptor;

  QEL_At_Thread_Exit *next_ = nullptr;
  QEL_Thread_Descriptor *td_ = nullptr;
  bool was_applied_ = false;
  bool is_owner_ = false;
};

// A hook that calls a function with an object and a parameter.
class QEL_At_Thread_Exit_Func : public QEL_At_Thread_Exit {
public:
  QEL_At_Thread_Exit_Func(void *object, QEL_CLEANUP_FUNC func,
                          void *param = nullptr);
  ~QEL_At_Thread_Exit_Func() override;

  void apply() override;

private:
  void *object_;
  QEL_CLEANUP_FUNC func_;
  void *param_;
};

#endif
