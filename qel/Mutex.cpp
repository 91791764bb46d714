#include "qel/Mutex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qel/Log_Macros.h"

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

// Bounds the open/create race with processes that remove the file as fast
// as we make it.
constexpr int max_attempts = 100;

void close_keeping_errno(int fd) {
  const int saved_errno = errno;
  ::close(fd);
  errno = saved_errno;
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
    init_errno_ = errno != 0 ? errno : EINVAL;
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_Mutex::QEL_Mutex");
  }
}

QEL_Mutex::~QEL_Mutex() {
  remove();
}

int QEL_Mutex::unusable() const {
  errno = init_errno_ != 0 ? init_errno_ : EINVAL;
  return -1;
}

int QEL_Mutex::open_shared(const char *name, QEL_mutexattr_t *attributes,
                           mode_t mode) {
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    if (map_existing(name) == 0)
      return 0;
    if (errno != ENOENT)
      return -1;
    if (create_file(name, attributes, mode) == 0)
      return 0;
    // EEXIST: another process published its file first; use that one.
    if (errno != EEXIST)
      return -1;
  }
  errno = EAGAIN;
  return -1;
}

int QEL_Mutex::map_existing(const char *name) {
  const int fd = ::open(name, O_RDWR | O_CLOEXEC);
  if (fd == -1)
    return -1;
  struct stat st;
  if (::fstat(fd, &st) == -1) {
    close_keeping_errno(fd);
    return -1;
  }
  // A file that is not a mutex file would fault on first use.
  if (!S_ISREG(st.st_mode) ||
      static_cast<size_t>(st.st_size) < mutex_file_size) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  void *addr = ::mmap(nullptr, mutex_file_size, PROT_READ | PROT_WRITE,
                      MAP_SHARED, fd, 0);
  close_keeping_errno(fd);
  if (addr == MAP_FAILED)
    return -1;
  process_lock_ = static_cast<QEL_mutex_t *>(addr);
  return 0;
}

// The mutex is made in a private file and only then published under `name`
// with link(), which fails when the name exists: no process can ever map
// the mutex before it is initialised.
int QEL_Mutex::create_file(const char *name, QEL_mutexattr_t *attributes,
                           mode_t mode) {
  const size_t name_length = std::strlen(name);
  char *lockname = static_cast<char *>(std::malloc(name_length + 1));
  char *temp_name = static_cast<char *>(std::malloc(name_length + 8));
  if (lockname == nullptr || temp_name == nullptr) {
    std::free(lockname);
    std::free(temp_name);
    errno = ENOMEM;
    return -1;
  }
  std::memcpy(lockname, name, name_length + 1);
  std::memcpy(temp_name, name, name_length);
  std::memcpy(temp_name + name_length, ".XXXXXX", 8);

  void *addr = MAP_FAILED;
  bool initialised = false;
  bool linked = false;
  const int fd = ::mkostemp(temp_name, O_CLOEXEC);
  if (fd != -1 && ::fchmod(fd, mode) == 0 &&
      ::ftruncate(fd, static_cast<off_t>(mutex_file_size)) == 0) {
    addr = ::mmap(nullptr, mutex_file_size, PROT_READ | PROT_WRITE, MAP_SHARED,
                  fd, 0);
    if (addr != MAP_FAILED) {
      initialised =
          QEL_OS::mutex_init(static_cast<QEL_mutex_t *>(addr), USYNC_PROCESS,
                             name, attributes, nullptr, QEL_MUTEX_NORMAL) == 0;
      linked = initialised && ::link(temp_name, name) == 0;
    }
  }

  const int saved_errno = errno;
  if (fd != -1) {
    ::unlink(temp_name);
    ::close(fd);
  }
  std::free(temp_name);
  if (linked) {
    process_lock_ = static_cast<QEL_mutex_t *>(addr);
    lockname_ = lockname;
    return 0;
  }
  if (initialised)
    QEL_OS::mutex_destroy(static_cast<QEL_mutex_t *>(addr));
  if (addr != MAP_FAILED)
    ::munmap(addr, mutex_file_size);
  std::free(lockname);
  errno = saved_errno;
  return -1;
}

int QEL_Mutex::remove() {
  if (removed_)
    return 0;
  removed_ = true;
  if (init_errno_ != 0)
    return 0;
  int result = 0;
  if (process_lock_ != nullptr) {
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
