/*
 * Carries out file operations through system calls on the stored handle. The path in addr_ only
 * names the file: address queries copy it and unlink uses it, so both still work after close.
 * Reads, writes and seeks share the descriptor's one file offset.
 */
#include "qel/FILE_IO.h"

#include <cerrno>
#include <cstdarg>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "qel/OS_NS_unistd.h"
#include "qel/Variadic_IO.h"

int QEL_FILE::close() {
  if (get_handle() == -1)
    return 0;
  const int result = ::close(get_handle());
  // Cleared even when close fails, so a second call returns 0 and cannot close a number the system
  // has since given to another file.
  set_handle(-1);
  return result;
}

int QEL_FILE::get_info(QEL_FILE_Info *info) {
  struct stat st;
  const int result = ::fstat(get_handle(), &st);
  if (result == 0) {
    info->mode_ = static_cast<uint32_t>(st.st_mode);
    info->nlink_ = static_cast<uint32_t>(st.st_nlink);
    info->size_ = static_cast<uint32_t>(st.st_size);
  }
  return result;
}

int QEL_FILE::truncate(off_t length) {
  return ::ftruncate(get_handle(), length);
}

off_t QEL_FILE::seek(off_t offset, int whence) {
  return ::lseek(get_handle(), offset, whence);
}

off_t QEL_FILE::tell() {
  return ::lseek(get_handle(), 0, SEEK_CUR);
}

int QEL_FILE::get_local_addr(QEL_Addr &addr) const {
  QEL_FILE_Addr *file = dynamic_cast<QEL_FILE_Addr *>(&addr);
  if (file == nullptr)
    return -1;
  *file = addr_;
  return 0;
}

int QEL_FILE::get_remote_addr(QEL_Addr &addr) const {
  return get_local_addr(addr);
}

int QEL_FILE::remove() {
  // The result of close is dropped; the path outlives the handle, so unlink can still find the
  // file.
  close();
  return unlink();
}

int QEL_FILE::unlink() {
  return ::unlink(addr_.get_path_name());
}

ssize_t QEL_FILE_IO::send(const void *buf, size_t n) const {
  return ::write(get_handle(), buf, n);
}

ssize_t QEL_FILE_IO::recv(void *buf, size_t n) const {
  return ::read(get_handle(), buf, n);
}

ssize_t QEL_FILE_IO::send(size_t n, ...) const {
  va_list args;
  va_start(args, n);
  // The count is of arguments, not pairs: two buffers with their lengths make n 4.
  const ssize_t result = QEL::transfer_pairs(get_handle(), n, args, ::writev);
  va_end(args);
  return result;
}

ssize_t QEL_FILE_IO::recv(size_t n, ...) const {
  va_list args;
  va_start(args, n);
  const ssize_t result = QEL::transfer_pairs(get_handle(), n, args, ::readv);
  va_end(args);
  return result;
}

ssize_t QEL_FILE_IO::recvv(iovec *io_vec) {
  io_vec->iov_base = nullptr;
  struct stat st;
  if (::fstat(get_handle(), &st) == 0 && st.st_size == 0)
    return 0;
  char *buffer = st.st_size > 0
                     ? new (std::nothrow) char[static_cast<size_t>(st.st_size)]
                     : nullptr;
  if (buffer == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  io_vec->iov_base = buffer;
  const ssize_t result =
      QEL_OS::read_n(get_handle(), buffer, static_cast<size_t>(st.st_size));
  // After a failed read the length is 0 but the base still points to the buffer, so the caller
  // must free it then too.
  io_vec->iov_len = result > 0 ? static_cast<size_t>(result) : 0;
  return result;
}
