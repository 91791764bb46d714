/*
 * Shares open read objects between callers and builds separate objects for writing. fetch() takes
 * the slot's file lock as a reader, then returns the table's object if it is current or replaces
 * it under the table's write lock; the hold lasts until finish(). A replaced object moves to the
 * slot's stale list and is deleted once a try-lock proves the slot has no readers. create() makes
 * an object that stays out of the table, and finishing it drops the cached entry of the same name.
 * QEL_Filecache_Handle pairs these calls in its constructors and destructor.
 */
#include "qel/Filecache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/Object_Manager.h"
#include "qel/QEL.h"

namespace {

typedef QEL_Write_Guard<QEL_RW_Thread_Mutex> Write_Guard;
typedef QEL_Read_Guard<QEL_RW_Thread_Mutex> Read_Guard;

// Names the objects can hold: null with errno otherwise.
bool usable_name(const char *filename) {
  if (filename == nullptr) {
    errno = EINVAL;
    return false;
  }
  if (std::strlen(filename) > QEL_Filecache_Object::MAXPATHLEN) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// Nanoseconds count only when the seconds are equal: 11 s 0 ns is later than 10 s 900 ns. Equal
// times are not later.
bool later(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

} // namespace

// ---- QEL_Filecache_Object

QEL_Filecache_Object::QEL_Filecache_Object() : lock_(junklock_) {}

QEL_Filecache_Object::QEL_Filecache_Object(const char *filename,
                                           QEL_RW_Thread_Mutex &lock, void *sa,
                                           int mapit)
    : action_(READING), sa_(sa), lock_(lock) {
  // strncpy adds no terminator to a name of full length; the zero-initialised extra byte of
  // filename_ supplies it.
  std::strncpy(filename_, filename, MAXPATHLEN);
  if (::access(filename_, R_OK) == -1) {
    error_i(ERROR_ACCESS, "QEL_Filecache_Object");
    return;
  }
  if (::stat(filename_, &stat_) == -1) {
    error_i(ERROR_STAT, "QEL_Filecache_Object");
    return;
  }
  handle_ = QEL_OS::restart_on_eintr(
      [this] { return ::open(filename_, O_RDONLY | O_CLOEXEC); });
  if (handle_ == -1) {
    error_i(ERROR_OPEN, "QEL_Filecache_Object::ctor: open");
    return;
  }
  // The status of what was opened, so that size and mapping agree.
  ::fstat(handle_, &stat_);
  size_ = stat_.st_size;
  if (mapit && mmap_.map_it(handle_, -1, PROT_READ, MAP_PRIVATE, nullptr, 0,
                            sa_) == -1) {
    // Logged before the close, since the message is taken from errno and closing may change it.
    error_i(ERROR_MAP, "QEL_Filecache_Object::ctor: map");
    close_file();
  }
}

QEL_Filecache_Object::QEL_Filecache_Object(const char *filename, off_t size,
                                           QEL_RW_Thread_Mutex &lock, void *sa)
    : size_(size), action_(WRITING), sa_(sa), lock_(lock) {
  std::strncpy(filename_, filename, MAXPATHLEN);
  // A missing file passes this test, because the open below creates it.
  if (::access(filename_, F_OK) == 0 &&
      ::access(filename_, R_OK | W_OK) == -1) {
    error_i(ERROR_ACCESS, "QEL_Filecache_Object");
    return;
  }
  handle_ = QEL_OS::restart_on_eintr([this] {
    return ::open(filename_, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  });
  if (handle_ == -1) {
    error_i(ERROR_OPEN, "QEL_Filecache_Object::acquire: open");
    return;
  }
  // One byte at the end gives the file its size.
  const char zero = 0;
  if (size <= 0)
    errno = EINVAL;
  // For size 4096 the byte goes to offset 4095, and the bytes before it read as zeros. A size of
  // zero or less stops at the first test, with errno set above so that the log names a reason.
  if (size <= 0 || QEL_OS::restart_on_eintr([&] {
                     return ::pwrite(handle_, &zero, 1, size - 1);
                   }) != 1) {
    error_i(ERROR_WRITE, "QEL_Filecache_Object::acquire: write");
    close_file();
    return;
  }
  if (mmap_.map_it(handle_, -1, PROT_READ | PROT_WRITE, MAP_SHARED, nullptr, 0,
                   sa_) == -1) {
    error_i(ERROR_MAP, "QEL_Filecache_Object::acquire: map");
    close_file();
  }
}

QEL_Filecache_Object::~QEL_Filecache_Object() {
  close_file();
}

void QEL_Filecache_Object::close_file() {
  // Runs twice for a written object, from release() and from the destructor; handle_ at -1 keeps
  // the second run from closing another file's number.
  mmap_.close_map();
  if (handle_ != -1) {
    ::close(handle_);
    handle_ = -1;
  }
}

int QEL_Filecache_Object::acquire() {
  return lock_.tryacquire_read();
}

int QEL_Filecache_Object::release() QEL_NO_THREAD_SAFETY_ANALYSIS {
  // A written object gives up the lock only if create() got the reader hold, as it must not
  // release a hold it never took. Clearing the flag keeps a second release from unlocking again.
  if (action_ == WRITING) {
    close_file();
    if (!write_hold_)
      return 0;
    write_hold_ = false;
  }
  return lock_.release();
}

int QEL_Filecache_Object::error_i(int error_value, const char *s) {
  QELIB_LOG(LM_ERROR, "%p.\n", s);
  error_ = error_value;
  return error_value;
}

// A file that can no longer be examined counts as changed, so fetch makes a new object, which
// carries the error code. An object whose constructor failed before recording a status keeps zero
// times, so a file time after the epoch makes the next fetch try again.
int QEL_Filecache_Object::update() const {
  struct stat now;
  if (::stat(filename_, &now) == -1)
    return 1;
  return later(now.st_mtim, stat_.st_mtim) ? 1 : 0;
}

// ---- QEL_Filecache

std::atomic<QEL_Filecache *> QEL_Filecache::cvf_{nullptr};

namespace {

QEL_Filecache *new_cache() {
  QEL_Filecache *cache = new (std::nothrow) QEL_Filecache();
  if (cache == nullptr)
    errno = ENOMEM;
  return cache;
}

} // namespace

QEL_Filecache *QEL_Filecache::instance() {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the finished cache.
  QEL_Filecache *cache = cvf_.load(std::memory_order_acquire);
  if (cache != nullptr)
    return cache;
  QEL_RW_Thread_Mutex *lock =
      QEL_Object_Manager::preallocated_lock<QEL_RW_Thread_Mutex>(
          QEL_Object_Manager::QEL_FILE_CACHE_LOCK);
  if (lock == nullptr) {
    // No preallocated lock (start-up, shut-down): the first one made wins.
    QEL_Filecache *made = new_cache();
    // The thread that loses the exchange deletes its own cache and returns the winner's.
    if (made != nullptr &&
        !cvf_.compare_exchange_strong(cache, made, std::memory_order_acq_rel))
      delete made;
    return cvf_.load(std::memory_order_acquire);
  }
  Write_Guard guard(*lock);
  if (!guard.locked())
    return nullptr;
  cache = cvf_.load(std::memory_order_acquire);
  if (cache == nullptr) {
    cache = new_cache();
    if (cache != nullptr)
      cvf_.store(cache, std::memory_order_release);
  }
  return cache;
}

QEL_Filecache::QEL_Filecache() : hash_(SLOTS) {}

QEL_Filecache::~QEL_Filecache() = default;

// Maps a name to 0 to 511: a hash of 1025 gives slot 1. Names that share a slot share its locks
// and stale list, so a reader of one can delay the deletion of another's stale object.
size_t QEL_Filecache::slot(const char *filename) {
  return QEL::hash_pjw(filename) % SLOTS;
}

QEL_Filecache_Object *QEL_Filecache::lookup_i(const char *filename) {
  QEL_Filecache_Object *file = nullptr;
  return hash_.find_i(filename, file) == 0 ? file : nullptr;
}

int QEL_Filecache::find(const char *filename) {
  if (!usable_name(filename))
    return -1;
  Read_Guard guard(hash_lock_[slot(filename)]);
  if (!guard.locked())
    return -1;
  if (lookup_i(filename) == nullptr) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}

QEL_Filecache_Object *QEL_Filecache::fetch(const char *filename, int mapit)
    QEL_NO_THREAD_SAFETY_ANALYSIS {
  if (!usable_name(filename))
    return nullptr;
  const size_t s = slot(filename);
  // The caller's hold on the slot, kept until finish().
  if (file_lock_[s].acquire_read() == -1)
    return nullptr;
  QEL_Filecache_Object *file = fetch_i(filename, s, mapit);
  if (file == nullptr) {
    // Keeps the errno of the failed fetch, which the unlock could otherwise overwrite.
    QEL_Errno_Guard keep;
    file_lock_[s].release();
  }
  return file;
}

QEL_Filecache_Object *QEL_Filecache::fetch_i(const char *filename, size_t s,
                                             int mapit) {
  {
    // Hits need only the read lock, so they can run side by side. The scope ends before the write
    // lock is taken, since asking for that while holding the read lock would block on itself.
    Read_Guard guard(hash_lock_[s]);
    if (!guard.locked())
      return nullptr;
    QEL_Filecache_Object *file = lookup_i(filename);
    if (file != nullptr && file->update() == 0)
      return file;
  }
  Write_Guard guard(hash_lock_[s]);
  if (!guard.locked())
    return nullptr;
  // Another thread may have made it afresh in between.
  QEL_Filecache_Object *file = lookup_i(filename);
  if (file != nullptr) {
    if (file->update() == 0)
      return file;
    // The caller holds the slot's file lock as a reader, so the old object cannot be reaped here
    // and waits on the stale list.
    remove_i(filename);
  } else {
    errno = ENOENT;
  }
  return insert_i(filename, file_lock_[s], mapit);
}

QEL_Filecache_Object *QEL_Filecache::insert_i(const char *filename,
                                              QEL_RW_Thread_Mutex &filelock,
                                              int mapit) {
  if (lookup_i(filename) != nullptr)
    return nullptr;
  QEL_Filecache_Object *file = new (std::nothrow)
      QEL_Filecache_Object(filename, filelock, nullptr, mapit);
  if (file == nullptr || hash_.bind_i(file->filename(), file) != 0) {
    delete file;
    errno = ENOMEM;
    return nullptr;
  }
  return file;
}

QEL_Filecache_Object *QEL_Filecache::remove_i(const char *filename) {
  QEL_Filecache_Object *file = nullptr;
  if (hash_.unbind_i(filename, file) == -1) {
    errno = ENOENT;
    return nullptr;
  }
  const size_t s = slot(filename);
  // May delete the object at once, so afterwards the pointer is only compared with the list, never
  // followed.
  retire_i(file, s);
  // Still on the list: someone reads the slot.
  for (QEL_Filecache_Object *f = stale_[s]; f != nullptr; f = f->next_stale_)
    if (f == file)
      return file;
  return nullptr;
}

void QEL_Filecache::retire_i(QEL_Filecache_Object *file, size_t s) {
  file->stale_ = true;
  file->next_stale_ = stale_[s];
  stale_[s] = file;
  reap_i(s);
}

bool QEL_Filecache::reap_i(size_t s) QEL_NO_THREAD_SAFETY_ANALYSIS {
  if (stale_[s] == nullptr)
    return false;
  // Waiting here would reverse the lock order: a reader that holds the file lock may itself be
  // waiting in finish() for the table lock held here.
  if (file_lock_[s].tryacquire_write() == -1)
    return false;
  for (QEL_Filecache_Object *f = stale_[s]; f != nullptr;) {
    QEL_Filecache_Object *next = f->next_stale_;
    delete f;
    f = next;
  }
  stale_[s] = nullptr;
  file_lock_[s].release();
  return true;
}

QEL_Filecache_Object *QEL_Filecache::create(const char *filename, off_t size)
    QEL_NO_THREAD_SAFETY_ANALYSIS {
  if (!usable_name(filename))
    return nullptr;
  QEL_Filecache_Object *file = new (std::nothrow)
      QEL_Filecache_Object(filename, size, file_lock_[slot(filename)]);
  if (file == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  // The hold is optional: the try-lock fails while a reap has the file lock for writing, and the
  // object is returned all the same.
  file->write_hold_ = file->acquire() == 0;
  return file;
}

QEL_Filecache_Object *QEL_Filecache::remove(const char *filename) {
  if (!usable_name(filename))
    return nullptr;
  Write_Guard guard(hash_lock_[slot(filename)]);
  if (!guard.locked())
    return nullptr;
  return remove_i(filename);
}

QEL_Filecache_Object *QEL_Filecache::finish(QEL_Filecache_Object *&file) {
  if (file == nullptr)
    return nullptr;
  if (file->action() == QEL_Filecache_Object::WRITING)
    return finish_write(file);
  const size_t s = slot(file->filename());
  // Releasing and reaping under the table lock: the last reader of the
  // slot is then the one whose try-lock succeeds, and nobody touches a
  // stale object after that.
  Write_Guard guard(hash_lock_[s]);
  const bool stale = guard.locked() && file->stale_;
  file->release();
  // A reap can free other stale objects while this one is still current, so the caller's pointer
  // becomes null only if this one was stale.
  if (guard.locked() && reap_i(s) && stale)
    file = nullptr;
  return file;
}

QEL_Filecache_Object *QEL_Filecache::finish_write(QEL_Filecache_Object *file) {
  Write_Guard guard(hash_lock_[slot(file->filename())]);
  // The written file is closed either way; its contents are on disk.
  file->release();
  if (!guard.locked())
    return nullptr;
  // The next fetch maps the new contents.
  remove_i(file->filename());
  // The written object was never in the table, so remove_i cannot have deleted it.
  return file;
}

// ---- QEL_Filecache_Handle

QEL_Filecache_Handle::QEL_Filecache_Handle(const char *filename,
                                           QEL_Filecache_Flag mapit) {
  if (QEL_Filecache *cache = QEL_Filecache::instance())
    file_ = cache->fetch(filename, mapit);
}

QEL_Filecache_Handle::QEL_Filecache_Handle(const char *filename, off_t size,
                                           int) {
  QEL_Filecache *cache = QEL_Filecache::instance();
  if (cache == nullptr)
    return;
  if (size != 0)
    file_ = cache->create(filename, size);
  else
    cache->remove(filename);
}

QEL_Filecache_Handle::~QEL_Filecache_Handle() {
  if (handle_ != -1)
    ::close(handle_);
  if (file_ == nullptr)
    return;
  // finish() may null the pointer it is given, so it gets a copy and file_ stays usable for the
  // delete below. The action is read first because a stale read object may be deleted inside the
  // call.
  QEL_Filecache_Object *file = file_;
  const bool written = file->action() == QEL_Filecache_Object::WRITING;
  QEL_Filecache::instance()->finish(file);
  // Nothing else owns a written object once it is finished.
  if (written)
    delete file_;
}

int QEL_Filecache_Handle::error() const {
  return file_ == nullptr ? -1 : file_->error();
}

off_t QEL_Filecache_Handle::size() const {
  return file_ == nullptr ? -1 : file_->size();
}

void *QEL_Filecache_Handle::address() const {
  return file_ == nullptr ? nullptr : file_->address();
}

int QEL_Filecache_Handle::handle() {
  // The duplicate stays open until this handle's destructor, but it shares the file offset with
  // the object's descriptor, so reading through one moves the other.
  if (handle_ == -1 && file_ != nullptr && file_->handle() != -1)
    handle_ = ::dup(file_->handle());
  return handle_;
}
