/*
 * Separates starting an operation and reading its outcome from the way a proactor does the I/O. A
 * start call goes down from a facade through an operation interface, which open must first have
 * given its handler proxy, handle, completion key and proactor. The outcome comes back through a
 * result interface: post_completion hands the finished result to the proactor implementation, and
 * complete records the outcome and reaches the handler. The classes here are abstract and hold no
 * state.
 */
#ifndef QEL_ASYNCH_IO_IMPL_H
#define QEL_ASYNCH_IO_IMPL_H

// The interfaces behind the facades of qel/Asynch_IO.h, which a proactor
// implementation supplies. Operation interfaces share
// QEL_Asynch_Operation_Impl, result interfaces QEL_Asynch_Result_Impl, as
// virtual bases, so that an implementation class inherits its kind's
// interface together with its own common base.

#include <cstddef>
#include <cstdint>

#include "qel/Asynch_IO.h"
#include "qel/Handler.h"

class QEL_Proactor_Impl;

// Because the kinds derive from this base virtually, static_cast cannot turn a pointer to it into
// a kind's interface. Code that needs the start call must keep the kind's own pointer, as the
// facades do.
class QEL_Asynch_Operation_Impl {
public:
  virtual ~QEL_Asynch_Operation_Impl() = default;
  // 0, or -1 when no valid handle is known (or the kind refuses).
  virtual int open(const QEL_Handler::Proxy_Ptr &handler_proxy, int handle,
                   const void *completion_key, QEL_Proactor *proactor) = 0;
  // Works on the handle given to open, not on a request: no argument names one, so a single start
  // cannot be withdrawn by itself.
  virtual int cancel() = 0;
  virtual QEL_Proactor *proactor() const = 0;
};

class QEL_Asynch_Read_Stream_Impl : public virtual QEL_Asynch_Operation_Impl {
public:
  // The block is used after this call returns and comes back by reference in the result, so it
  // must live until the callback. With 60 bytes of space, a request for 100 reads at most 60.
  virtual int read(QEL_Message_Block &block, size_t bytes_to_read,
                   const void *act, int priority, int signal_number) = 0;
};

class QEL_Asynch_Write_Stream_Impl : public virtual QEL_Asynch_Operation_Impl {
public:
  // The block must stay alive until the callback, as for a read. A block holding 40 bytes limits a
  // request for 100 to 40.
  virtual int write(QEL_Message_Block &block, size_t bytes_to_write,
                    const void *act, int priority, int signal_number) = 0;
};

// The stream interface is a virtual base too, so a class that also inherits a stream
// implementation still has a single copy of it. The using declaration keeps the stream's read
// visible, which the overload below would otherwise hide.
class QEL_Asynch_Read_File_Impl : public virtual QEL_Asynch_Read_Stream_Impl {
public:
  using QEL_Asynch_Read_Stream_Impl::read;
  // Told apart from the stream's read by its argument count, seven against five. The position is
  // carried whole in offset, so one beyond 4 GiB needs nothing in offset_high.
  virtual int read(QEL_Message_Block &block, size_t bytes_to_read,
                   uint64_t offset, unsigned long offset_high, const void *act,
                   int priority, int signal_number) = 0;
};

class QEL_Asynch_Write_File_Impl : public virtual QEL_Asynch_Write_Stream_Impl {
public:
  using QEL_Asynch_Write_Stream_Impl::write;
  virtual int write(QEL_Message_Block &block, size_t bytes_to_write,
                    uint64_t offset, unsigned long offset_high, const void *act,
                    int priority, int signal_number) = 0;
};

class QEL_Asynch_Accept_Impl : public virtual QEL_Asynch_Operation_Impl {
public:
  // The facade passes -1 as accept_handle when its caller names no socket; the handler takes the
  // new connection from the result's accept_handle().
  virtual int accept(QEL_Message_Block &block, size_t bytes_to_read,
                     int accept_handle, const void *act, int priority,
                     int signal_number, int address_family) = 0;
};

class QEL_Asynch_Connect_Impl : public virtual QEL_Asynch_Operation_Impl {
public:
  virtual int connect(int connect_handle, const QEL_Addr &remote_sap,
                      const QEL_Addr &local_sap, int reuse_addr,
                      const void *act, int priority, int signal_number) = 0;
};

class QEL_Asynch_Transmit_File_Impl : public virtual QEL_Asynch_Operation_Impl {
public:
  // Header_And_Trailer is nested in the facade and cannot be forward declared, which is why this
  // header includes the facades in full. The pointer may be null, the facade's default, and its
  // blocks remain the caller's.
  virtual int transmit_file(
      int file,
      QEL_Asynch_Transmit_File::Header_And_Trailer *header_and_trailer,
      size_t bytes_to_write, uint64_t offset, unsigned long offset_high,
      size_t bytes_per_send, unsigned long flags, const void *act, int priority,
      int signal_number) = 0;
};

class QEL_Asynch_Read_Dgram_Impl : public virtual QEL_Asynch_Operation_Impl {
public:
  // A return of 0 says only that the receive was started or queued; the handler learns the final
  // count from the result's bytes_transferred().
  virtual int recv(QEL_Message_Block *block, size_t &number_of_bytes_recvd,
                   int flags, int protocol_family, const void *act,
                   int priority, int signal_number) = 0;
};

class QEL_Asynch_Write_Dgram_Impl : public virtual QEL_Asynch_Operation_Impl {
public:
  // The destination comes with each call instead of with open, so one opened handle can send to
  // different peers.
  virtual int send(QEL_Message_Block *block, size_t &number_of_bytes_sent,
                   int flags, const QEL_Addr &remote_addr, const void *act,
                   int priority, int signal_number) = 0;
};

class QEL_Asynch_Result_Impl {
public:
  virtual ~QEL_Asynch_Result_Impl() = default;
  // This value, success() and error() describe the outcome that complete() records, so they mean
  // nothing before it has run.
  virtual size_t bytes_transferred() const = 0;
  virtual const void *act() const = 0;
  virtual int success() const = 0;
  virtual const void *completion_key() const = 0;
  virtual unsigned long error() const = 0;
  virtual int event() const = 0;
  virtual uint64_t offset() const = 0;
  virtual unsigned long offset_high() const = 0;
  virtual int priority() const = 0;
  virtual int signal_number() const = 0;
  // Records the outcome and calls the handler's callback for the kind, when
  // the handler still exists.
  virtual void complete(size_t bytes_transferred, int success,
                        const void *completion_key, unsigned long error) = 0;
  // Hands the result to the proactor implementation as a finished
  // operation: 0, or -1.
  virtual int post_completion(QEL_Proactor_Impl *proactor) = 0;
};

class QEL_Asynch_Read_Stream_Result_Impl
    : public virtual QEL_Asynch_Result_Impl {
public:
  virtual size_t bytes_to_read() const = 0;
  virtual QEL_Message_Block &message_block() const = 0;
  virtual int handle() const = 0;
};

class QEL_Asynch_Write_Stream_Result_Impl
    : public virtual QEL_Asynch_Result_Impl {
public:
  virtual size_t bytes_to_write() const = 0;
  virtual QEL_Message_Block &message_block() const = 0;
  virtual int handle() const = 0;
};

// Adds no members, since offset() is already in the common result. Deriving from the stream's
// result lets the facade's file Result pass its pointer to the stream Result's constructor.
class QEL_Asynch_Read_File_Result_Impl
    : public virtual QEL_Asynch_Read_Stream_Result_Impl {};

class QEL_Asynch_Write_File_Result_Impl
    : public virtual QEL_Asynch_Write_Stream_Result_Impl {};

class QEL_Asynch_Accept_Result_Impl : public virtual QEL_Asynch_Result_Impl {
public:
  virtual size_t bytes_to_read() const = 0;
  virtual QEL_Message_Block &message_block() const = 0;
  virtual int listen_handle() const = 0;
  virtual int accept_handle() const = 0;
};

class QEL_Asynch_Connect_Result_Impl : public virtual QEL_Asynch_Result_Impl {
public:
  virtual int connect_handle() const = 0;
};

class QEL_Asynch_Transmit_File_Result_Impl
    : public virtual QEL_Asynch_Result_Impl {
public:
  virtual int socket() const = 0;
  virtual int file() const = 0;
  // Null when the transmission was started without header and trailer, so a handler must test it
  // before use.
  virtual QEL_Asynch_Transmit_File::Header_And_Trailer *
  header_and_trailer() const = 0;
  virtual size_t bytes_to_write() const = 0;
  virtual size_t bytes_per_send() const = 0;
  virtual unsigned long flags() const = 0;
};

class QEL_Asynch_Read_Dgram_Result_Impl
    : public virtual QEL_Asynch_Result_Impl {
public:
  // A pointer here, where the stream results return a reference, matching the pointer that recv
  // takes.
  virtual QEL_Message_Block *message_block() const = 0;
  virtual size_t bytes_to_read() const = 0;
  virtual int remote_address(QEL_Addr &address) const = 0;
  virtual int flags() const = 0;
  virtual int handle() const = 0;
};

class QEL_Asynch_Write_Dgram_Result_Impl
    : public virtual QEL_Asynch_Result_Impl {
public:
  virtual size_t bytes_to_write() const = 0;
  virtual QEL_Message_Block *message_block() const = 0;
  virtual int flags() const = 0;
  virtual int handle() const = 0;
};

#endif
