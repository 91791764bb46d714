/*
 * Backs one lock object either with the native mutex embedded in it or with one that lies in a
 * mapped file. The constructor picks the variant and records a failure in init_errno_; from then
 * on process_lock_ tells which mutex is in use, and lockname_ whether this process created the
 * file. remove() goes by these same fields to undo just what was set up, and the destructor calls
 * it too.
 */
#include "qel/Mutex.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "qel/Log_Macros.h"
#include "qel/OS_Shared_Record.h"

// The file of a shared mutex is the native mutex and nothing else; processes
// built differently would disagree about it.
static_assert(sizeof(QEL_mutex_t) <= 4096,
              "the shared mutex file is mapped as a single page");
#if defined(__x86_64__) && defined(__GLIBC__)
static_assert(sizeof(QEL_mutex_t) == 40,
              "the shared mutex file is 40 bytes on x86_64");
#endif

namespace {

constexpr size_t mutex_file_size = sizeof(QEL_mutex_t);

// Fits mutex_init to the callback that map_shared_record takes: a non-zero result of whatever
// value becomes -1.
int init_mutex(void *record, void *attributes) {
  return QEL_OS::mutex_init(static_cast<QEL_mutex_t *>(record), USYNC_PROCESS,
                            static_cast<const char *>(nullptr),
                            static_cast<QEL_mutexattr_t *>(attributes), nullptr,
                            QEL_MUTEX_NORMAL) == 0
             ? 0
             : -1;
}

void fini_mutex(void *record, void *) {
  QEL_OS::mutex_destroy(static_cast<QEL_mutex_t *>(record));
}

} // namespace

QEL_Mutex::QEL_Mutex(int type, const char *name, QEL_mutexattr_t *attributes,
                     mode_t mode) {
  int result;
  if (type == USYNC_PROCESS && name != nullptr)
    result = open_shared(name, attributes, mode);
  else
    result = QEL_OS::mutex_init(&lock_, type, name, attributes) == 0 ? 0 : -1;
  if (result != 0) {
    // init_errno_ must not stay 0 here, because 0 marks the mutex as usable.
    init_errno_ = errno != 0 ? errno : EINVAL;
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_Mutex::QEL_Mutex");
  }
}

QEL_Mutex::~QEL_Mutex() {
  remove();
}

int QEL_Mutex::unusable() const {
  // After remove() on a working mutex init_errno_ is 0, so the caller gets EINVAL; after a failed
  // construction he gets that error again.
  errno = init_errno_ != 0 ? init_errno_ : EINVAL;
  return -1;
}

int QEL_Mutex::open_shared(const char *name, QEL_mutexattr_t *attributes,
                           mode_t mode) {
  // Kept only by the creator; made first, so that nothing can fail once
  // the mutex is published.
  char *lockname = ::strdup(name);
  if (lockname == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  bool created = false;
  void *record = QEL_OS::map_shared_record(
      name, mutex_file_size, mode, init_mutex, fini_mutex, attributes, created);
  if (record == nullptr || !created)
    std::free(lockname);
  if (record == nullptr)
    return -1;
  process_lock_ = static_cast<QEL_mutex_t *>(record);
  lockname_ = created ? lockname : nullptr;
  return 0;
}

int QEL_Mutex::remove() {
  if (removed_)
    return 0;
  // Set before the work, so that the destructor does not repeat an explicit remove(), even one
  // that returned -1.
  removed_ = true;
  // A failed construction left no mutex to destroy.
  if (init_errno_ != 0)
    return 0;
  int result = 0;
  if (process_lock_ != nullptr) {
    // The mutex lies in the mapped page, so it is destroyed before the page is unmapped.
    if (lockname_ != nullptr) {
      // The creator ends the lock for everyone.
      result = QEL_OS::mutex_destroy(process_lock_);
      ::munmap(process_lock_, mutex_file_size);
      if (::unlink(lockname_) == -1)
        result = -1;
      std::free(lockname_);
      lockname_ = nullptr;
    } else {
      result = ::munmap(process_lock_, mutex_file_size);
    }
    process_lock_ = nullptr;
  } else {
    result = QEL_OS::mutex_destroy(&lock_);
  }
  return result;
}
