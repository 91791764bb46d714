#ifndef QEL_AIOCB_NOTIFY_PIPE_MANAGER_H
#define QEL_AIOCB_NOTIFY_PIPE_MANAGER_H

// The AIOCB proactor's wake-up channel: a socket pair whose read end is
// read one byte at a time by an asynchronous read in slot 0, so that a
// byte written by any thread ends a wait in aio_suspend. The write end is
// non-blocking: a full pipe already holds a pending wake-up.
//
// A read that waits cannot be cancelled and closing its descriptor does
// not end it: the destructor closes the write end, which does, and waits
// for the read to end before it closes the read end.

#include "qel/Handler.h"
#include "qel/Message_Block.h"
#include "qel/POSIX_Asynch_IO.h"
#include "qel/Pipe.h"

class QEL_POSIX_AIOCB_Proactor;

class QEL_AIOCB_Notify_Pipe_Manager : public QEL_Handler {
public:
  // Opens the pipe and starts the first read; failures are logged.
  explicit QEL_AIOCB_Notify_Pipe_Manager(QEL_POSIX_AIOCB_Proactor *proactor);
  ~QEL_AIOCB_Notify_Pipe_Manager() override;

  // Writes one byte: 0, also when the pipe is full; -1 on failure.
  int notify();

  // The byte was read: the next read starts (not after the pipe closed).
  void
  handle_read_stream(const QEL_Asynch_Read_Stream::Result &result) override;

private:
  QEL_POSIX_AIOCB_Proactor *proactor_;
  QEL_Message_Block message_block_;
  QEL_Pipe pipe_;
  QEL_POSIX_Asynch_Read_Stream read_stream_;
};

#endif
