#ifndef QEL_MEM_IO_H
#define QEL_MEM_IO_H

// One side of a shared-memory stream: the rendezvous socket and the
// strategy that moves message nodes through the shared pool.

#include <cstddef>
#include <sys/types.h>

#include "qel/MEM_SAP.h"
#include "qel/SOCK.h"

class QEL_Message_Block;
class QEL_Time_Value;

class QEL_MEM_IO : public QEL_SOCK {
public:
  // Offsets over the socket; the only strategy there is.
  enum Signal_Strategy { Reactive = 0 };

  QEL_MEM_IO() = default;
  ~QEL_MEM_IO();

  QEL_MEM_IO(const QEL_MEM_IO &) = delete;
  QEL_MEM_IO &operator=(const QEL_MEM_IO &) = delete;

  // Opens the shared pool for `strategy` (-1 for any but Reactive).
  // `pool_owner`: this side made the pool and removes it on failure.
  int init(const char *pool_name, int strategy,
           QEL_MEM_SAP::MALLOC_OPTIONS *options, bool pool_owner = true);
  int fini();

  // The readable bytes of the message's continuation chain as one node:
  // their total, 0 (nothing sent) for an empty chain, or -1.
  ssize_t send(const QEL_Message_Block *message,
               const QEL_Time_Value *timeout = nullptr);
  ssize_t send(const void *buf, size_t len, int flags = 0,
               const QEL_Time_Value *timeout = nullptr);
  // Copies received data out of the current node, moving to the next one
  // when it is used up; 0 at the end of the stream (the peer's empty node
  // or a closed connection). A node's size is taken once, when it arrives:
  // a peer that rewrites it later changes nothing here. -1 with errno as
  // QEL_MEM_SAP::recv_buf sets it (EBADMSG for a node or offset that lies,
  // ECONNRESET for a peer gone within an offset); the next call goes on
  // with the next node.
  ssize_t recv(void *buf, size_t len, int flags = 0,
               const QEL_Time_Value *timeout = nullptr);

  QEL_MEM_SAP *deliver_strategy() const { return deliver_strategy_; }

protected:
  // Sends an empty node: the end of the stream.
  int send_end_marker();

private:
  // Gives the node being read back to the pool.
  void release_received();

  QEL_MEM_SAP *deliver_strategy_ = nullptr;
  // The node being read, as it was checked on arrival, and how much of it
  // the caller has had.
  QEL_MEM_SAP_Arrival received_;
  size_t recv_pos_ = 0;
};

#endif
