#ifndef QEL_POSIX_ASYNCH_TRANSMIT_FILE_H
#define QEL_POSIX_ASYNCH_TRANSMIT_FILE_H

// File transmission without a system call for it: a private transmit
// handler chains the header write, alternating positioned file reads and
// socket writes of one chunk each, and the trailer write, then completes
// the transmit-file result as one completion. One request of a transfer is
// in flight at a time, so the handler needs no lock.
//
// Byte counts are unsigned 32-bit: a transfer (header, file range and
// trailer together) of 4 GiB or more is refused with EFBIG.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "qel/POSIX_Asynch_IO.h"

class QEL_POSIX_Asynch_Transmit_File_Result
    : public QEL_POSIX_Asynch_Result,
      public virtual QEL_Asynch_Transmit_File_Result_Impl {
public:
  QEL_POSIX_Asynch_Transmit_File_Result(
      const QEL_Handler::Proxy_Ptr &handler_proxy, int socket, int file,
      QEL_Asynch_Transmit_File::Header_And_Trailer *header_and_trailer,
      size_t bytes_to_write, uint64_t offset, unsigned long offset_high,
      size_t bytes_per_send, unsigned long flags, const void *act, int event,
      int priority, int signal_number);

  int socket() const override { return socket_; }
  int file() const override { return aio_fildes; }
  QEL_Asynch_Transmit_File::Header_And_Trailer *
  header_and_trailer() const override {
    return header_and_trailer_;
  }
  size_t bytes_to_write() const override { return aio_nbytes; }
  size_t bytes_per_send() const override { return bytes_per_send_; }
  unsigned long flags() const override { return flags_; }

  // Stores the outcome and calls handle_transmit_file.
  void complete(size_t bytes_transferred, int success,
                const void *completion_key, unsigned long error) override;

private:
  int socket_;
  QEL_Asynch_Transmit_File::Header_And_Trailer *header_and_trailer_;
  uint32_t bytes_per_send_;
  unsigned long flags_;
};

class QEL_POSIX_Asynch_Transmit_File
    : public QEL_POSIX_Asynch_Operation,
      public virtual QEL_Asynch_Transmit_File_Impl {
public:
  explicit QEL_POSIX_Asynch_Transmit_File(QEL_POSIX_Proactor *posix_proactor);

  // Sends header, file from `offset` to its end, and trailer over the
  // operation's socket: 0 when started, -1 (logged for a file size that
  // cannot be read or an offset beyond it; EFBIG for 4 GiB or more).
  // A non-zero offset replaces bytes_to_write by the rest of the file.
  // An absent header, or an absent or empty trailer, is nothing to send.
  int transmit_file(
      int file,
      QEL_Asynch_Transmit_File::Header_And_Trailer *header_and_trailer,
      size_t bytes_to_write, uint64_t offset, unsigned long offset_high,
      size_t bytes_per_send, unsigned long flags, const void *act, int priority,
      int signal_number) override;
};

#endif
