/*
 * Gives a thread its own record for a category, kept under a thread key that the first
 * per_thr_obj() call creates. That call makes sure of the key, fetches the thread's current
 * logger, then updates the existing record or makes one; log_enabled() sends messages to the
 * logger the record names.
 */
#include "qel/Log_Category.h"

#include <cerrno>
#include <new>

#include "qel/Guard_T.h"
#include "qel/OS_Errno.h"

namespace {

// Category ids are unique across the process.
std::atomic<unsigned int> last_category_id{0};

} // namespace

int QEL_Log_Category_TSS::log_enabled(QEL_Log_Priority priority,
                                      const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int result = logger_->log(format, priority, args, this);
  va_end(args);
  return result;
}

QEL_Log_Category::QEL_Log_Category(const char *name) : name_(name) {}

QEL_Log_Category::~QEL_Log_Category() {
  if (!key_created_.load(std::memory_order_acquire))
    return;
  void *record = nullptr;
  QEL_OS::thr_getspecific(key_, &record);
  // Emptied first, so that the slot never points to a deleted record.
  if (record != nullptr)
    QEL_OS::thr_setspecific(key_, nullptr);
  delete static_cast<QEL_Log_Category_TSS *>(record);
  QEL_OS::thr_keyfree(key_);
}

QEL_Log_Category &QEL_Log_Category::qel_lib() {
  // Never destroyed: the object managers still log while they finalise,
  // after static destruction has begun.
  alignas(
      QEL_Log_Category) static unsigned char storage[sizeof(QEL_Log_Category)];
  static QEL_Log_Category *const category =
      new (storage) QEL_Log_Category("QEL");
  return *category;
}

int QEL_Log_Category::create_key() {
  QEL_Guard<QEL_Thread_Mutex> guard(keylock_);
  if (!guard.locked())
    return -1;
  // Another thread may have made the key while this one waited. Relaxed order is enough, as
  // keylock_ already orders the two.
  if (key_created_.load(std::memory_order_relaxed))
    return 0;
  if (QEL_OS::thr_keycreate(&key_, &QEL_Log_Category::close_record) != 0)
    return -1;
  // fetch_add() returns the old value, so the first category gets 0 + 1 = 1 and 0 keeps meaning
  // "not used yet".
  if (id_.load(std::memory_order_relaxed) == 0)
    id_.store(last_category_id.fetch_add(1) + 1, std::memory_order_relaxed);
  // Stored last and with release: a thread that reads true with acquire, without taking keylock_,
  // also sees the finished key_.
  key_created_.store(true, std::memory_order_release);
  return 0;
}

QEL_Log_Category_TSS *QEL_Log_Category::per_thr_obj() {
  if (!key_created_.load(std::memory_order_acquire) && create_key() == -1)
    return nullptr;
  void *value = nullptr;
  QEL_OS::thr_getspecific(key_, &value);
  // Looked up every time: the thread's logger may have been replaced (the
  // logger's close() disposes of it) since the record was made.
  QEL_Log_Msg *logger = QEL_Log_Msg::instance();
  if (logger == nullptr)
    return nullptr;
  QEL_Log_Category_TSS *record = static_cast<QEL_Log_Category_TSS *>(value);
  if (record == nullptr)
    return make_record(logger);
  record->logger_ = logger;
  return record;
}

QEL_Log_Category_TSS *QEL_Log_Category::make_record(QEL_Log_Msg *logger) {
  QEL_Log_Category_TSS *record =
      new (std::nothrow) QEL_Log_Category_TSS(this, logger);
  if (record == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (QEL_OS::thr_setspecific(key_, record) != 0) {
    // Unbound, nobody would ever free it.
    QEL_Errno_Guard keep_error;
    delete record;
    return nullptr;
  }
  return record;
}

// Runs when a thread exits with a record still in its slot.
void QEL_Log_Category::close_record(void *record) {
  delete static_cast<QEL_Log_Category_TSS *>(record);
}
