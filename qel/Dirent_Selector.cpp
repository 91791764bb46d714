/*
 * Holds the result of scandir, whose array and entries are separate allocations, and frees both in
 * close(), which the destructor and open() also run.
 */
#include "qel/Dirent_Selector.h"

#include <cerrno>

#include "qel/OS_NS_stdlib.h"

QEL_Dirent_Selector::~QEL_Dirent_Selector() {
  close();
}

int QEL_Dirent_Selector::open(const char *directory,
                              QEL_SCANDIR_SELECTOR selector,
                              QEL_SCANDIR_COMPARATOR comparator) {
  close();
  if (directory == nullptr) {
    errno = EINVAL;
    return -1;
  }
  n_ = ::scandir(directory, &namelist_, selector, comparator);
  if (n_ < 0)
    namelist_ = nullptr;
  return n_;
}

int QEL_Dirent_Selector::close() {
  // Last first: the count ends one below 0.
  while (--n_ >= 0)
    QEL_OS::free(namelist_[n_]);
  // The array goes last, because the loop above reads the entry pointers from it.
  QEL_OS::free(namelist_);
  namelist_ = nullptr;
  n_ = -1;
  return 0;
}
