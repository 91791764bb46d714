#ifndef QEL_ASYNCH_IO_H
#define QEL_ASYNCH_IO_H

// The application's side of asynchronous I/O: one operation facade per kind
// of operation and, nested in each, the result its completion callback
// receives.
//
// A facade is opened with a handler, a handle, a completion key and
// optionally a proactor (else the handler's, else the process-wide one),
// which makes the implementation the facade forwards to. A start call
// returns at once: 0 when the operation was started or queued, -1 on
// failure. The outcome of the I/O itself reaches only the handler's
// callback, in a thread that runs the proactor's event loop. Every start
// takes an act, an opaque pointer the result hands back unchanged.
//
// A facade that was never opened fails every call with EFAULT. Opening an
// open facade replaces (and destroys) its implementation.

#include <cstddef>
#include <cstdint>

class QEL_Addr;
class QEL_Handler;
class QEL_Message_Block;
class QEL_Proactor;
class QEL_Asynch_Operation_Impl;
class QEL_Asynch_Read_Stream_Impl;
class QEL_Asynch_Write_Stream_Impl;
class QEL_Asynch_Read_File_Impl;
class QEL_Asynch_Write_File_Impl;
class QEL_Asynch_Accept_Impl;
class QEL_Asynch_Connect_Impl;
class QEL_Asynch_Transmit_File_Impl;
class QEL_Asynch_Read_Dgram_Impl;
class QEL_Asynch_Write_Dgram_Impl;
class QEL_Asynch_Result_Impl;
class QEL_Asynch_Read_Stream_Result_Impl;
class QEL_Asynch_Write_Stream_Result_Impl;
class QEL_Asynch_Read_File_Result_Impl;
class QEL_Asynch_Write_File_Result_Impl;
class QEL_Asynch_Accept_Result_Impl;
class QEL_Asynch_Connect_Result_Impl;
class QEL_Asynch_Transmit_File_Result_Impl;
class QEL_Asynch_Read_Dgram_Result_Impl;
class QEL_Asynch_Write_Dgram_Result_Impl;

// What every result tells: the outcome (success, error number, bytes
// transferred) and what the start call was given. Wraps an implementation
// it does not own; results live only during their callback.
class QEL_Asynch_Result {
public:
  virtual ~QEL_Asynch_Result() = default;

  size_t bytes_transferred() const;
  const void *act() const;
  // Non-zero on success.
  int success() const;
  const void *completion_key() const;
  // 0 on success, else the system's error number.
  unsigned long error() const;
  // No event handle exists on this platform: -1.
  int event() const;
  uint64_t offset() const;
  unsigned long offset_high() const;
  int priority() const;
  int signal_number() const;

protected:
  explicit QEL_Asynch_Result(QEL_Asynch_Result_Impl *implementation)
      : implementation_(implementation) {}
  QEL_Asynch_Result_Impl *implementation() const { return implementation_; }

private:
  QEL_Asynch_Result_Impl *implementation_;
};

// The base of the facades.
class QEL_Asynch_Operation {
public:
  virtual ~QEL_Asynch_Operation() = default;
  QEL_Asynch_Operation(const QEL_Asynch_Operation &) = delete;
  QEL_Asynch_Operation &operator=(const QEL_Asynch_Operation &) = delete;

  // Null before open.
  virtual QEL_Asynch_Operation_Impl *implementation() const = 0;

  // Withdraws the outstanding requests of the facade's handle: the
  // implementation's result (0 all cancelled, 1 none found, 2 some not
  // cancelled), -1 with EFAULT before open.
  int cancel();
  // The proactor given to open; null with EFAULT before open.
  QEL_Proactor *proactor() const;

  // The proactor an open uses: `proactor`, else the handler's, else the
  // process-wide instance.
  static QEL_Proactor *get_proactor(QEL_Proactor *proactor,
                                    QEL_Handler &handler);

protected:
  QEL_Asynch_Operation() = default;
  // Opens a freshly made implementation with the handler's proxy.
  static int open_implementation(QEL_Asynch_Operation_Impl *implementation,
                                 QEL_Handler &handler, int handle,
                                 const void *completion_key,
                                 QEL_Proactor *proactor);
};

class QEL_Asynch_Read_Stream : public QEL_Asynch_Operation {
public:
  class Result : public QEL_Asynch_Result {
  public:
    explicit Result(QEL_Asynch_Read_Stream_Result_Impl *implementation);
    size_t bytes_to_read() const;
    // The block read into: the data lies between its read and write
    // pointers.
    QEL_Message_Block &message_block() const;
    int handle() const;

  private:
    QEL_Asynch_Read_Stream_Result_Impl *kind_;
  };

  QEL_Asynch_Read_Stream() = default;
  ~QEL_Asynch_Read_Stream() override;
  int open(QEL_Handler &handler, int handle = -1,
           const void *completion_key = nullptr,
           QEL_Proactor *proactor = nullptr);
  // Reads up to min(bytes_to_read, block.space()) bytes at the block's
  // write pointer.
  int read(QEL_Message_Block &block, size_t bytes_to_read,
           const void *act = nullptr, int priority = 0, int signal_number = 0);
  QEL_Asynch_Operation_Impl *implementation() const override;

private:
  QEL_Asynch_Read_Stream_Impl *implementation_ = nullptr;
};

class QEL_Asynch_Write_Stream : public QEL_Asynch_Operation {
public:
  class Result : public QEL_Asynch_Result {
  public:
    explicit Result(QEL_Asynch_Write_Stream_Result_Impl *implementation);
    size_t bytes_to_write() const;
    // The block written from: its read pointer has moved past the bytes
    // sent.
    QEL_Message_Block &message_block() const;
    int handle() const;

  private:
    QEL_Asynch_Write_Stream_Result_Impl *kind_;
  };

  QEL_Asynch_Write_Stream() = default;
  ~QEL_Asynch_Write_Stream() override;
  int open(QEL_Handler &handler, int handle = -1,
           const void *completion_key = nullptr,
           QEL_Proactor *proactor = nullptr);
  // Writes up to min(bytes_to_write, block.length()) bytes from the
  // block's read pointer.
  int write(QEL_Message_Block &block, size_t bytes_to_write,
            const void *act = nullptr, int priority = 0, int signal_number = 0);
  QEL_Asynch_Operation_Impl *implementation() const override;

private:
  QEL_Asynch_Write_Stream_Impl *implementation_ = nullptr;
};

// Positioned reads; the offset is 64-bit, offset_high is not used.
class QEL_Asynch_Read_File : public QEL_Asynch_Read_Stream {
public:
  class Result : public QEL_Asynch_Read_Stream::Result {
  public:
    explicit Result(QEL_Asynch_Read_File_Result_Impl *implementation);
  };

  QEL_Asynch_Read_File() = default;
  ~QEL_Asynch_Read_File() override;
  int open(QEL_Handler &handler, int handle = -1,
           const void *completion_key = nullptr,
           QEL_Proactor *proactor = nullptr);
  int read(QEL_Message_Block &block, size_t bytes_to_read, uint64_t offset = 0,
           unsigned long offset_high = 0, const void *act = nullptr,
           int priority = 0, int signal_number = 0);
  QEL_Asynch_Operation_Impl *implementation() const override;

private:
  QEL_Asynch_Read_File_Impl *implementation_ = nullptr;
};

// Positioned writes; the offset is 64-bit, offset_high is not used.
class QEL_Asynch_Write_File : public QEL_Asynch_Write_Stream {
public:
  class Result : public QEL_Asynch_Write_Stream::Result {
  public:
    explicit Result(QEL_Asynch_Write_File_Result_Impl *implementation);
  };

  QEL_Asynch_Write_File() = default;
  ~QEL_Asynch_Write_File() override;
  int open(QEL_Handler &handler, int handle = -1,
           const void *completion_key = nullptr,
           QEL_Proactor *proactor = nullptr);
  int write(QEL_Message_Block &block, size_t bytes_to_write,
            uint64_t offset = 0, unsigned long offset_high = 0,
            const void *act = nullptr, int priority = 0, int signal_number = 0);
  QEL_Asynch_Operation_Impl *implementation() const override;

private:
  QEL_Asynch_Write_File_Impl *implementation_ = nullptr;
};

class QEL_Asynch_Accept : public QEL_Asynch_Operation {
public:
  class Result : public QEL_Asynch_Result {
  public:
    explicit Result(QEL_Asynch_Accept_Result_Impl *implementation);
    size_t bytes_to_read() const;
    QEL_Message_Block &message_block() const;
    int listen_handle() const;
    // The new connection.
    int accept_handle() const;

  private:
    QEL_Asynch_Accept_Result_Impl *kind_;
  };

  QEL_Asynch_Accept() = default;
  ~QEL_Asynch_Accept() override;
  int open(QEL_Handler &handler, int handle = -1,
           const void *completion_key = nullptr,
           QEL_Proactor *proactor = nullptr);
  int accept(QEL_Message_Block &block, size_t bytes_to_read,
             int accept_handle = -1, const void *act = nullptr,
             int priority = 0, int signal_number = 0, int address_family = 0);
  QEL_Asynch_Operation_Impl *implementation() const override;

private:
  QEL_Asynch_Accept_Impl *implementation_ = nullptr;
};

class QEL_Asynch_Connect : public QEL_Asynch_Operation {
public:
  class Result : public QEL_Asynch_Result {
  public:
    explicit Result(QEL_Asynch_Connect_Result_Impl *implementation);
    // The connected socket.
    int connect_handle() const;

  private:
    QEL_Asynch_Connect_Result_Impl *kind_;
  };

  QEL_Asynch_Connect() = default;
  ~QEL_Asynch_Connect() override;
  int open(QEL_Handler &handler, int handle = -1,
           const void *completion_key = nullptr,
           QEL_Proactor *proactor = nullptr);
  int connect(int connect_handle, const QEL_Addr &remote_sap,
              const QEL_Addr &local_sap, int reuse_addr,
              const void *act = nullptr, int priority = 0,
              int signal_number = 0);
  QEL_Asynch_Operation_Impl *implementation() const override;

private:
  QEL_Asynch_Connect_Impl *implementation_ = nullptr;
};

class QEL_Asynch_Transmit_File : public QEL_Asynch_Operation {
public:
  // The data sent before and after the file; the blocks are not owned.
  class Header_And_Trailer {
  public:
    // What transmit_buffers() describes.
    struct Buffers {
      const char *head;
      size_t head_length;
      const char *tail;
      size_t tail_length;
    };

    Header_And_Trailer(QEL_Message_Block *header = nullptr,
                       size_t header_bytes = 0,
                       QEL_Message_Block *trailer = nullptr,
                       size_t trailer_bytes = 0);
    virtual ~Header_And_Trailer() = default;

    void header_and_trailer(QEL_Message_Block *header, size_t header_bytes,
                            QEL_Message_Block *trailer, size_t trailer_bytes);
    QEL_Message_Block *header() const { return header_; }
    void header(QEL_Message_Block *block) { header_ = block; }
    size_t header_bytes() const { return header_bytes_; }
    void header_bytes(size_t bytes) { header_bytes_ = bytes; }
    QEL_Message_Block *trailer() const { return trailer_; }
    void trailer(QEL_Message_Block *block) { trailer_ = block; }
    size_t trailer_bytes() const { return trailer_bytes_; }
    void trailer_bytes(size_t bytes) { trailer_bytes_ = bytes; }

    // Null without header and trailer; else the record of both, a missing
    // block giving a null pointer and length 0.
    Buffers *transmit_buffers();

  private:
    QEL_Message_Block *header_;
    size_t header_bytes_;
    QEL_Message_Block *trailer_;
    size_t trailer_bytes_;
    Buffers buffers_{};
  };

  class Result : public QEL_Asynch_Result {
  public:
    explicit Result(QEL_Asynch_Transmit_File_Result_Impl *implementation);
    int socket() const;
    int file() const;
    Header_And_Trailer *header_and_trailer() const;
    size_t bytes_to_write() const;
    size_t bytes_per_send() const;
    unsigned long flags() const;

  private:
    QEL_Asynch_Transmit_File_Result_Impl *kind_;
  };

  QEL_Asynch_Transmit_File() = default;
  ~QEL_Asynch_Transmit_File() override;
  int open(QEL_Handler &handler, int handle = -1,
           const void *completion_key = nullptr,
           QEL_Proactor *proactor = nullptr);
  int transmit_file(int file, Header_And_Trailer *header_and_trailer = nullptr,
                    size_t bytes_to_write = 0, uint64_t offset = 0,
                    unsigned long offset_high = 0, size_t bytes_per_send = 0,
                    unsigned long flags = 0, const void *act = nullptr,
                    int priority = 0, int signal_number = 0);
  QEL_Asynch_Operation_Impl *implementation() const override;

private:
  QEL_Asynch_Transmit_File_Impl *implementation_ = nullptr;
};

class QEL_Asynch_Read_Dgram : public QEL_Asynch_Operation {
public:
  class Result : public QEL_Asynch_Result {
  public:
    explicit Result(QEL_Asynch_Read_Dgram_Result_Impl *implementation);
    // The sender's address into `address`: 0, or -1.
    int remote_address(QEL_Addr &address) const;
    QEL_Message_Block *message_block() const;
    int flags() const;
    size_t bytes_to_read() const;
    int handle() const;

  private:
    QEL_Asynch_Read_Dgram_Result_Impl *kind_;
  };

  QEL_Asynch_Read_Dgram() = default;
  ~QEL_Asynch_Read_Dgram() override;
  int open(QEL_Handler &handler, int handle = -1,
           const void *completion_key = nullptr,
           QEL_Proactor *proactor = nullptr);
  int recv(QEL_Message_Block *block, size_t &number_of_bytes_recvd, int flags,
           int protocol_family = 0, const void *act = nullptr, int priority = 0,
           int signal_number = 0);
  QEL_Asynch_Operation_Impl *implementation() const override;

private:
  QEL_Asynch_Read_Dgram_Impl *implementation_ = nullptr;
};

class QEL_Asynch_Write_Dgram : public QEL_Asynch_Operation {
public:
  class Result : public QEL_Asynch_Result {
  public:
    explicit Result(QEL_Asynch_Write_Dgram_Result_Impl *implementation);
    size_t bytes_to_write() const;
    QEL_Message_Block *message_block() const;
    int flags() const;
    int handle() const;

  private:
    QEL_Asynch_Write_Dgram_Result_Impl *kind_;
  };

  QEL_Asynch_Write_Dgram() = default;
  ~QEL_Asynch_Write_Dgram() override;
  int open(QEL_Handler &handler, int handle = -1,
           const void *completion_key = nullptr,
           QEL_Proactor *proactor = nullptr);
  int send(QEL_Message_Block *block, size_t &number_of_bytes_sent, int flags,
           const QEL_Addr &remote_addr, const void *act = nullptr,
           int priority = 0, int signal_number = 0);
  QEL_Asynch_Operation_Impl *implementation() const override;

private:
  QEL_Asynch_Write_Dgram_Impl *implementation_ = nullptr;
};

#endif
