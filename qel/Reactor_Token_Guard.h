#ifndef QEL_REACTOR_TOKEN_GUARD_H
#define QEL_REACTOR_TOKEN_GUARD_H

// Holds a reactor's token for one pass of a leader/follower event loop, or
// for the work after an upcall, and gives it back on every path. The
// thread-pool and epoll reactors share it.

#include "qel/Reactor_Token_T.h"
#include "qel/Thread_Annotations.h"
#include "qel/Token.h"

class QEL_Time_Value;

class QEL_Reactor_Token_Guard {
public:
  typedef QEL_Reactor_Token_T<QEL_Token> Token;

  explicit QEL_Reactor_Token_Guard(Token &token) : token_(token) {}
  ~QEL_Reactor_Token_Guard() { release_token(); }

  QEL_Reactor_Token_Guard(const QEL_Reactor_Token_Guard &) = delete;
  QEL_Reactor_Token_Guard &operator=(const QEL_Reactor_Token_Guard &) = delete;

  // The guard tracks what it holds at run time (owner_), which the lock
  // analysis cannot follow: these are exempt from it.

  // Queues as a follower (a reader) without waking the holder; `max_wait`
  // is relative, null for no limit. The token's result once held, 0 after
  // a time-out (the token is then not held), -1 on error.
  int acquire_read_token(QEL_Time_Value *max_wait = nullptr)
      QEL_NO_THREAD_SAFETY_ANALYSIS;
  // As above, with `now` the caller's reading of the system clock, so that
  // the deadline costs no reading of its own.
  int acquire_read_token(QEL_Time_Value *max_wait, const QEL_Time_Value &now)
      QEL_NO_THREAD_SAFETY_ANALYSIS;
  // As above, as a writer, waking the holder so that it yields the token.
  int acquire_token(QEL_Time_Value *max_wait = nullptr)
      QEL_NO_THREAD_SAFETY_ANALYSIS;
  // The epoll reactor's names for the two.
  int acquire_quietly(QEL_Time_Value *max_wait = nullptr) {
    return acquire_read_token(max_wait);
  }
  int acquire(QEL_Time_Value *max_wait = nullptr) {
    return acquire_token(max_wait);
  }
  // Gives the token back if this guard holds it.
  void release_token() QEL_NO_THREAD_SAFETY_ANALYSIS;
  // Leaves the token held by the calling thread, which gives it back
  // itself: the guard no longer does.
  void keep_token() { owner_ = false; }
  bool is_owner() const { return owner_; }

private:
  // The sleep hook of followers: they must not wake the holder.
  static void no_op_sleep_hook(void *);
  // Turns a token acquisition result into the guard's result.
  int took(int result);

  Token &token_;
  bool owner_ = false;
};

#endif
