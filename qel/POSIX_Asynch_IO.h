#ifndef QEL_POSIX_ASYNCH_IO_H
#define QEL_POSIX_ASYNCH_IO_H

// The POSIX implementations of the asynchronous operations that are real
// POSIX AIO requests: the result base, which is at the same time the
// request's control block (`aiocb`), the operation base, and the stream
// and file reads and writes with their results.
//
// A result is reached as its control block, and back, by static_cast only:
// the interfaces are virtual bases, so the control block's address is not
// the result's. A result is value-initialised, so every control-block
// field the request does not set is zero.
//
// glibc runs one request at a time per descriptor: a stream read that
// waits on an idle socket holds back every write started on the same
// descriptor. For full duplex on one socket, open the write stream on a
// dup()ed descriptor.

#include <aio.h>
#include <cstddef>
#include <cstdint>

#include "qel/Asynch_IO_Impl.h"
#include "qel/Handler.h"

class QEL_POSIX_Proactor;

class QEL_POSIX_Asynch_Result : public virtual QEL_Asynch_Result_Impl,
                                public aiocb {
public:
  ~QEL_POSIX_Asynch_Result() override = default;

  size_t bytes_transferred() const override { return bytes_transferred_; }
  const void *act() const override { return act_; }
  int success() const override { return success_; }
  const void *completion_key() const override { return completion_key_; }
  unsigned long error() const override { return error_; }
  // No event handle on this platform: -1.
  int event() const override { return -1; }
  uint64_t offset() const override { return static_cast<uint64_t>(aio_offset); }
  // Offsets are whole 64-bit values: 0, with EOPNOTSUPP.
  unsigned long offset_high() const override;
  int priority() const override { return aio_reqprio; }
  int signal_number() const override { return aio_sigevent.sigev_signo; }

  void set_bytes_transferred(size_t bytes) { bytes_transferred_ = bytes; }
  void set_error(unsigned long error) { error_ = error; }

  // Hands this result to `proactor`, which must be a POSIX proactor (else
  // logged, -1), as a finished operation.
  int post_completion(QEL_Proactor_Impl *proactor) override;

  // The handler's proxy: the handler to call back, or none when it is gone.
  const QEL_Handler::Proxy_Ptr &handler_proxy() const { return handler_proxy_; }
  // The handler behind the proxy; null when it is gone.
  QEL_Handler *handler() const;

  aiocb *control_block() { return static_cast<aiocb *>(this); }
  static QEL_POSIX_Asynch_Result *of(aiocb *control_block) {
    return static_cast<QEL_POSIX_Asynch_Result *>(control_block);
  }

protected:
  // The event handle and offset_high are not used.
  QEL_POSIX_Asynch_Result(const QEL_Handler::Proxy_Ptr &handler_proxy,
                          const void *act, int event, uint64_t offset,
                          unsigned long offset_high, int priority,
                          int signal_number);
  // Stores the outcome of the request.
  void record(size_t bytes_transferred, int success, const void *completion_key,
              unsigned long error);

private:
  QEL_Handler::Proxy_Ptr handler_proxy_;
  const void *act_;
  size_t bytes_transferred_ = 0;
  int success_ = 0;
  const void *completion_key_ = nullptr;
  unsigned long error_ = 0;
};

// What every POSIX operation shares: the proactor that made it, the one it
// was opened with, the handler's proxy and the handle.
class QEL_POSIX_Asynch_Operation : public virtual QEL_Asynch_Operation_Impl {
public:
  // std::bad_alloc (errno ENOMEM) when the empty proxy cannot be made.
  explicit QEL_POSIX_Asynch_Operation(QEL_POSIX_Proactor *posix_proactor);
  ~QEL_POSIX_Asynch_Operation() override = default;

  // Takes the proxy and the handle (the handler's when `handle` is -1):
  // 0, or -1 when no valid handle is known. The key is not kept.
  int open(const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
           const void *completion_key, QEL_Proactor *proactor) override;
  // Every outstanding request of the proactor on the handle: the result
  // of the proactor's cancel_aio.
  int cancel() override;
  QEL_Proactor *proactor() const override { return proactor_; }
  QEL_POSIX_Proactor *posix_proactor() const { return posix_proactor_; }

protected:
  // Submits a fresh result; it goes when the proactor refuses it. Once
  // submitted the result is not touched again: another thread may be
  // completing it already.
  int start(QEL_POSIX_Asynch_Result *result, int opcode);

  QEL_POSIX_Proactor *posix_proactor_;
  QEL_Proactor *proactor_ = nullptr;
  QEL_Handler::Proxy_Ptr handler_proxy_;
  int handle_ = -1;
};

class QEL_POSIX_Asynch_Read_Stream_Result
    : public QEL_POSIX_Asynch_Result,
      public virtual QEL_Asynch_Read_Stream_Result_Impl {
public:
  QEL_POSIX_Asynch_Read_Stream_Result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block &block, size_t bytes_to_read, const void *act,
      int event, int priority, int signal_number, uint64_t offset = 0);

  size_t bytes_to_read() const override { return aio_nbytes; }
  QEL_Message_Block &message_block() const override { return block_; }
  int handle() const override { return aio_fildes; }
  // Moves the block's write pointer by the bytes read and calls
  // handle_read_stream.
  void complete(size_t bytes_transferred, int success,
                const void *completion_key, unsigned long error) override;

private:
  QEL_Message_Block &block_;
};

class QEL_POSIX_Asynch_Write_Stream_Result
    : public QEL_POSIX_Asynch_Result,
      public virtual QEL_Asynch_Write_Stream_Result_Impl {
public:
  QEL_POSIX_Asynch_Write_Stream_Result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block &block, size_t bytes_to_write, const void *act,
      int event, int priority, int signal_number, uint64_t offset = 0);

  size_t bytes_to_write() const override { return aio_nbytes; }
  QEL_Message_Block &message_block() const override { return block_; }
  int handle() const override { return aio_fildes; }
  // Moves the block's read pointer by the bytes sent (only those) and
  // calls handle_write_stream.
  void complete(size_t bytes_transferred, int success,
                const void *completion_key, unsigned long error) override;

private:
  QEL_Message_Block &block_;
};

class QEL_POSIX_Asynch_Read_File_Result
    : public QEL_POSIX_Asynch_Read_Stream_Result,
      public QEL_Asynch_Read_File_Result_Impl {
public:
  QEL_POSIX_Asynch_Read_File_Result(const QEL_Handler::Proxy_Ptr &handler_proxy,
                                    int handle, QEL_Message_Block &block,
                                    size_t bytes_to_read, const void *act,
                                    uint64_t offset, unsigned long offset_high,
                                    int event, int priority, int signal_number);
  // As the stream read, calling handle_read_file.
  void complete(size_t bytes_transferred, int success,
                const void *completion_key, unsigned long error) override;
};

class QEL_POSIX_Asynch_Write_File_Result
    : public QEL_POSIX_Asynch_Write_Stream_Result,
      public QEL_Asynch_Write_File_Result_Impl {
public:
  QEL_POSIX_Asynch_Write_File_Result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
      QEL_Message_Block &block, size_t bytes_to_write, const void *act,
      uint64_t offset, unsigned long offset_high, int event, int priority,
      int signal_number);
  // As the stream write, calling handle_write_file.
  void complete(size_t bytes_transferred, int success,
                const void *completion_key, unsigned long error) override;
};

class QEL_POSIX_Asynch_Read_Stream
    : public QEL_POSIX_Asynch_Operation,
      public virtual QEL_Asynch_Read_Stream_Impl {
public:
  explicit QEL_POSIX_Asynch_Read_Stream(QEL_POSIX_Proactor *posix_proactor);
  // Reads min(bytes_to_read, block.space()) bytes; none to read: -1 with
  // ENOSPC, nothing logged. Only this block is used, not its chain.
  int read(QEL_Message_Block &block, size_t bytes_to_read, const void *act,
           int priority, int signal_number) override;
};

class QEL_POSIX_Asynch_Write_Stream
    : public QEL_POSIX_Asynch_Operation,
      public virtual QEL_Asynch_Write_Stream_Impl {
public:
  explicit QEL_POSIX_Asynch_Write_Stream(QEL_POSIX_Proactor *posix_proactor);
  // Writes min(bytes_to_write, block.length()) bytes; none to write:
  // logged, -1.
  int write(QEL_Message_Block &block, size_t bytes_to_write, const void *act,
            int priority, int signal_number) override;
};

// Positioned reads at a 64-bit offset (the stream form reads at 0).
class QEL_POSIX_Asynch_Read_File : public QEL_POSIX_Asynch_Read_Stream,
                                   public QEL_Asynch_Read_File_Impl {
public:
  explicit QEL_POSIX_Asynch_Read_File(QEL_POSIX_Proactor *posix_proactor);
  using QEL_POSIX_Asynch_Read_Stream::read;
  // None to read: logged, -1.
  int read(QEL_Message_Block &block, size_t bytes_to_read, uint64_t offset,
           unsigned long offset_high, const void *act, int priority,
           int signal_number) override;
};

// Positioned writes at a 64-bit offset (the stream form writes at 0).
class QEL_POSIX_Asynch_Write_File : public QEL_POSIX_Asynch_Write_Stream,
                                    public QEL_Asynch_Write_File_Impl {
public:
  explicit QEL_POSIX_Asynch_Write_File(QEL_POSIX_Proactor *posix_proactor);
  using QEL_POSIX_Asynch_Write_Stream::write;
  // None to write: logged, -1.
  int write(QEL_Message_Block &block, size_t bytes_to_write, uint64_t offset,
            unsigned long offset_high, const void *act, int priority,
            int signal_number) override;
};

#endif
