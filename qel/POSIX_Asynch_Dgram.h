#ifndef QEL_POSIX_ASYNCH_DGRAM_H
#define QEL_POSIX_ASYNCH_DGRAM_H

// Datagram reads and writes as plain AIO requests on the socket. AIO has no
// recvfrom or sendto: a read receives the payload but not the sender's
// address (remote_address yields a default address), and a write goes to
// the socket's connected peer whatever address the caller names.

#include <cstddef>
#include <memory>

#include "qel/POSIX_Asynch_IO.h"

class QEL_INET_Addr;

class QEL_POSIX_Asynch_Read_Dgram_Result
    : public QEL_POSIX_Asynch_Result,
      public virtual QEL_Asynch_Read_Dgram_Result_Impl {
public:
  // Check remote_address_ready(): the address object may be missing when
  // memory ran out.
  QEL_POSIX_Asynch_Read_Dgram_Result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block *block, size_t bytes_to_read, int flags,
      int protocol_family, const void *act, int event, int priority,
      int signal_number);
  ~QEL_POSIX_Asynch_Read_Dgram_Result() override;

  bool remote_address_ready() const { return remote_address_ != nullptr; }

  QEL_Message_Block *message_block() const override { return block_; }
  size_t bytes_to_read() const override { return aio_nbytes; }
  // -1 when `address` is of another family; else the (default) sender
  // address copied into it, 0.
  int remote_address(QEL_Addr &address) const override;
  int flags() const override { return flags_; }
  int handle() const override { return aio_fildes; }
  // The raw socket address of the remote address object.
  void *saddr() const;

  // Moves the block's write pointer by the bytes read and calls
  // handle_read_dgram.
  void complete(size_t bytes_transferred, int success,
                const void *completion_key, unsigned long error) override;

private:
  QEL_Message_Block *block_;
  std::unique_ptr<QEL_INET_Addr> remote_address_;
  int address_length_ = 0;
  int flags_;
};

class QEL_POSIX_Asynch_Write_Dgram_Result
    : public QEL_POSIX_Asynch_Result,
      public virtual QEL_Asynch_Write_Dgram_Result_Impl {
public:
  QEL_POSIX_Asynch_Write_Dgram_Result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block *block, size_t bytes_to_write, int flags,
      const void *act, int event, int priority, int signal_number);

  size_t bytes_to_write() const override { return aio_nbytes; }
  QEL_Message_Block *message_block() const override { return block_; }
  int flags() const override { return flags_; }
  int handle() const override { return aio_fildes; }
  // Moves the block's read pointer by the bytes sent and calls
  // handle_write_dgram.
  void complete(size_t bytes_transferred, int success,
                const void *completion_key, unsigned long error) override;

private:
  QEL_Message_Block *block_;
  int flags_;
};

class QEL_POSIX_Asynch_Read_Dgram : public QEL_POSIX_Asynch_Operation,
                                    public virtual QEL_Asynch_Read_Dgram_Impl {
public:
  explicit QEL_POSIX_Asynch_Read_Dgram(QEL_POSIX_Proactor *posix_proactor);
  // Reads into the block's whole free space (a full block asks 0 bytes);
  // the chain is ignored, `number_of_bytes_recvd` is not written.
  int recv(QEL_Message_Block *block, size_t &number_of_bytes_recvd, int flags,
           int protocol_family, const void *act, int priority,
           int signal_number) override;
};

class QEL_POSIX_Asynch_Write_Dgram
    : public QEL_POSIX_Asynch_Operation,
      public virtual QEL_Asynch_Write_Dgram_Impl {
public:
  explicit QEL_POSIX_Asynch_Write_Dgram(QEL_POSIX_Proactor *posix_proactor);
  // Sends the block's data to the connected peer; an empty block is
  // logged and refused (-1, errno unchanged).
  int send(QEL_Message_Block *block, size_t &number_of_bytes_sent, int flags,
           const QEL_Addr &remote_addr, const void *act, int priority,
           int signal_number) override;
};

#endif
