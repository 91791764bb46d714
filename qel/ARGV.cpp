/*
 * Converts between a command line and an argument vector, with buf_ and argv_ as caches of the two
 * forms. Given a line, the constructor copies and splits it. In iterative mode add() queues
 * arguments and empties both caches; buf() joins the queue into a line, and argv() splits that
 * line, joining first if needed. The vector thus comes from the joined text: an unquoted argument
 * with a blank in it can become two.
 */
#include "qel/ARGV.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "qel/Log_Macros.h"
#include "qel/OS_NS_unistd.h"

namespace {

// Whether quoting puts a backslash before the character at `p` of `arg`:
// a double quote not already escaped.
template <class CHAR> bool needs_escape(const CHAR *arg, const CHAR *p) {
  // The test for the first character comes before p[-1], which would otherwise read ahead of the
  // string.
  return *p == '"' && (p == arg || p[-1] != '\\');
}

template <class CHAR> size_t quote_escapes(const CHAR *arg) {
  size_t escapes = 0;
  for (const CHAR *p = arg; *p != 0; ++p)
    escapes += needs_escape(arg, p);
  return escapes;
}

} // namespace

template <class CHAR>
QEL_ARGV_T<CHAR>::QEL_ARGV_T(const CHAR buf[], bool substitute_env_args)
    : substitute_env_args_(substitute_env_args), iterative_(false) {
  static const CHAR empty[] = {0};
  const CHAR *text = buf != nullptr ? buf : empty;
  const size_t len = std::char_traits<CHAR>::length(text);
  buf_ = new (std::nothrow) CHAR[len + 1];
  if (buf_ == nullptr) {
    errno = ENOMEM;
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_ARGV_T::QEL_ARGV_T");
    return;
  }
  std::char_traits<CHAR>::copy(buf_, text, len + 1);
  if (QEL_OS::string_to_argv(buf_, argc_, argv_, substitute_env_args_) == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "string_to_argv");
}

template <class CHAR>
QEL_ARGV_T<CHAR>::QEL_ARGV_T(bool substitute_env_args)
    : substitute_env_args_(substitute_env_args), iterative_(true) {}

template <class CHAR> QEL_ARGV_T<CHAR>::~QEL_ARGV_T() {
  free_argv();
  delete[] buf_;
}

template <class CHAR> void QEL_ARGV_T<CHAR>::free_argv() {
  if (argv_ == nullptr)
    return;
  // The strings are released with free and the array with delete[], so whatever fills argv_ must
  // allocate them to match.
  for (CHAR **arg = argv_; *arg != nullptr; ++arg)
    std::free(*arg);
  delete[] argv_;
  argv_ = nullptr;
}

template <class CHAR>
int QEL_ARGV_T<CHAR>::add(const CHAR *next_arg, bool quote_arg) {
  if (!iterative_ || next_arg == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Queued before anything is discarded: if this fails, the line and vector already built stay
  // valid.
  if (queue_.enqueue_tail(QEL_ARGV_Queue_Entry_T<CHAR>(next_arg, quote_arg)) ==
      -1) {
    QELIB_LOG(LM_ERROR, "Can't add more to ARGV queue\n");
    return -1;
  }
  length_ += std::char_traits<CHAR>::length(next_arg);
  // Counted afresh: a vector built earlier may have split the line into
  // another number of arguments.
  argc_ = static_cast<int>(queue_.size());
  free_argv();
  delete[] buf_;
  buf_ = nullptr;
  return 0;
}

template <class CHAR> int QEL_ARGV_T<CHAR>::create_buf_from_queue() {
  if (queue_.is_empty()) {
    errno = EINVAL;
    return -1;
  }
  // A blank after every argument but the last, which has the terminator
  // instead; a quoted one also needs its quotes and escapes.
  size_t size = length_ + queue_.size();
  // Quoted `a b` and plain `c` have 4 characters; 2 for a blank and the terminator and 2 for the
  // quotes make 8, which `"a b" c` and its terminator fill exactly.
  for (const QEL_ARGV_Queue_Entry_T<CHAR> &entry : queue_) {
    if (entry.quote_arg_)
      size += 2 + quote_escapes(entry.arg_);
  }
  CHAR *line = new (std::nothrow) CHAR[size];
  if (line == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  CHAR *out = line;
  bool first = true;
  for (const QEL_ARGV_Queue_Entry_T<CHAR> &entry : queue_) {
    if (!first)
      *out++ = ' ';
    first = false;
    if (entry.quote_arg_)
      *out++ = '"';
    for (const CHAR *p = entry.arg_; *p != 0; ++p) {
      if (entry.quote_arg_ && needs_escape(entry.arg_, p))
        *out++ = '\\';
      *out++ = *p;
    }
    if (entry.quote_arg_)
      *out++ = '"';
  }
  *out = 0;
  delete[] buf_;
  buf_ = line;
  return 0;
}

template <class CHAR> CHAR **QEL_ARGV_T<CHAR>::argv() {
  if (argv_ != nullptr)
    return argv_;
  if (iterative_ && buf_ == nullptr && create_buf_from_queue() == -1)
    return nullptr;
  if (buf_ == nullptr)
    return nullptr;
  if (QEL_OS::string_to_argv(buf_, argc_, argv_, substitute_env_args_) == -1) {
    // The split may have altered the count before it failed, so it goes back to the number of
    // added arguments.
    if (iterative_)
      argc_ = static_cast<int>(queue_.size());
    return nullptr;
  }
  return argv_;
}

template <class CHAR> const CHAR *QEL_ARGV_T<CHAR>::buf() {
  // A failed join leaves buf_ null, so the next call tries again.
  if (iterative_ && buf_ == nullptr)
    create_buf_from_queue();
  return buf_;
}

template class QEL_ARGV_T<char>;
