#ifndef QEL_UPIPE_STREAM_H
#define QEL_UPIPE_STREAM_H

// A message pipe: messages go into a stream of tasks at its head, and what
// comes back up waits there to be received, whole or a byte range at a
// time. This platform has no rendezvous that links two message pipes, so
// the stream is never linked to a peer: only modules pushed onto it turn
// messages back.

#include <cstddef>
#include <sys/types.h>

#include "qel/SPIPE.h"
#include "qel/Stream_T.h"
#include "qel/Synch_Traits.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "qel/Time_Policy.h"

class QEL_Message_Block;
class QEL_Time_Value;

class QEL_UPIPE_Stream : public QEL_SPIPE {
public:
  typedef QEL_Stream<QEL_MT_SYNCH, QEL_System_Time_Policy> MT_Stream;

  QEL_UPIPE_Stream() = default;
  // Releases the rest of a partly received message; the stream closes with
  // its modules.
  virtual ~QEL_UPIPE_Stream();

  // Time-outs are absolute, as in the stream's queues; null waits for as
  // long as it takes.

  // Puts the message into the stream: 0, or -1 with the message still the
  // caller's.
  int send(QEL_Message_Block *mb, QEL_Time_Value *timeout = nullptr);
  // The next message (first the rest of one partly received by bytes):
  // 0, or -1 (EAGAIN when the time-out expired).
  int recv(QEL_Message_Block *&mb, QEL_Time_Value *timeout = nullptr);

  // A copy of the bytes goes as one message of that size: `n`, or -1
  // (ENOMEM when no message can be made).
  ssize_t send(const char *buffer, size_t n, QEL_Time_Value *timeout = nullptr);
  // At most `n` bytes of one message: a message longer than `n` is held
  // and its rest comes with the next calls; bytes of two messages never
  // meet in one call. The count, which is 0 for an empty message, or -1.
  // One thread at a time receives by bytes.
  ssize_t recv(char *buffer, size_t n, QEL_Time_Value *timeout = nullptr);

  // send() until all `n` bytes went: `n`, or -1 at the first failure.
  ssize_t send_n(const char *buffer, size_t n,
                 QEL_Time_Value *timeout = nullptr);
  // recv() until `n` bytes came or an empty message ended them: the count,
  // or -1 at the first failure.
  ssize_t recv_n(char *buffer, size_t n, QEL_Time_Value *timeout = nullptr);

  // The stream's control exchange: the reply's result, or -1 when the
  // request could not be made (ENOMEM), put or answered.
  int control(int cmd, void *arg);

  int get_remote_addr(QEL_SPIPE_Addr &addr) const;

  // Drops one reference; the last one closes the handle and the stream
  // with its modules and gives that result. No rendezvous takes a
  // reference on this platform, so this gives 0 and the pipe stays usable.
  int close();

protected:
  // For subclasses that stack their own modules on the pipe.
  MT_Stream &stream() { return stream_; }

private:
  QEL_Message_Block *held_ = nullptr;
  QEL_SPIPE_Addr remote_addr_;
  MT_Stream stream_;
  QEL_Thread_Mutex lock_;
  int reference_count_ QEL_GUARDED_BY(lock_) = 0;
};

#endif
