#include "qel/OS_Shared_Record.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qel/OS_Errno.h"

namespace {

// Bounds the open/create race with processes that remove the file as fast
// as we make it.
constexpr int max_attempts = 100;

void close_keeping_errno(int fd) {
  QEL_Errno_Guard keep_error;
  ::close(fd);
}

void *map(int fd, size_t size) {
  void *record =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return record == MAP_FAILED ? nullptr : record;
}

// Maps the record of an existing file; null with errno (ENOENT when there is
// no such file).
void *map_existing(const char *name, size_t size) {
  const int fd = ::open(name, O_RDWR | O_CLOEXEC);
  if (fd == -1)
    return nullptr;
  struct stat st;
  if (::fstat(fd, &st) == -1) {
    close_keeping_errno(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) < size) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  void *record = map(fd, size);
  close_keeping_errno(fd);
  return record;
}

// Builds a ready record in a temporary file and links it under `name`.
// Null with errno: EEXIST when another process published its file first.
void *create(const char *name, size_t size, mode_t mode,
             QEL_OS::Shared_Record_Init init, QEL_OS::Shared_Record_Fini fini,
             void *context) {
  std::string temp_name = std::string(name) + ".XXXXXX";
  const int fd = ::mkostemp(&temp_name[0], O_CLOEXEC);
  if (fd == -1)
    return nullptr;

  void *record = nullptr;
  bool ready = false;
  if (::fchmod(fd, mode) == 0 &&
      ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
      (record = map(fd, size)) != nullptr) {
    ready = init(record, context) == 0;
    if (ready && ::link(temp_name.c_str(), name) == 0) {
      ::unlink(temp_name.c_str());
      ::close(fd);
      return record;
    }
  }

  QEL_Errno_Guard keep_error;
  if (ready)
    fini(record, context);
  if (record != nullptr)
    ::munmap(record, size);
  ::unlink(temp_name.c_str());
  ::close(fd);
  return nullptr;
}

} // namespace

void *QEL_OS::map_shared_record(const char *name, size_t size, mode_t mode,
                                Shared_Record_Init init,
                                Shared_Record_Fini fini, void *context,
                                bool &created) {
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    if (void *record = map_existing(name, size)) {
      created = false;
      return record;
    }
    if (errno != ENOENT)
      return nullptr;
    if (void *record = create(name, size, mode, init, fini, context)) {
      created = true;
      return record;
    }
    // EEXIST: another process published its file first; use that one.
    if (errno != EEXIST)
      return nullptr;
  }
  errno = EAGAIN;
  return nullptr;
}
