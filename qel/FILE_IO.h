#ifndef QEL_FILE_IO_H
#define QEL_FILE_IO_H

// Files as I/O endpoints: one handle and the file's address. Like every
// wrapper of a handle, copying copies the handle number and destruction
// never closes it.

#include <cstdint>
#include <cstdio>
#include <sys/types.h>
#include <sys/uio.h>

#include "qel/FILE_Addr.h"
#include "qel/IO_SAP.h"

struct QEL_FILE_Info {
  uint32_t mode_;
  uint32_t nlink_;
  uint32_t size_;
};

class QEL_FILE : public QEL_IO_SAP {
public:
  // Closes a valid handle; the handle becomes -1.
  int close();
  // Mode, link count and size: 0, or fstat's result.
  int get_info(QEL_FILE_Info *info);
  int get_info(QEL_FILE_Info &info) { return get_info(&info); }
  int truncate(off_t length);
  off_t seek(off_t offset, int whence = SEEK_CUR);
  off_t tell();
  // The file's address into a QEL_FILE_Addr (-1 for another kind).
  int get_local_addr(QEL_Addr &addr) const;
  int get_remote_addr(QEL_Addr &addr) const;
  // Closes and unlinks the file: unlink's result.
  int remove();
  int unlink();

  const QEL_FILE_Addr &addr() const { return addr_; }

protected:
  QEL_FILE() = default;

  QEL_FILE_Addr addr_;
  friend class QEL_FILE_Connector;
};

class QEL_FILE_IO : public QEL_FILE {
public:
  QEL_FILE_IO() = default;

  ssize_t send(const void *buf, size_t n) const;
  ssize_t recv(void *buf, size_t n) const;
  // `n` arguments after it as (buffer, length) pairs, in one call.
  ssize_t send(size_t n, ...) const;
  ssize_t recv(size_t n, ...) const;
  // Reads the whole file into a buffer made here (the caller frees it with
  // delete[]); 0 with a null base for an empty file.
  ssize_t recvv(iovec *io_vec);
};

#endif
