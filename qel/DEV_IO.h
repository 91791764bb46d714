#ifndef QEL_DEV_IO_H
#define QEL_DEV_IO_H

// Devices as I/O endpoints: one handle and the device's address.

#include <cstddef>
#include <sys/types.h>

#include "qel/DEV_Addr.h"
#include "qel/IO_SAP.h"

class QEL_DEV : public QEL_IO_SAP {
public:
  // Closes the handle (a handle of -1 makes close fail), which becomes -1.
  int close();

protected:
  QEL_DEV() = default;
};

class QEL_DEV_IO : public QEL_DEV {
public:
  QEL_DEV_IO() = default;

  // The device's address: 0.
  int get_local_addr(QEL_DEV_Addr &addr) const;
  int get_remote_addr(QEL_DEV_Addr &addr) const;

  ssize_t send(const void *buf, size_t n) const;
  ssize_t recv(void *buf, size_t n) const;
  // `n` arguments after it as (buffer, length) pairs, in one call.
  ssize_t send(size_t n, ...) const;
  ssize_t recv(size_t n, ...) const;

  const QEL_DEV_Addr &addr() const { return addr_; }

private:
  QEL_DEV_Addr addr_;
  friend class QEL_DEV_Connector;
};

#endif
