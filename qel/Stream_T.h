#ifndef QEL_STREAM_T_H
#define QEL_STREAM_T_H

// A stream: a stack of modules between a head module and a tail module.
// Messages put at the head travel down the writer tasks; what comes back
// up the reader tasks waits at the head for get(). Wiring, kept after every
// reshaping: from the head, module next links reach the tail (whose next
// is null); each writer's next is the writer below (the tail writer's is
// null); each reader's next is the reader above (the head reader's is
// null). A reshaping step that fails leaves the stream as it was.

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <new>

#include "qel/Condition_Thread_Mutex.h"
#include "qel/Guard_T.h"
#include "qel/IO_Cntl_Msg.h"
#include "qel/Log_Macros.h"
#include "qel/Module_T.h"
#include "qel/QEL.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"

template <class SYNCH, class TIME_POLICY> class QEL_Stream_Iterator;

template <class SYNCH, class TIME_POLICY = QEL_System_Time_Policy>
class QEL_Stream {
public:
  typedef QEL_Module<SYNCH, TIME_POLICY> MODULE;
  typedef QEL_Task<SYNCH, TIME_POLICY> TASK;
  enum {
    DELETE_READER = QEL_Module_Base::DELETE_READER,
    DELETE_WRITER = QEL_Module_Base::DELETE_WRITER,
    DELETE_BOTH = QEL_Module_Base::DELETE_BOTH,
    DELETE_NONE = QEL_Module_Base::DELETE_NONE
  };

  // A missing head or tail module is made by the stream; a stream that
  // cannot be opened logs why and stays closed.
  explicit QEL_Stream(void *arg = nullptr, MODULE *head = nullptr,
                      MODULE *tail = nullptr)
      : final_close_(stream_lock_) {
    if (open(arg, head, tail) == -1)
      QELIB_LOG(LM_ERROR,
                "QEL_Stream<QEL_SYNCH_USE, TIME_POLICY>::open (%s, %s)\n",
                head != nullptr ? head->name() : "",
                tail != nullptr ? tail->name() : "");
  }

  // Closes the stream with DELETE_BOTH.
  virtual ~QEL_Stream() {
    QEL_Guard<QEL_Thread_Mutex> guard(stream_lock_);
    if (stream_head_ != nullptr)
      close_i(DELETE_BOTH);
  }

  QEL_Stream(const QEL_Stream &) = delete;
  QEL_Stream &operator=(const QEL_Stream &) = delete;

  // Installs the end modules (the stream's own when not given) and opens
  // their tasks. The stream owns both end modules, given or not: when one
  // cannot be made, every module and task made or given is deleted. -1 on
  // failure (ENOMEM), or when an end task's open() fails.
  virtual int open(void *arg, MODULE *head = nullptr, MODULE *tail = nullptr) {
    QEL_Guard<QEL_Thread_Mutex> guard(stream_lock_);
    if (!guard.locked())
      return -1;
    if (stream_head_ != nullptr) {
      errno = EINVAL;
      return -1;
    }
    if (head == nullptr)
      head =
          make_end<QEL_Stream_Head<SYNCH, TIME_POLICY>>("QEL_Stream_Head", arg);
    if (tail == nullptr)
      tail =
          make_end<QEL_Stream_Tail<SYNCH, TIME_POLICY>>("QEL_Stream_Tail", arg);
    if (!usable(head) || !usable(tail)) {
      delete head;
      delete tail;
      errno = ENOMEM;
      return -1;
    }

    stream_tail_ = tail;
    unwire(tail);
    int result = open_tasks(tail);
    stream_head_ = head;
    wire(head, tail);
    head->reader()->next(nullptr);
    if (open_tasks(head) == -1)
      result = -1;
    return result;
  }

  // Pops every module between the end modules with `flags` (DELETE_NONE
  // keeps them and their tasks), then closes and deletes the end modules.
  // -1 when a pop or an end module's close failed.
  virtual int close(int flags = DELETE_BOTH) {
    QEL_Guard<QEL_Thread_Mutex> guard(stream_lock_);
    if (!guard.locked())
      return -1;
    return close_i(flags);
  }

  // Puts the module right below the head and opens its reader, then its
  // writer.
  virtual int push(MODULE *mod) { return link_in(stream_head_, mod); }

  // Takes the module below the head out, closes it with `flags` and
  // deletes it unless `flags` is DELETE_NONE. -1 with only the end modules
  // left.
  virtual int pop(int flags = DELETE_BOTH) {
    if (stream_head_ == nullptr || stream_head_->next() == stream_tail_) {
      errno = EINVAL;
      return -1;
    }
    MODULE *top = stream_head_->next();
    wire(stream_head_, top->next());
    return dispose(top, flags);
  }

  // The module below the head; -1 when that is the tail.
  virtual int top(MODULE *&mod) {
    if (stream_head_ == nullptr)
      return -1;
    mod = stream_head_->next();
    return mod == stream_tail_ ? -1 : 0;
  }

  // Puts the module below the one named `prev_name` and opens its tasks;
  // -1 when no module has that name or it names the tail.
  virtual int insert(const char *prev_name, MODULE *mod) {
    MODULE *prev = find(prev_name);
    if (prev == nullptr || prev == stream_tail_) {
      errno = EINVAL;
      return -1;
    }
    return link_in(prev, mod);
  }

  // Puts `mod` in the place of the module named `replace_name` (it becomes
  // the head or the tail when it replaces one) and opens its tasks; unless
  // `flags` is DELETE_NONE the replaced module is closed with `flags` and
  // deleted, otherwise it comes back unlinked to its owner.
  virtual int replace(const char *replace_name, MODULE *mod,
                      int flags = DELETE_BOTH) {
    MODULE *prev = nullptr;
    MODULE *old = find(replace_name, &prev);
    if (old == nullptr || !usable(mod)) {
      errno = EINVAL;
      return -1;
    }
    MODULE *below = old->next();
    put_between(prev, mod, below);
    if (open_tasks(mod) == -1) {
      put_between(prev, old, below);
      unwire(mod);
      return -1;
    }
    if (flags != DELETE_NONE)
      return dispose(old, flags);
    unwire(old);
    return 0;
  }

  // Takes the named module out, closes it with `flags` and deletes it
  // unless `flags` is DELETE_NONE. The end modules are not removed: -1
  // (EINVAL). A name no module has logs a warning: -1.
  virtual int remove(const char *name, int flags = DELETE_BOTH) {
    MODULE *prev = nullptr;
    for (MODULE *mod = stream_head_; mod != nullptr;
         prev = mod, mod = mod->next()) {
      if (QEL::debug())
        QELIB_LOG(LM_DEBUG,
                  "QEL_Stream::remove - comparing existing module :%s: with "
                  ":%s:\n",
                  mod->name(), name);
      if (std::strcmp(mod->name(), name) != 0)
        continue;
      if (mod == stream_head_ || mod == stream_tail_) {
        errno = EINVAL;
        return -1;
      }
      wire(prev, mod->next());
      return dispose(mod, flags);
    }
    QELIB_LOG(LM_WARNING,
              "QEL_Stream::remove failed to find module with name %s to "
              "remove\n",
              name);
    return -1;
  }

  virtual MODULE *head() { return stream_head_; }
  virtual MODULE *tail() { return stream_tail_; }

  // The first module from the head with that name, or null.
  virtual MODULE *find(const char *name) { return find(name, nullptr); }

  // Connects the writer of the module above this stream's tail to the
  // reader of the module above the other stream's tail, and the other way
  // round.
  virtual int link(QEL_Stream &us) {
    QEL_Guard<QEL_Thread_Mutex> guard(stream_lock_);
    if (!guard.locked())
      return -1;
    linked_us_ = &us;
    us.linked_us_ = this;
    MODULE *my_above = above_tail();
    MODULE *other_above = us.above_tail();
    if (my_above == nullptr || other_above == nullptr)
      return -1;
    my_above->writer()->next(other_above->reader());
    other_above->writer()->next(my_above->reader());
    return 0;
  }

  // Undoes link(): -1 when not linked.
  virtual int unlink() {
    QEL_Guard<QEL_Thread_Mutex> guard(stream_lock_);
    if (!guard.locked())
      return -1;
    return unlink_i();
  }

  // The head writer's put(), and the head reader's queue.
  virtual int put(QEL_Message_Block *mb, QEL_Time_Value *timeout = nullptr) {
    if (stream_head_ == nullptr) {
      errno = EINVAL;
      return -1;
    }
    return stream_head_->writer()->put(mb, timeout);
  }
  virtual int get(QEL_Message_Block *&mb, QEL_Time_Value *timeout = nullptr) {
    if (stream_head_ == nullptr) {
      errno = EINVAL;
      return -1;
    }
    return stream_head_->reader()->get_from_queue(mb, timeout);
  }

  // Sends a control request down the stream and waits for the reply at
  // the head: the reply's result value (0 for a request the tail refused),
  // or -1 when the put or the get fails (ENOMEM when no message can be
  // made). The argument's first 32-bit word is the request's value.
  virtual int control(int cmd, void *arg) {
    QEL_Message_Block *request = make_control(static_cast<uint16_t>(cmd), arg);
    if (request == nullptr)
      return -1;
    // A put that fails leaves the message with the caller.
    if (put(request) == -1) {
      request->release();
      return -1;
    }
    QEL_Message_Block *reply = nullptr;
    if (get(reply) == -1)
      return -1;
    QEL_IO_Cntl_Msg record;
    const int result =
        QEL_IO_Cntl_Msg::read(*reply, record) ? record.rval() : -1;
    reply->release();
    return result;
  }

  // Waits until the stream is closed; the caller holds lock().
  virtual int wait() { return final_close_.wait(); }
  QEL_Thread_Mutex &lock() { return stream_lock_; }

  virtual void dump() const {}

private:
  friend class QEL_Stream_Iterator<SYNCH, TIME_POLICY>;

  static bool usable(const MODULE *mod) {
    return mod != nullptr && mod->reader() != nullptr &&
           mod->writer() != nullptr;
  }

  // An end module of the stream's own, owning both its tasks; null (and
  // nothing kept) when something cannot be made.
  template <class END_TASK>
  static MODULE *make_end(const char *name, void *arg) {
    END_TASK *writer = new (std::nothrow) END_TASK;
    END_TASK *reader = new (std::nothrow) END_TASK;
    MODULE *mod = nullptr;
    if (writer != nullptr && reader != nullptr)
      mod = new (std::nothrow) MODULE(name, writer, reader, arg, DELETE_BOTH);
    if (mod == nullptr) {
      delete writer;
      delete reader;
    }
    return mod;
  }

  // `upper` right above `lower`: module, writer and reader links.
  static void wire(MODULE *upper, MODULE *lower) {
    upper->next(lower);
    upper->writer()->next(lower->writer());
    lower->reader()->next(upper->reader());
  }
  // A module outside any stream links nowhere.
  static void unwire(MODULE *mod) {
    mod->next(nullptr);
    mod->writer()->next(nullptr);
    mod->reader()->next(nullptr);
  }
  // `mod` between `prev` (null: it becomes the head) and `below` (null: it
  // becomes the tail).
  void put_between(MODULE *prev, MODULE *mod, MODULE *below) {
    if (prev != nullptr) {
      wire(prev, mod);
    } else {
      stream_head_ = mod;
      mod->reader()->next(nullptr);
    }
    if (below != nullptr) {
      wire(mod, below);
    } else {
      stream_tail_ = mod;
      mod->next(nullptr);
      mod->writer()->next(nullptr);
    }
  }

  // The reader, then the writer, opened with the module's argument.
  static int open_tasks(MODULE *mod) {
    if (mod->reader()->open(mod->arg()) == -1 ||
        mod->writer()->open(mod->arg()) == -1)
      return -1;
    return 0;
  }

  // Links `mod` in below `prev` and opens it; undone when an open fails.
  int link_in(MODULE *prev, MODULE *mod) {
    if (prev == nullptr || !usable(mod)) {
      errno = EINVAL;
      return -1;
    }
    MODULE *below = prev->next();
    wire(prev, mod);
    wire(mod, below);
    if (open_tasks(mod) == -1) {
      wire(prev, below);
      unwire(mod);
      return -1;
    }
    return 0;
  }

  // A module taken out: closed with `flags`, deleted unless DELETE_NONE.
  static int dispose(MODULE *mod, int flags) {
    const int result = mod->close(flags);
    if (flags == DELETE_NONE)
      mod->next(nullptr);
    else
      delete mod;
    return result;
  }

  MODULE *find(const char *name, MODULE **prev) {
    if (name == nullptr)
      return nullptr;
    MODULE *before = nullptr;
    for (MODULE *mod = stream_head_; mod != nullptr;
         before = mod, mod = mod->next())
      if (std::strcmp(mod->name(), name) == 0) {
        if (prev != nullptr)
          *prev = before;
        return mod;
      }
    return nullptr;
  }

  // The module right above the tail (the head in a stream without modules
  // of its own); null for a closed stream.
  MODULE *above_tail() {
    if (stream_head_ == nullptr)
      return nullptr;
    MODULE *mod = stream_head_;
    while (mod->next() != stream_tail_)
      mod = mod->next();
    return mod;
  }

  int unlink_i() QEL_REQUIRES(stream_lock_) {
    if (linked_us_ == nullptr)
      return -1;
    if (MODULE *my_above = above_tail())
      my_above->writer()->next(stream_tail_->writer());
    if (MODULE *other_above = linked_us_->above_tail())
      other_above->writer()->next(linked_us_->stream_tail_->writer());
    linked_us_->linked_us_ = nullptr;
    linked_us_ = nullptr;
    return 0;
  }

  // Every queue of the stream refuses from now on, the end modules' first
  // (a module thread may be waiting to put into the head's full queue),
  // and every task thread has ended: nothing passes messages through the
  // links or the tasks that closing changes and deletes.
  void stop_threads() QEL_REQUIRES(stream_lock_) {
    for (MODULE *mod : {stream_head_, stream_tail_})
      deactivate_queues(mod);
    for (MODULE *mod = stream_head_->next(); mod != stream_tail_;
         mod = mod->next())
      deactivate_queues(mod);
    for (MODULE *mod = stream_head_; mod != nullptr; mod = mod->next()) {
      mod->reader()->wait();
      mod->writer()->wait();
    }
  }
  static void deactivate_queues(MODULE *mod) {
    for (TASK *task : {mod->reader(), mod->writer()})
      if (task->msg_queue() != nullptr)
        task->msg_queue()->deactivate();
  }

  int close_i(int flags) QEL_REQUIRES(stream_lock_) {
    if (stream_head_ == nullptr || stream_tail_ == nullptr)
      return 0;
    int result = 0;
    stop_threads();
    if (linked_us_ != nullptr)
      unlink_i();
    while (stream_head_->next() != stream_tail_)
      if (pop(flags) == -1)
        result = -1;
    // The end modules always go (what they own with them).
    if (stream_head_->close(flags) == -1)
      result = -1;
    if (stream_tail_->close(flags) == -1)
      result = -1;
    delete stream_head_;
    delete stream_tail_;
    stream_head_ = stream_tail_ = nullptr;
    final_close_.broadcast();
    return result;
  }

  // A control request: the record, followed by a block of the argument's
  // first 32-bit word (the caller's memory, or a zero of its own).
  static QEL_Message_Block *make_control(uint16_t cmd, void *arg) {
    const size_t word = sizeof(uint32_t);
    QEL_Message_Block *value = new (std::nothrow)
        QEL_Message_Block(word, QEL_Message_Block::MSG_CONTROL, nullptr,
                          static_cast<const char *>(arg));
    QEL_Message_Block *request = nullptr;
    if (value != nullptr && value->size() == word)
      request = new (std::nothrow) QEL_Message_Block(
          sizeof(QEL_IO_Cntl_Msg), QEL_Message_Block::MSG_CONTROL, value);
    if (request == nullptr || request->size() != sizeof(QEL_IO_Cntl_Msg)) {
      if (request != nullptr)
        request->release();
      else if (value != nullptr)
        value->release();
      errno = ENOMEM;
      return nullptr;
    }
    if (arg == nullptr)
      std::memset(value->wr_ptr(), 0, word);
    value->wr_ptr(word);
    const QEL_IO_Cntl_Msg record(cmd);
    request->copy(reinterpret_cast<const char *>(&record), sizeof record);
    return request;
  }

  MODULE *stream_head_ = nullptr;
  MODULE *stream_tail_ = nullptr;
  QEL_Stream *linked_us_ = nullptr;
  QEL_Thread_Mutex stream_lock_;
  QEL_Condition_Thread_Mutex final_close_;
};

// Visits a stream's modules from the head to the tail.
template <class SYNCH, class TIME_POLICY = QEL_System_Time_Policy>
class QEL_Stream_Iterator {
public:
  typedef QEL_Module<SYNCH, TIME_POLICY> MODULE;

  explicit QEL_Stream_Iterator(const QEL_Stream<SYNCH, TIME_POLICY> &stream)
      : next_(stream.stream_head_) {}

  // The current module: 1, or 0 (and null) once past the tail.
  int next(const MODULE *&next_item) const {
    next_item = next_;
    return next_ != nullptr ? 1 : 0;
  }
  int done() const { return next_ == nullptr ? 1 : 0; }
  // Moves on: 1 while a module is left.
  int advance() {
    if (next_ != nullptr)
      next_ = next_->next();
    return next_ != nullptr ? 1 : 0;
  }

private:
  MODULE *next_;
};

extern template class QEL_Stream<QEL_MT_SYNCH, QEL_System_Time_Policy>;
extern template class QEL_Stream_Iterator<QEL_MT_SYNCH, QEL_System_Time_Policy>;

#endif
