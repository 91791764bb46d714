#ifndef QEL_LOG_CATEGORY_H
#define QEL_LOG_CATEGORY_H

// Named log categories. Each has its own priority mask and gives every
// thread a small record binding the category to that thread's logger; all
// code of the system logs through one (the framework through "QEL").

#include <atomic>
#include <cstdarg>

#include "qel/Log_Msg.h"
#include "qel/Log_Priority.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Thread_Mutex.h"

class QEL_Log_Category;

// One thread's view of a category.
class QEL_Log_Category_TSS {
public:
  QEL_Log_Category_TSS(QEL_Log_Category *category, QEL_Log_Msg *logger)
      : category_(category), logger_(logger) {}

  QEL_Log_Category_TSS(const QEL_Log_Category_TSS &) = delete;
  QEL_Log_Category_TSS &operator=(const QEL_Log_Category_TSS &) = delete;

  QEL_Log_Category *category() const { return category_; }
  QEL_Log_Msg *logger() const { return logger_; }

  // This thread's extra priorities for the category (initially none).
  unsigned long priority_mask() const { return priority_mask_; }
  // Returns the old mask.
  unsigned long priority_mask(unsigned long mask) {
    const unsigned long old = priority_mask_;
    priority_mask_ = mask;
    return old;
  }

  // In the category's mask or in this record's.
  bool log_priority_enabled(QEL_Log_Priority priority) const;

  // Logs through the thread's logger when the category lets the priority
  // through; otherwise 0, and the pending source position is dropped so
  // that it cannot stick to a later message. The gate is inlined at every
  // call; the arguments travel on as a C variable argument list.
  template <class... Args>
  int log(QEL_Log_Priority priority, const char *format, Args... args) {
    if (!log_priority_enabled(priority)) {
      logger_->conditional_reset();
      return 0;
    }
    return log_enabled(priority, format, args...);
  }

  // log() past the gate.
  int log_enabled(QEL_Log_Priority priority, const char *format, ...);

private:
  friend class QEL_Log_Category;

  QEL_Log_Category *category_;
  QEL_Log_Msg *logger_;
  unsigned long priority_mask_ = 0;
};

class QEL_Log_Category {
public:
  // The name is not copied.
  explicit QEL_Log_Category(const char *name);
  // Deletes the calling thread's record and the thread key; the records of
  // threads still running are theirs until they exit.
  ~QEL_Log_Category();

  QEL_Log_Category(const QEL_Log_Category &) = delete;
  QEL_Log_Category &operator=(const QEL_Log_Category &) = delete;

  const char *name() const { return name_; }
  // 0 until a thread first uses the category; then unique, counted from 1.
  unsigned int id() const { return id_.load(std::memory_order_relaxed); }

  unsigned long priority_mask() const {
    return priority_mask_.load(std::memory_order_relaxed);
  }
  // Returns the old mask.
  unsigned long priority_mask(unsigned long mask) {
    return priority_mask_.exchange(mask);
  }

  // The calling thread's record, made on first use; null when the key, the
  // thread's logger or the record cannot be made.
  QEL_Log_Category_TSS *per_thr_obj();

  // The framework's category, "QEL".
  static QEL_Log_Category &qel_lib();

private:
  int create_key();
  QEL_Log_Category_TSS *make_record(QEL_Log_Msg *logger);
  // The thread key's destructor.
  static void close_record(void *record);

  const char *name_;
  std::atomic<unsigned int> id_{0};
  std::atomic<unsigned long> priority_mask_{QEL_Log_Msg::ALL_PRIORITIES};
  QEL_Thread_Mutex keylock_;
  QEL_thread_key_t key_{};
  std::atomic<bool> key_created_{false};
};

inline bool
QEL_Log_Category_TSS::log_priority_enabled(QEL_Log_Priority priority) const {
  return (priority & (category_->priority_mask() | priority_mask_)) != 0;
}

#endif
