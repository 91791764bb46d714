#ifndef QEL_SPIPE_STREAM_H
#define QEL_SPIPE_STREAM_H

#include <cstddef>
#include <sys/types.h>

#include "qel/SPIPE.h"

// One opened rendezvous pipe.
class QEL_SPIPE_Stream : public QEL_SPIPE {
public:
  QEL_SPIPE_Stream() = default;

  // `count` / 2 pairs (buffer pointer, size_t length) follow `count`; they
  // go in one gathering write (scattering read). An odd count drops the
  // last argument; more pairs than one call takes give -1 with EINVAL.
  ssize_t send(size_t count, ...) const;
  ssize_t recv(size_t count, ...) const;

  int get_remote_addr(QEL_SPIPE_Addr &addr) const;
  void set_remote_addr(const QEL_SPIPE_Addr &addr) { remote_addr_ = addr; }

private:
  QEL_SPIPE_Addr remote_addr_;
};

#endif
