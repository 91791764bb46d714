/*
 * Turns reads and writes on message blocks into POSIX AIO requests and reports their outcome to
 * the application's handler. An operation is opened first, which fixes the descriptor and the
 * handler's proxy; a read or write then caps its size to the block, allocates a result that
 * doubles as the control block, and passes it to the proactor through start. When the request
 * ends, complete on that result stores the outcome, moves the block's pointer and calls the
 * handler if it still exists. The block is held by reference, so it must outlive the request.
 */
#include "qel/POSIX_Asynch_IO.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "qel/Log_Macros.h"
#include "qel/Message_Block.h"
#include "qel/OS_Errno.h"
#include "qel/POSIX_Proactor.h"

// ------------------------------------------------------------- result

QEL_POSIX_Asynch_Result::QEL_POSIX_Asynch_Result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, const void *act, int,
    uint64_t offset, unsigned long, int priority, int signal_number)
    : aiocb(), handler_proxy_(handler_proxy), act_(act) {
  // These control-block fields are also the storage behind priority(), signal_number() and
  // offset(), so changing them later changes what a handler is told. Descriptor, buffer and length
  // are left to the derived constructors.
  aio_reqprio = priority;
  aio_sigevent.sigev_signo = signal_number;
  aio_offset = static_cast<off_t>(offset);
}

unsigned long QEL_POSIX_Asynch_Result::offset_high() const {
  errno = EOPNOTSUPP;
  return 0;
}

// Looks the handler up at the moment of the call, not when the request was made, so a handler
// destroyed in the meantime gives null instead of a dangling pointer. A result without a proxy
// gives null too.
QEL_Handler *QEL_POSIX_Asynch_Result::handler() const {
  const QEL_Handler::Proxy *const proxy = handler_proxy_.get();
  return proxy == nullptr ? nullptr : proxy->handler();
}

// Has to run before the handler is called, because the accessors a callback uses read these
// fields.
void QEL_POSIX_Asynch_Result::record(size_t bytes_transferred, int success,
                                     const void *completion_key,
                                     unsigned long error) {
  bytes_transferred_ = bytes_transferred;
  success_ = success;
  completion_key_ = completion_key;
  error_ = error;
}

int QEL_POSIX_Asynch_Result::post_completion(QEL_Proactor_Impl *proactor) {
  QEL_POSIX_Proactor *const posix =
      dynamic_cast<QEL_POSIX_Proactor *>(proactor);
  // The cast fails for a null proactor as well as for another implementation. The result has not
  // been handed over then, so it still belongs to the caller.
  if (posix == nullptr) {
    QELIB_LOG(LM_ERROR, "Dynamic cast to POSIX Proactor failed\n");
    return -1;
  }
  return posix->post_completion(this);
}

// ---------------------------------------------------------- operation

QEL_POSIX_Asynch_Operation::QEL_POSIX_Asynch_Operation(
    QEL_POSIX_Proactor *posix_proactor)
    : posix_proactor_(posix_proactor) {}

// Must succeed before a request is started, since reads and writes take the handle and the proxy
// from here. A failed call still overwrites both, so an earlier successful open is lost.
int QEL_POSIX_Asynch_Operation::open(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle, const void *,
    QEL_Proactor *proactor) {
  proactor_ = proactor;
  handler_proxy_ = handler_proxy;
  handle_ = handle;
  // An explicit handle wins; the handler is asked only when -1 was passed. With no handler, or one
  // that itself answers -1, the open fails.
  if (handle_ == -1) {
    const QEL_Handler::Proxy *const proxy = handler_proxy_.get();
    QEL_Handler *const handler = proxy == nullptr ? nullptr : proxy->handler();
    if (handler != nullptr)
      handle_ = handler->handle();
  }
  return handle_ == -1 ? -1 : 0;
}

int QEL_POSIX_Asynch_Operation::cancel() {
  return posix_proactor_ == nullptr ? -1 : posix_proactor_->cancel_aio(handle_);
}

// The caller gives up the result whatever the outcome: the proactor has it after a successful
// submit, and a refused one is deleted here.
int QEL_POSIX_Asynch_Operation::start(QEL_POSIX_Asynch_Result *result,
                                      int opcode) {
  // Callers pass the outcome of a nothrow new straight in, so a failed allocation is reported in
  // this one place.
  if (result == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  const int started = posix_proactor_->start_aio(result, opcode);
  if (started == -1) {
    // Declared ahead of the delete so that it is still in scope while the destructor runs, which
    // could otherwise disturb the errno that explains the refusal.
    const QEL_Errno_Guard keep_reason;
    delete result;
  }
  return started;
}

// ------------------------------------------------------- stream results

QEL_POSIX_Asynch_Read_Stream_Result::QEL_POSIX_Asynch_Read_Stream_Result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block &block, size_t bytes_to_read, const void *act, int event,
    int priority, int signal_number, uint64_t offset)
    : QEL_POSIX_Asynch_Result(handler_proxy, act, event, offset, 0, priority,
                              signal_number),
      block_(block) {
  // The target is the write pointer, so new data goes behind what the block already holds. Nothing
  // may move that pointer while the request is pending, because complete adds the count to
  // wherever it then stands.
  aio_fildes = handle;
  aio_buf = block.wr_ptr();
  aio_nbytes = bytes_to_read;
}

void QEL_POSIX_Asynch_Read_Stream_Result::complete(size_t bytes_transferred,
                                                   int success,
                                                   const void *completion_key,
                                                   unsigned long error) {
  // Outcome and pointer are settled before the handler is looked up, so the block is up to date
  // even if the handler has gone. The Result wrapper lives in this stack frame; a handler must not
  // keep a reference to it.
  record(bytes_transferred, success, completion_key, error);
  block_.wr_ptr(bytes_transferred);
  const QEL_Asynch_Read_Stream::Result result(this);
  if (QEL_Handler *const handler = this->handler())
    handler->handle_read_stream(result);
}

QEL_POSIX_Asynch_Write_Stream_Result::QEL_POSIX_Asynch_Write_Stream_Result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block &block, size_t bytes_to_write, const void *act, int event,
    int priority, int signal_number, uint64_t offset)
    : QEL_POSIX_Asynch_Result(handler_proxy, act, event, offset, 0, priority,
                              signal_number),
      block_(block) {
  // The request sends straight from the block's memory, so the bytes must stay unchanged until
  // completion.
  aio_fildes = handle;
  aio_buf = block.rd_ptr();
  aio_nbytes = bytes_to_write;
}

void QEL_POSIX_Asynch_Write_Stream_Result::complete(size_t bytes_transferred,
                                                    int success,
                                                    const void *completion_key,
                                                    unsigned long error) {
  record(bytes_transferred, success, completion_key, error);
  // After a partial write the block starts at the first unsent byte: with 1000 bytes queued and
  // 400 sent, length() is 600 and a further write can continue from there.
  block_.rd_ptr(bytes_transferred);
  const QEL_Asynch_Write_Stream::Result result(this);
  if (QEL_Handler *const handler = this->handler())
    handler->handle_write_stream(result);
}

// The event comes after the offsets here but before the priority in the stream constructor. These
// are all integers that convert silently, so a swapped argument would still compile.
QEL_POSIX_Asynch_Read_File_Result::QEL_POSIX_Asynch_Read_File_Result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block &block, size_t bytes_to_read, const void *act,
    uint64_t offset, unsigned long, int event, int priority, int signal_number)
    : QEL_POSIX_Asynch_Read_Stream_Result(handler_proxy, handle, block,
                                          bytes_to_read, act, event, priority,
                                          signal_number, offset) {}

void QEL_POSIX_Asynch_Read_File_Result::complete(size_t bytes_transferred,
                                                 int success,
                                                 const void *completion_key,
                                                 unsigned long error) {
  // Repeats the stream version's steps instead of calling it, because that one would call
  // handle_read_stream. The block is reached through its accessor since the member is private to
  // the base.
  record(bytes_transferred, success, completion_key, error);
  message_block().wr_ptr(bytes_transferred);
  const QEL_Asynch_Read_File::Result result(this);
  if (QEL_Handler *const handler = this->handler())
    handler->handle_read_file(result);
}

QEL_POSIX_Asynch_Write_File_Result::QEL_POSIX_Asynch_Write_File_Result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block &block, size_t bytes_to_write, const void *act,
    uint64_t offset, unsigned long, int event, int priority, int signal_number)
    : QEL_POSIX_Asynch_Write_Stream_Result(handler_proxy, handle, block,
                                           bytes_to_write, act, event, priority,
                                           signal_number, offset) {}

void QEL_POSIX_Asynch_Write_File_Result::complete(size_t bytes_transferred,
                                                  int success,
                                                  const void *completion_key,
                                                  unsigned long error) {
  // Kept apart from the stream version for the same reason as the file read: only the callback
  // differs, and calling the base would invoke the wrong one.
  record(bytes_transferred, success, completion_key, error);
  message_block().rd_ptr(bytes_transferred);
  const QEL_Asynch_Write_File::Result result(this);
  if (QEL_Handler *const handler = this->handler())
    handler->handle_write_file(result);
}

// ------------------------------------------------ stream and file ops

QEL_POSIX_Asynch_Read_Stream::QEL_POSIX_Asynch_Read_Stream(
    QEL_POSIX_Proactor *posix_proactor)
    : QEL_POSIX_Asynch_Operation(posix_proactor) {}

int QEL_POSIX_Asynch_Read_Stream::read(QEL_Message_Block &block,
                                       size_t bytes_to_read, const void *act,
                                       int priority, int signal_number) {
  // A request for 4096 bytes with 1000 bytes of space reads 1000, so the kernel cannot write past
  // the block.
  const size_t n = std::min(bytes_to_read, block.space());
  if (n == 0) {
    errno = ENOSPC;
    return -1;
  }
  // The proactor's handle fills the event argument, which the base result ignores.
  return start(new (std::nothrow) QEL_POSIX_Asynch_Read_Stream_Result(
                   handler_proxy_, handle_, block, n, act,
                   posix_proactor_->get_handle(), priority, signal_number),
               QEL_POSIX_Proactor::QEL_OPCODE_READ);
}

QEL_POSIX_Asynch_Write_Stream::QEL_POSIX_Asynch_Write_Stream(
    QEL_POSIX_Proactor *posix_proactor)
    : QEL_POSIX_Asynch_Operation(posix_proactor) {}

int QEL_POSIX_Asynch_Write_Stream::write(QEL_Message_Block &block,
                                         size_t bytes_to_write, const void *act,
                                         int priority, int signal_number) {
  // Only this block's own unread bytes count, so asking for more than it holds sends what is
  // there.
  const size_t n = std::min(bytes_to_write, block.length());
  if (n == 0) {
    QELIB_LOG(LM_ERROR,
              "QEL_POSIX_Asynch_Write_Stream::write:Attempt to write 0 "
              "bytes\n");
    return -1;
  }
  return start(new (std::nothrow) QEL_POSIX_Asynch_Write_Stream_Result(
                   handler_proxy_, handle_, block, n, act,
                   posix_proactor_->get_handle(), priority, signal_number),
               QEL_POSIX_Proactor::QEL_OPCODE_WRITE);
}

QEL_POSIX_Asynch_Read_File::QEL_POSIX_Asynch_Read_File(
    QEL_POSIX_Proactor *posix_proactor)
    : QEL_POSIX_Asynch_Read_Stream(posix_proactor) {}

int QEL_POSIX_Asynch_Read_File::read(QEL_Message_Block &block,
                                     size_t bytes_to_read, uint64_t offset,
                                     unsigned long offset_high, const void *act,
                                     int priority, int signal_number) {
  // The offset is not remembered between calls: a caller reading 4096 bytes at 0 passes 4096
  // itself for the next piece, or less after a short read.
  const size_t n = std::min(bytes_to_read, block.space());
  if (n == 0) {
    QELIB_LOG(LM_ERROR,
              "QEL_POSIX_Asynch_Read_File::read:Attempt to read 0 bytes or no "
              "space in the message block\n");
    return -1;
  }
  return start(new (std::nothrow) QEL_POSIX_Asynch_Read_File_Result(
                   handler_proxy_, handle_, block, n, act, offset, offset_high,
                   posix_proactor_->get_handle(), priority, signal_number),
               QEL_POSIX_Proactor::QEL_OPCODE_READ);
}

QEL_POSIX_Asynch_Write_File::QEL_POSIX_Asynch_Write_File(
    QEL_POSIX_Proactor *posix_proactor)
    : QEL_POSIX_Asynch_Write_Stream(posix_proactor) {}

int QEL_POSIX_Asynch_Write_File::write(QEL_Message_Block &block,
                                       size_t bytes_to_write, uint64_t offset,
                                       unsigned long offset_high,
                                       const void *act, int priority,
                                       int signal_number) {
  // The cap is the same as for the stream write; the offset plays no part in it and goes unchanged
  // into the control block.
  const size_t n = std::min(bytes_to_write, block.length());
  if (n == 0) {
    QELIB_LOG(LM_ERROR,
              "QEL_POSIX_Asynch_Write_File::write:Attempt to write 0 bytes\n");
    return -1;
  }
  return start(new (std::nothrow) QEL_POSIX_Asynch_Write_File_Result(
                   handler_proxy_, handle_, block, n, act, offset, offset_high,
                   posix_proactor_->get_handle(), priority, signal_number),
               QEL_POSIX_Proactor::QEL_OPCODE_WRITE);
}
