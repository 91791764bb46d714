/*
 * Builds AIO read and write requests for datagram sockets and reports their completion to the
 * handler. recv and send wrap the caller's message block in a result object, which doubles as the
 * AIO control block, and give it to start with the matching opcode. When the transfer ends,
 * complete records the outcome, moves the block's pointer and makes the upcall. The block is
 * referenced, not copied, so it must stay alive and its buffer in place until then.
 */
#include "qel/POSIX_Asynch_Dgram.h"

#include <cerrno>
#include <new>

#include "qel/INET_Addr.h"
#include "qel/Log_Macros.h"
#include "qel/Message_Block.h"
#include "qel/POSIX_Proactor.h"

// ------------------------------------------------------------ results

QEL_POSIX_Asynch_Read_Dgram_Result::QEL_POSIX_Asynch_Read_Dgram_Result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block *block, size_t bytes_to_read, int flags, int,
    const void *act, int event, int priority, int signal_number)
    : QEL_POSIX_Asynch_Result(handler_proxy, act, event, 0, 0, priority,
                              signal_number),
      block_(block), remote_address_(new (std::nothrow) QEL_INET_Addr),
      flags_(flags) {
  aio_fildes = handle;
  // The kernel writes straight into the block's free space, starting at the write pointer as it
  // stands now. Moving that pointer while the read is pending would make complete advance it from
  // the wrong place.
  aio_buf = block->wr_ptr();
  aio_nbytes = bytes_to_read;
}

QEL_POSIX_Asynch_Read_Dgram_Result::~QEL_POSIX_Asynch_Read_Dgram_Result() =
    default;

int QEL_POSIX_Asynch_Read_Dgram_Result::remote_address(
    QEL_Addr &address) const {
  // The family is compared first because the raw socket address copied below only makes sense in
  // an object of the same type. A missing address object gives the same -1.
  if (remote_address_ == nullptr ||
      address.get_type() != remote_address_->get_type())
    return -1;
  address.set_addr(remote_address_->get_addr(), remote_address_->get_size());
  return 0;
}

void *QEL_POSIX_Asynch_Read_Dgram_Result::saddr() const {
  return remote_address_ == nullptr ? nullptr : remote_address_->get_addr();
}

void QEL_POSIX_Asynch_Read_Dgram_Result::complete(size_t bytes_transferred,
                                                  int success,
                                                  const void *completion_key,
                                                  unsigned long error) {
  record(bytes_transferred, success, completion_key, error);
  // Advanced before the upcall so that the handler finds the payload by the block's length: a
  // 100-byte datagram read into an empty block gives a length of 100.
  block_->wr_ptr(bytes_transferred);
  if (remote_address_ != nullptr)
    remote_address_->set_size(address_length_);
  const QEL_Asynch_Read_Dgram::Result result(this);
  // The handler may have gone away while the request was pending; the completion then ends without
  // an upcall.
  if (QEL_Handler *const handler = this->handler())
    handler->handle_read_dgram(result);
}

QEL_POSIX_Asynch_Write_Dgram_Result::QEL_POSIX_Asynch_Write_Dgram_Result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
    QEL_Message_Block *block, size_t bytes_to_write, int flags, const void *act,
    int event, int priority, int signal_number)
    : QEL_POSIX_Asynch_Result(handler_proxy, act, event, 0, 0, priority,
                              signal_number),
      block_(block), flags_(flags) {
  aio_fildes = handle;
  // Sending starts at the read pointer, so the bytes from there up to the write pointer are the
  // payload.
  aio_buf = block->rd_ptr();
  aio_nbytes = bytes_to_write;
}

void QEL_POSIX_Asynch_Write_Dgram_Result::complete(size_t bytes_transferred,
                                                   int success,
                                                   const void *completion_key,
                                                   unsigned long error) {
  record(bytes_transferred, success, completion_key, error);
  // Consumes what was sent: after a full 200-byte write from a 200-byte block its length is 0, and
  // the handler can tell a partial transfer by what is left.
  block_->rd_ptr(bytes_transferred);
  const QEL_Asynch_Write_Dgram::Result result(this);
  if (QEL_Handler *const handler = this->handler())
    handler->handle_write_dgram(result);
}

// --------------------------------------------------------- operations

QEL_POSIX_Asynch_Read_Dgram::QEL_POSIX_Asynch_Read_Dgram(
    QEL_POSIX_Proactor *posix_proactor)
    : QEL_POSIX_Asynch_Operation(posix_proactor) {}

int QEL_POSIX_Asynch_Read_Dgram::recv(QEL_Message_Block *block, size_t &,
                                      int flags, int protocol_family,
                                      const void *act, int priority,
                                      int signal_number) {
  if (block == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // The block's free space becomes the request size, so the caller limits a read by the block it
  // supplies. flags is kept in the result for the handler and is not put into an AIO field here.
  QEL_POSIX_Asynch_Read_Dgram_Result *const result = new (std::nothrow)
      QEL_POSIX_Asynch_Read_Dgram_Result(handler_proxy_, handle_, block,
                                         block->space(), flags, protocol_family,
                                         act, posix_proactor_->get_handle(),
                                         priority, signal_number);
  // A result without its address object would complete into nothing.
  if (result != nullptr && !result->remote_address_ready()) {
    // The request has not been started yet, so the result still belongs to this method and can be
    // deleted directly. A failed allocation of the result itself skips this branch and goes to
    // start as null.
    delete result;
    errno = ENOMEM;
    return -1;
  }
  return start(result, QEL_POSIX_Proactor::QEL_OPCODE_READ);
}

QEL_POSIX_Asynch_Write_Dgram::QEL_POSIX_Asynch_Write_Dgram(
    QEL_POSIX_Proactor *posix_proactor)
    : QEL_POSIX_Asynch_Operation(posix_proactor) {}

int QEL_POSIX_Asynch_Write_Dgram::send(QEL_Message_Block *block, size_t &,
                                       int flags, const QEL_Addr &,
                                       const void *act, int priority,
                                       int signal_number) {
  if (block == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Only this block's own data is counted; blocks chained behind it are not sent.
  const size_t bytes_to_write = block->length();
  if (bytes_to_write == 0) {
    QELIB_LOG(LM_ERROR,
              "QEL_POSIX_Asynch_Write_Stream::write:Attempt to write 0 "
              "bytes\n");
    return -1;
  }
  return start(new (std::nothrow) QEL_POSIX_Asynch_Write_Dgram_Result(
                   handler_proxy_, handle_, block, bytes_to_write, flags, act,
                   posix_proactor_->get_handle(), priority, signal_number),
               QEL_POSIX_Proactor::QEL_OPCODE_WRITE);
}
