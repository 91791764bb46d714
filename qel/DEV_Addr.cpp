/*
 * Keeps a device path in an array inside the object, and the base class's type and size in step
 * with it. Apart from the default constructor, the constructors and assignment go through the two
 * set overloads.
 */
#include "qel/DEV_Addr.h"

#include <cstring>

#include "qel/OS_NS_string.h"

QEL_DEV_Addr::QEL_DEV_Addr()
    : QEL_Addr(ADDR_TYPE, static_cast<int>(sizeof devname_)) {}

QEL_DEV_Addr::QEL_DEV_Addr(const char *devname) : QEL_Addr(ADDR_TYPE, 0) {
  set(devname);
}

// The base starts at type and size -1 until set copies the source's.
QEL_DEV_Addr::QEL_DEV_Addr(const QEL_DEV_Addr &other) : QEL_Addr(-1, -1) {
  set(other);
}

QEL_DEV_Addr &QEL_DEV_Addr::operator=(const QEL_DEV_Addr &other) {
  if (this != &other)
    set(other);
  return *this;
}

int QEL_DEV_Addr::set(const char *devname) {
  QEL_OS::strsncpy(devname_, devname, sizeof devname_);
  // The size counts the path without its terminator: "/dev/ttyS0" gives 10.
  base_set(ADDR_TYPE, static_cast<int>(std::strlen(devname_)));
  return 0;
}

int QEL_DEV_Addr::set(const QEL_DEV_Addr &other) {
  base_set(other.get_type(), other.get_size());
  if (other.get_type() == -1)
    std::memset(devname_, 0, sizeof devname_);
  else
    QEL_OS::strsncpy(devname_, other.devname_, sizeof devname_);
  return 0;
}

void *QEL_DEV_Addr::get_addr() const {
  return const_cast<char *>(devname_);
}

int QEL_DEV_Addr::addr_to_string(char *buffer, size_t length) const {
  QEL_OS::strsncpy(buffer, devname_, length);
  return 0;
}
