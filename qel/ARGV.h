#ifndef QEL_ARGV_H
#define QEL_ARGV_H

#include "qel/Unbounded_Queue.h"

// One argument queued for joining: the caller's text (not copied, so it
// must outlive the joining) and whether to put it in double quotes.
template <class CHAR> class QEL_ARGV_Queue_Entry_T {
public:
  QEL_ARGV_Queue_Entry_T() = default;
  QEL_ARGV_Queue_Entry_T(const CHAR *arg, bool quote_arg)
      : arg_(arg), quote_arg_(quote_arg) {}

  const CHAR *arg_ = nullptr;
  bool quote_arg_ = false;
};

// An argument vector and its command line. Made from a command line, which
// it splits at once; or made empty (iterative) and filled argument by
// argument, in which case the line and the vector are built when first
// asked for.
template <class CHAR> class QEL_ARGV_T {
public:
  // Splits a copy of `buf` (null is an empty line). A failure is logged,
  // and leaves argc() 0 and argv() null.
  explicit QEL_ARGV_T(const CHAR buf[], bool substitute_env_args = true);
  // Iterative: empty until add() is called.
  explicit QEL_ARGV_T(bool substitute_env_args = true);
  ~QEL_ARGV_T();

  QEL_ARGV_T(const QEL_ARGV_T &) = delete;
  QEL_ARGV_T &operator=(const QEL_ARGV_T &) = delete;

  // Queues `next_arg` (not copied) and discards the line and vector built
  // so far. 0; -1 with EINVAL when not iterative or for a null argument,
  // or with ENOMEM.
  int add(const CHAR *next_arg, bool quote_arg = false);

  // The vector: `argc()` strings and a null; null when it cannot be built
  // (ENOMEM, or nothing added in iterative mode).
  CHAR **argv();
  // The number of arguments: the added ones until the vector is built,
  // then the ones the line split into.
  int argc() const { return argc_; }
  // The command line; null when it cannot be built.
  const CHAR *buf();

private:
  // Joins the queued arguments into buf_: 0, or -1 with EINVAL (nothing
  // queued) or ENOMEM.
  int create_buf_from_queue();
  void free_argv();

  bool substitute_env_args_;
  bool iterative_;
  int argc_ = 0;
  CHAR **argv_ = nullptr;
  CHAR *buf_ = nullptr;
  // Characters of the queued arguments.
  size_t length_ = 0;
  QEL_Unbounded_Queue<QEL_ARGV_Queue_Entry_T<CHAR>> queue_;
};

extern template class QEL_ARGV_T<char>;

typedef QEL_ARGV_Queue_Entry_T<char> QEL_ARGV_Queue_Entry;
typedef QEL_ARGV_T<char> QEL_ARGV;

#endif
