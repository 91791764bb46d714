#ifndef QEL_MODULE_T_H
#define QEL_MODULE_T_H

// A layer of a stream: a writer task that carries messages downstream and
// a reader task that carries them upstream, with a name, the argument both
// tasks are opened with and the policy that says which tasks the module
// deletes when it is closed.

#include <cerrno>
#include <cstring>
#include <new>

#include "qel/Log_Macros.h"
#include "qel/Task_T.h"

template <class SYNCH, class TIME_POLICY> class QEL_Thru_Task;

class QEL_Module_Base {
public:
  // Delete policies (0: not set yet).
  enum {
    DELETE_READER = 1,
    DELETE_WRITER = 2,
    DELETE_BOTH = 3,
    DELETE_NONE = 4
  };
};

template <class SYNCH, class TIME_POLICY = QEL_System_Time_Policy>
class QEL_Module : public QEL_Module_Base {
public:
  typedef QEL_Task<SYNCH, TIME_POLICY> TASK;

  // A missing task becomes a pass-through task that the module deletes
  // with itself. When one cannot be made the module holds no tasks (ENOMEM
  // and a log line).
  explicit QEL_Module(const char *module_name = nullptr, TASK *writer = nullptr,
                      TASK *reader = nullptr, void *arg = nullptr,
                      int flags = DELETE_BOTH)
      : arg_(arg) {
    name(module_name);
    if (writer == nullptr) {
      writer = new (std::nothrow) QEL_Thru_Task<SYNCH, TIME_POLICY>;
      flags |= DELETE_WRITER;
    }
    if (reader == nullptr) {
      reader = new (std::nothrow) QEL_Thru_Task<SYNCH, TIME_POLICY>;
      flags |= DELETE_READER;
    }
    if (writer == nullptr || reader == nullptr) {
      if ((flags & DELETE_WRITER) != 0)
        delete writer;
      if ((flags & DELETE_READER) != 0)
        delete reader;
      errno = ENOMEM;
      QELIB_LOG(LM_ERROR, "%p\n", "QEL_Module");
      return;
    }
    install(reader, writer);
    flags_ = flags;
  }

  // Tasks still held are closed with the policy stored earlier (none are
  // deleted without one).
  virtual ~QEL_Module() {
    if (reader_ != nullptr || writer_ != nullptr)
      close(flags_ != 0 ? flags_ : DELETE_NONE);
  }

  QEL_Module(const QEL_Module &) = delete;
  QEL_Module &operator=(const QEL_Module &) = delete;

  // Closes the reader, then the writer: each task hears module_closed(),
  // its queue is closed and its next link cleared; unless `flags` is
  // DELETE_NONE, the tasks the module's policy names are waited for and
  // deleted. The module lets go of the tasks it does not own; those it owns
  // and did not delete it keeps. A module without a policy takes `flags`
  // as its policy. -1 when a task's module_closed() failed.
  int close(int flags = DELETE_NONE) {
    if (flags_ == 0)
      flags_ = flags;
    int result = 0;
    if (close_task(reader_, DELETE_READER, flags) == -1)
      result = -1;
    if (close_task(writer_, DELETE_WRITER, flags) == -1)
      result = -1;
    return result;
  }

  TASK *reader() const { return reader_; }
  TASK *writer() const { return writer_; }
  // The other task of the pair; null for a task the module does not hold.
  TASK *sibling(TASK *task) const {
    if (task == reader_)
      return writer_;
    if (task == writer_)
      return reader_;
    return nullptr;
  }

  const char *name() const { return name_; }
  // At most 4095 characters are kept.
  void name(const char *module_name) {
    name_[0] = '\0';
    if (module_name != nullptr) {
      std::strncpy(name_, module_name, max_name_length);
      name_[max_name_length] = '\0';
    }
  }

  void *arg() const { return arg_; }
  void arg(void *a) { arg_ = a; }
  int flags() const { return flags_; }

  // The module below this one (towards the tail); null at the tail.
  QEL_Module *next() const { return next_; }
  void next(QEL_Module *module) { next_ = module; }

private:
  static constexpr size_t max_name_length = 4095;

  void install(TASK *reader, TASK *writer) {
    reader_ = reader;
    writer_ = writer;
    reader_->flags(reader_->flags() | QEL_Task_Base::IS_READER);
    writer_->flags(writer_->flags() &
                   ~static_cast<unsigned long>(QEL_Task_Base::IS_READER));
    reader_->module(this);
    writer_->module(this);
  }

  int close_task(TASK *&task, int which, int flags) {
    if (task == nullptr)
      return 0;
    const int result = task->module_closed();
    task->flush_queue();
    task->next(nullptr);
    const bool owned = (flags_ & which) != 0;
    // A task the module owns stays held when not deleted now, so that a
    // later close (or the destructor) still deletes it.
    if (owned && flags == DELETE_NONE)
      return result;
    if (owned) {
      task->wait();
      delete task;
    }
    task = nullptr;
    flags_ &= ~which;
    return result;
  }

  TASK *reader_ = nullptr;
  TASK *writer_ = nullptr;
  char name_[max_name_length + 2];
  QEL_Module *next_ = nullptr;
  void *arg_;
  int flags_ = 0;
};

template <class SYNCH, class TIME_POLICY>
QEL_Task<SYNCH, TIME_POLICY> *QEL_Task<SYNCH, TIME_POLICY>::sibling() {
  return mod_ == nullptr ? nullptr : mod_->sibling(this);
}

#include "qel/Stream_Modules.h"

// Made once, in the library.
extern template class QEL_Module<QEL_MT_SYNCH, QEL_System_Time_Policy>;

#endif
