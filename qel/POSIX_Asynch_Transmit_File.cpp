/*
 * Sends an optional header, a file from a given offset to its end, and an optional trailer over a
 * socket as a chain of asynchronous requests. transmit_file checks the sizes, then builds a result
 * and a private handler that owns it. The handler starts one request and its completions start the
 * next: a file read leads to a socket write of that chunk, and a finished write to the next read,
 * until the trailer or the end is reached. With one request outstanding at a time, a single chunk
 * buffer can be reused.
 */
#include "qel/POSIX_Asynch_Transmit_File.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <sys/stat.h>

#include "qel/Log_Macros.h"
#include "qel/Message_Block.h"
#include "qel/OS_Errno.h"
#include "qel/POSIX_Proactor.h"

namespace {

using Header_And_Trailer = QEL_Asynch_Transmit_File::Header_And_Trailer;

QEL_Message_Block *header_of(const Header_And_Trailer *ht) {
  return ht == nullptr ? nullptr : ht->header();
}
size_t header_bytes_of(const Header_And_Trailer *ht) {
  // Tests the block and not just ht, so a count given without a block is taken as 0.
  return header_of(ht) == nullptr ? 0 : ht->header_bytes();
}
// An empty trailer is as good as none: nothing to send.
QEL_Message_Block *trailer_of(const Header_And_Trailer *ht) {
  // The writer refuses a write of 0 bytes, so a trailer with a zero count must not get that far.
  return ht == nullptr || ht->trailer_bytes() == 0 ? nullptr : ht->trailer();
}
size_t trailer_bytes_of(const Header_And_Trailer *ht) {
  return trailer_of(ht) == nullptr ? 0 : ht->trailer_bytes();
}

} // namespace

// Runs one transfer: its requests complete here, one at a time, and the
// last one completes the transmit-file result and destroys the handler.
// Every way out completes the result exactly once.
class QEL_POSIX_Asynch_Transmit_Handler : public QEL_Handler {
public:
  // std::bad_alloc when the handler's proxy or an operation's cannot be
  // made; check chunk_ready() for the chunk buffer.
  QEL_POSIX_Asynch_Transmit_Handler(
      QEL_POSIX_Proactor *posix_proactor,
      QEL_POSIX_Asynch_Transmit_File_Result *result, off_t file_size,
      size_t chunk_size)
      : result_(result), file_offset_(static_cast<uint64_t>(result->offset())),
        file_size_(static_cast<uint64_t>(file_size)), reader_(posix_proactor),
        writer_(posix_proactor) {
    // Made last: nothing can throw after it.
    chunk_ = new (std::nothrow) QEL_Message_Block(chunk_size + 1);
    if (chunk_ != nullptr && chunk_->size() < chunk_size + 1) {
      // The block could not get its data.
      chunk_->release();
      // Null makes chunk_ready() report the failure and keeps the destructor from releasing the
      // block again.
      chunk_ = nullptr;
    }
  }
  ~QEL_POSIX_Asynch_Transmit_Handler() override {
    // The pointer is null once post_done has handed the result over, and deleting null does
    // nothing. A transfer that could not start has its result freed here without a callback.
    delete result_;
    QEL_Message_Block::release(chunk_);
    QEL_Message_Block::release(retry_);
  }

  bool chunk_ready() const { return chunk_ != nullptr; }

  // Opens the reader and writer and starts the first request: 0, or -1
  // (nothing started; the caller destroys the handler).
  int transmit() {
    // The null proactor is merely stored; requests go through the POSIX proactor given to the
    // constructor. Passing proxy() brings the completions of both operations back to this object.
    if (reader_.open(proxy(), result_->file(), nullptr, nullptr) == -1) {
      QELIB_LOG(LM_ERROR,
                "QEL_Asynch_Transmit_Handler:read_file open failed\n");
      return -1;
    }
    if (writer_.open(proxy(), result_->socket(), nullptr, nullptr) == -1) {
      QELIB_LOG(LM_ERROR,
                "QEL_Asynch_Transmit_Handler:write_stream open failed\n");
      return -1;
    }
    const Header_And_Trailer *const ht = result_->header_and_trailer();
    QEL_Message_Block *const header = header_of(ht);
    // For an empty file range this goes straight to the trailer or the end, so this object may
    // already be deleted when 0 comes back.
    if (header == nullptr)
      return initiate_read_file();
    if (writer_.write(*header, header_bytes_of(ht), &header_act_, 0, 0) == -1) {
      QELIB_LOG(LM_ERROR, "Asynch_Transmit_Handler:transmitting header:"
                          "write_stream failed\n");
      return -1;
    }
    return 0;
  }

  void handle_write_stream(const QEL_Asynch_Write_Stream::Result &r) override {
    bytes_transferred_ += static_cast<uint32_t>(r.bytes_transferred());
    // Remembers the duplicate this write used, because retry() overwrites the member. Null means
    // the block is the chunk, the header or the trailer, which must not be released here.
    QEL_Message_Block *const finished =
        &r.message_block() == retry_ ? retry_ : nullptr;
    if (!r.success()) {
      QELIB_LOG(LM_ERROR, "Asynch_Transmit_File failed.\n");
      finish(0, r.error());
      return;
    }
    if (r.bytes_to_write() != r.bytes_transferred()) {
      QELIB_LOG(LM_DEBUG,
                "%N:%l:Partial write to socket: Asynch_write called again\n");
      // This call can end the transfer and delete this object, so only a local is used after it.
      // The old duplicate is dropped last because the new one is made from it.
      retry(r.message_block(), r.act());
      QEL_Message_Block::release(finished);
      return;
    }
    if (finished != nullptr) {
      // Cleared first, since a later finish() runs the destructor, which would release the same
      // block again.
      retry_ = nullptr;
      finished->release();
    }
    const int *const act = static_cast<const int *>(r.act());
    if (act == &trailer_act_) {
      finish(1, 0);
    } else if (act == &header_act_ || act == &data_act_) {
      // On 0 this object may have been deleted by post_done, so nothing may touch it afterwards.
      // On -1 it still exists and can be finished.
      if (initiate_read_file() == -1) {
        QELIB_LOG(LM_ERROR, "Error:Asynch_Transmit_Handler:read_file couldnt "
                            "be initiated\n");
        finish(0, EIO);
      }
    } else {
      QELIB_LOG(LM_ERROR, "Error:QEL_Asynch_Transmit_Handler::"
                          "handle_write_stream::Unexpected act\n");
    }
  }

  void handle_read_file(const QEL_Asynch_Read_File::Result &r) override {
    if (!r.success()) {
      finish(0, r.error());
      return;
    }
    // At least one byte was asked for, so a successful read of none means end of file. It carries
    // no error code of its own, hence EIO.
    if (r.bytes_transferred() == 0) {
      // The file shrank under the transfer: it cannot reach its end.
      finish(0, EIO);
      return;
    }
    // Advances by what was read, not by what was asked, so a short read is continued at the right
    // place. The chunk was reset before the read, so its length is exactly this read's count.
    file_offset_ += r.bytes_transferred();
    if (writer_.write(*chunk_, chunk_->length(), &data_act_, priority(),
                      signal_number()) == -1) {
      QELIB_LOG(LM_ERROR, "Error:QEL_Asynch_Transmit_File : write to the "
                          "stream failed\n");
      finish(0, EIO);
    }
  }

  // The next chunk, or the trailer once the file is sent; completes the
  // transfer at once when no trailer is to be sent: 0, or -1.
  int initiate_read_file() {
    if (file_offset_ < file_size_) {
      // The previous read and write moved both pointers; without the reset there would be little
      // or no space left. The last write has finished by now, so its bytes are no longer needed.
      chunk_->reset();
      // One byte of the block stays unused, and the constructor allocates it on top of the chunk
      // size. A 10000-byte file with a chunk size of 4096 is read as 4096, 4096 and 1808 bytes.
      const size_t n = static_cast<size_t>(
          std::min<uint64_t>(chunk_->size() - 1, file_size_ - file_offset_));
      if (reader_.read(*chunk_, n, file_offset_, 0, nullptr, priority(),
                       signal_number()) == -1) {
        QELIB_LOG(LM_ERROR,
                  "Error:Asynch_Transmit_Handler::read from file failed\n");
        return -1;
      }
      return 0;
    }
    const Header_And_Trailer *const ht = result_->header_and_trailer();
    QEL_Message_Block *const trailer = trailer_of(ht);
    if (trailer == nullptr)
      return post_done();
    if (writer_.write(*trailer, trailer_bytes_of(ht), &trailer_act_, priority(),
                      signal_number()) == -1) {
      QELIB_LOG(LM_ERROR, "Error:Asynch_Transmit_Handler:write_stream writing "
                          "trailer failed\n");
      return -1;
    }
    return 0;
  }

private:
  int priority() const { return result_->priority(); }
  int signal_number() const { return result_->signal_number(); }

  // Writes the unsent rest of `block` from a duplicate of it.
  void retry(const QEL_Message_Block &block, const void *act) {
    // The completion has already moved the read pointer past the sent bytes, and the duplicate
    // starts there. If 1000 bytes of a 4096-byte chunk went out, it holds the other 3096.
    QEL_Message_Block *const rest = block.duplicate();
    if (rest == nullptr) {
      // The caller releases the old duplicate itself, so the destructor that finish() runs must
      // not find it here.
      retry_ = nullptr;
      finish(0, ENOMEM);
      return;
    }
    // Stored before the write starts, because the completion may run on another thread at once and
    // compares its block with this member.
    retry_ = rest;
    if (writer_.write(*rest, rest->length(), act, priority(),
                      signal_number()) == -1) {
      QELIB_LOG(LM_ERROR, "Asynch_Transmit_Handler:write_stream failed\n");
      finish(0, EIO);
    }
  }

  // Nothing left to send: the outcome goes through the proactor, so that
  // it never reaches the application inside transmit_file.
  int post_done() {
    // The count is stored on the result because post_completion takes no outcome arguments.
    result_->set_bytes_transferred(bytes_transferred_);
    // On failure the result is still owned here, so the caller can finish the transfer or destroy
    // the handler.
    if (reader_.posix_proactor()->post_completion(result_) == -1)
      return -1;
    // Another thread may be completing the result already; dropping the pointer keeps the
    // destructor from deleting it.
    result_ = nullptr;
    delete this;
    return 0;
  }

  // Reports the bytes sent so far even on failure. The result is completed before the delete
  // because the destructor frees it, and callers must return without touching a member.
  void finish(int success, unsigned long error) {
    result_->complete(bytes_transferred_, success, nullptr, error);
    delete this;
  }

  // Owned until post_done hands it to the proactor.
  QEL_POSIX_Asynch_Transmit_File_Result *result_;
  QEL_Message_Block *chunk_ = nullptr;
  // The duplicate used by the current retry, or null when the write under way uses an original
  // block.
  QEL_Message_Block *retry_ = nullptr;
  // The stage of a write is recognised by the address of one of these three members, not by its
  // value, so they must remain separate objects.
  const int header_act_ = 1;
  const int data_act_ = 2;
  const int trailer_act_ = 3;
  // Where the next read starts; the reader keeps no position of its own.
  uint64_t file_offset_;
  // Size when the transfer began, so data appended later is not sent.
  uint64_t file_size_;
  // Counts header, file and trailer bytes together; fits_32_bits bounds that total beforehand.
  uint32_t bytes_transferred_ = 0;
  QEL_POSIX_Asynch_Read_File reader_;
  QEL_POSIX_Asynch_Write_Stream writer_;
};

// ------------------------------------------------------------- result

QEL_POSIX_Asynch_Transmit_File_Result::QEL_POSIX_Asynch_Transmit_File_Result(
    const QEL_Handler::Proxy_Ptr &handler_proxy, int socket, int file,
    Header_And_Trailer *header_and_trailer, size_t bytes_to_write,
    uint64_t offset, unsigned long offset_high, size_t bytes_per_send,
    unsigned long flags, const void *act, int event, int priority,
    int signal_number)
    : QEL_POSIX_Asynch_Result(handler_proxy, act, event, offset, offset_high,
                              priority, signal_number),
      socket_(socket), header_and_trailer_(header_and_trailer),
      bytes_per_send_(static_cast<uint32_t>(bytes_per_send)), flags_(flags) {
  // This result is not submitted as a request itself; its control block just stores the file and
  // the length, while the socket has its own member.
  aio_fildes = file;
  aio_nbytes = static_cast<uint32_t>(bytes_to_write);
}

void QEL_POSIX_Asynch_Transmit_File_Result::complete(size_t bytes_transferred,
                                                     int success,
                                                     const void *completion_key,
                                                     unsigned long error) {
  // Recorded first so that the callback can read the outcome. If the handler has gone, the
  // completion is dropped without a call.
  record(bytes_transferred, success, completion_key, error);
  const QEL_Asynch_Transmit_File::Result result(this);
  if (QEL_Handler *const handler = this->handler())
    handler->handle_transmit_file(result);
}

// ---------------------------------------------------------- operation

namespace {

// Whether header, file range and trailer together fit the 32-bit counts.
bool fits_32_bits(const Header_And_Trailer *ht, uint64_t file_bytes,
                  size_t bytes_to_write, size_t bytes_per_send) {
  // A write never sends more than the block holds, so the smaller figure counts: 100 bytes
  // announced with 40 in the block adds 40.
  const uint64_t header =
      header_of(ht) == nullptr
          ? 0
          : std::min<uint64_t>(header_bytes_of(ht), header_of(ht)->length());
  const uint64_t trailer =
      trailer_of(ht) == nullptr
          ? 0
          : std::min<uint64_t>(trailer_bytes_of(ht), trailer_of(ht)->length());
  // The range alone may fit while the sum does not: 4294967290 file bytes and a 10-byte header
  // exceed the limit of 4294967295.
  return file_bytes <= UINT32_MAX &&
         header + file_bytes + trailer <= UINT32_MAX &&
         bytes_to_write <= UINT32_MAX && bytes_per_send <= UINT32_MAX;
}

} // namespace

QEL_POSIX_Asynch_Transmit_File::QEL_POSIX_Asynch_Transmit_File(
    QEL_POSIX_Proactor *posix_proactor)
    : QEL_POSIX_Asynch_Operation(posix_proactor) {}

int QEL_POSIX_Asynch_Transmit_File::transmit_file(
    int file, Header_And_Trailer *header_and_trailer, size_t bytes_to_write,
    uint64_t offset, unsigned long offset_high, size_t bytes_per_send,
    unsigned long flags, const void *act, int priority, int signal_number) {
  struct stat status;
  if (::fstat(file, &status) == -1 || status.st_size < 0) {
    QELIB_LOG(LM_ERROR, "Error:%N:%l:%p\n",
              "POSIX_Asynch_Transmit_File:filesize failed");
    return -1;
  }
  const uint64_t file_size = static_cast<uint64_t>(status.st_size);
  if (bytes_to_write == 0)
    bytes_to_write = static_cast<size_t>(file_size);
  // Must precede the subtractions below, which would wrap around for a larger offset. An offset
  // equal to the size is accepted and leaves no file bytes to send.
  if (offset > file_size) {
    errno = EINVAL;
    QELIB_LOG(LM_ERROR, "Error:%p\n",
              "Asynch_Transmit_File:File size is less than offset");
    return -1;
  }
  if (offset != 0)
    bytes_to_write = static_cast<size_t>(file_size - offset);
  // By default one chunk takes everything: for a 10000-byte file at offset 4000 with both sizes
  // given as 0, the chunk size becomes 6000.
  if (bytes_per_send == 0)
    bytes_per_send = bytes_to_write;
  if (!fits_32_bits(header_and_trailer, file_size - offset, bytes_to_write,
                    bytes_per_send)) {
    errno = EFBIG;
    return -1;
  }

  // Built before the handler, whose constructor reads the offset from it.
  QEL_POSIX_Asynch_Transmit_File_Result *const result =
      new (std::nothrow) QEL_POSIX_Asynch_Transmit_File_Result(
          handler_proxy_, handle_, file, header_and_trailer, bytes_to_write,
          offset, offset_high, bytes_per_send, flags, act,
          posix_proactor_->get_handle(), priority, signal_number);
  if (result == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  QEL_POSIX_Asynch_Transmit_Handler *handler = nullptr;
  try {
    handler = new (std::nothrow) QEL_POSIX_Asynch_Transmit_Handler(
        posix_proactor_, result, static_cast<off_t>(file_size), bytes_per_send);
  } catch (const std::bad_alloc &) {
    handler = nullptr;
  }
  if (handler == nullptr) {
    // No handler was constructed, so none owns the result and it has to be freed here.
    delete result;
    errno = ENOMEM;
    return -1;
  }
  if (!handler->chunk_ready()) {
    // From here on the handler owns the result, so deleting both would free it twice.
    delete handler;
    errno = ENOMEM;
    return -1;
  }
  // After success the handler may already have deleted itself, possibly on another thread, so it
  // is touched again only on -1.
  if (handler->transmit() == -1) {
    const QEL_Errno_Guard keep_reason;
    delete handler;
    return -1;
  }
  return 0;
}
