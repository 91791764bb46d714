/*
 * Turns a call from any thread into the completion of an asynchronous read, which the proactor can
 * wait for. The constructor opens the pipe, gives its read end to the proactor and starts a
 * one-byte read; notify() completes that read, and handle_read_stream() starts the next, so one
 * stays pending until the destructor breaks the chain.
 */
#include "qel/AIOCB_Notify_Pipe_Manager.h"

#include <cerrno>
#include <fcntl.h>

#include "qel/Log_Macros.h"
#include "qel/POSIX_AIOCB_Proactor.h"
#include "qel/QEL.h"
#include "qel/Send_No_Signal.h"

QEL_AIOCB_Notify_Pipe_Manager::QEL_AIOCB_Notify_Pipe_Manager(
    QEL_POSIX_AIOCB_Proactor *proactor)
    : proactor_(proactor), message_block_(4), read_stream_(proactor) {
  if (pipe_.open(65535) == -1)
    QELIB_LOG(LM_ERROR, "%N:%l:%p\n",
              "QEL_AIOCB_Notify_Pipe_Manager::QEL_AIOCB_Notify_Pipe_Manager:"
              "Open of pipe failed");
  QEL::set_flags(pipe_.write_handle(), O_NONBLOCK);
  // Blocking, so that the asynchronous read waits on an empty pipe instead of failing at once with
  // EAGAIN.
  QEL::clr_flags(pipe_.read_handle(), O_NONBLOCK);
  proactor_->set_notify_handle(pipe_.read_handle());
  if (read_stream_.open(proxy(), pipe_.read_handle(), nullptr, nullptr) == -1)
    QELIB_LOG(LM_ERROR, "%N:%l:%p\n",
              "QEL_AIOCB_Notify_Pipe_Manager::QEL_AIOCB_Notify_Pipe_Manager:"
              "Open on Read Stream failed");
  if (read_stream_.read(message_block_, 1, nullptr, 0, 0) == -1)
    QELIB_LOG(LM_ERROR, "%N:%l:%p\n",
              "QEL_AIOCB_Notify_Pipe_Manager::QEL_AIOCB_Notify_Pipe_Manager:"
              "Read from pipe failed");
}

QEL_AIOCB_Notify_Pipe_Manager::~QEL_AIOCB_Notify_Pipe_Manager() {
  // The read that the closing write end ends must not start another.
  proxy()->reset();
  read_stream_.cancel();
  pipe_.close_write();
  proactor_->wait_for_notify_read();
  pipe_.close_read();
}

int QEL_AIOCB_Notify_Pipe_Manager::notify() {
  const char byte = 0;
  // errno counts only when the send did not report its one byte written.
  if (qel_send_no_signal(pipe_.write_handle(), &byte, 1) == 1 ||
      errno == EAGAIN)
    return 0;
  return -1;
}

void QEL_AIOCB_Notify_Pipe_Manager::handle_read_stream(
    const QEL_Asynch_Read_Stream::Result &result) {
  // Drops the byte received, since only its arrival matters. Without this the block of 4 would
  // have no room left after four reads.
  message_block_.wr_ptr(message_block_.rd_ptr());
  // An empty or failed read means the pipe is closing.
  if (result.success() == 0 || result.bytes_transferred() == 0)
    return;
  if (read_stream_.read(message_block_, 1, nullptr, 0, 0) == -1)
    QELIB_LOG(LM_ERROR, "%N:%l:(%P | %t):%p\n",
              "QEL_AIOCB_Notify_Pipe_Manager::handle_read_stream:Read from "
              "pipe failed");
}
