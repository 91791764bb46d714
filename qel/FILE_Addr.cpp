/*
 * Holds a file's path as an address, whose size counts the terminating null. The path comes from a
 * string, from another file address, or, when the source address has type -1, from a newly made
 * temporary file.
 */
#include "qel/FILE_Addr.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "qel/OS_NS_string.h"
#include "qel/Temp_Directory.h"

namespace {
const int TYPE = AF_FILE;
const size_t TEMP_DIR_ROOM = 4081;
const char TEMPLATE[] = "qel-fileXXXXXX";
} // namespace

QEL_FILE_Addr::QEL_FILE_Addr()
    : QEL_Addr(TYPE, static_cast<int>(sizeof filename_)) {
  filename_[0] = '\0';
}

QEL_FILE_Addr::QEL_FILE_Addr(const char *filename) : QEL_Addr(-1, -1) {
  set(filename);
}

QEL_FILE_Addr::QEL_FILE_Addr(const QEL_FILE_Addr &other) : QEL_Addr(-1, -1) {
  filename_[0] = '\0';
  set(other);
}

QEL_FILE_Addr::QEL_FILE_Addr(const QEL_Addr &other) : QEL_Addr(-1, -1) {
  filename_[0] = '\0';
  set(other);
}

QEL_FILE_Addr &QEL_FILE_Addr::operator=(const QEL_FILE_Addr &other) {
  // Besides saving work, this keeps strsncpy from copying a buffer onto itself.
  if (this != &other)
    set(other);
  return *this;
}

int QEL_FILE_Addr::set(const char *filename) {
  QEL_OS::strsncpy(filename_, filename, sizeof filename_);
  // "/tmp/a" gives a size of 7.
  base_set(TYPE, static_cast<int>(std::strlen(filename_) + 1));
  return 0;
}

int QEL_FILE_Addr::set(const QEL_Addr &other) {
  if (other.get_type() != -1) {
    const QEL_FILE_Addr *file = dynamic_cast<const QEL_FILE_Addr *>(&other);
    // An address of another class is refused before anything here has changed.
    if (file == nullptr) {
      errno = EINVAL;
      return -1;
    }
    const int size = file->get_size();
    QEL_OS::strsncpy(filename_, file->filename_,
                     size > 0 && size <= static_cast<int>(sizeof filename_)
                         ? static_cast<size_t>(size)
                         : sizeof filename_);
    base_set(file->get_type(), size);
    return 0;
  }
  // The directory gets at most 4081 bytes and the template with its null takes 15, together 4096.
  QEL::temp_dir_or_cwd(filename_, TEMP_DIR_ROOM);
  std::strcat(filename_, TEMPLATE);
  // mkstemp replaces the X's in place and creates the file. Only the descriptor is closed below;
  // the file stays, which keeps the name taken, and removing it is left to the user of the
  // address.
  const int fd = ::mkstemp(filename_);
  if (fd == -1)
    return -1;
  ::close(fd);
  base_set(TYPE, static_cast<int>(std::strlen(filename_) + 1));
  return 0;
}

void *QEL_FILE_Addr::get_addr() const {
  return const_cast<char *>(filename_);
}

int QEL_FILE_Addr::addr_to_string(char *buffer, size_t length) const {
  // A path longer than the buffer is cut, and the result is still 0.
  QEL_OS::strsncpy(buffer, filename_, length);
  return 0;
}
