/*
 * Moves messages through a stream of modules, either as whole blocks or as plain bytes. The byte
 * calls are built on the block calls: a send wraps its bytes in a new block, and a receive takes a
 * block and copies out of it. What a byte receive leaves unread stays in held_, which both kinds
 * of receive look at before the stream, so bytes keep their order.
 */
#include "qel/UPIPE_Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "qel/Guard_T.h"
#include "qel/Message_Block.h"

QEL_UPIPE_Stream::~QEL_UPIPE_Stream() {
  if (held_ != nullptr)
    held_->release();
}

int QEL_UPIPE_Stream::send(QEL_Message_Block *mb, QEL_Time_Value *timeout) {
  return stream_.put(mb, timeout) == -1 ? -1 : 0;
}

int QEL_UPIPE_Stream::recv(QEL_Message_Block *&mb, QEL_Time_Value *timeout) {
  if (held_ != nullptr) {
    // The read pointer has already moved past the bytes handed out, so the caller gets just the
    // rest, and now owns the block.
    mb = held_;
    held_ = nullptr;
    return 0;
  }
  return stream_.get(mb, timeout) == -1 ? -1 : 0;
}

ssize_t QEL_UPIPE_Stream::send(const char *buffer, size_t n,
                               QEL_Time_Value *timeout) {
  if (buffer == nullptr && n > 0) {
    errno = EINVAL;
    return -1;
  }
  QEL_Message_Block *mb = new (std::nothrow) QEL_Message_Block(n);
  // The block can exist without its buffer, so the data block and the size are checked as well.
  if (mb == nullptr || mb->data_block() == nullptr || mb->size() != n) {
    if (mb != nullptr)
      mb->release();
    errno = ENOMEM;
    return -1;
  }
  mb->copy(buffer, n);
  if (send(mb, timeout) == -1) {
    // A failed put leaves the block with this method, which must release it.
    mb->release();
    return -1;
  }
  return static_cast<ssize_t>(n);
}

ssize_t QEL_UPIPE_Stream::recv(char *buffer, size_t n,
                               QEL_Time_Value *timeout) {
  if (buffer == nullptr && n > 0) {
    errno = EINVAL;
    return -1;
  }
  // This is the whole-message overload, filling held_ directly.
  if (held_ == nullptr && recv(held_, timeout) == -1) {
    held_ = nullptr;
    return -1;
  }
  // A message may be a chain of blocks: its bytes are all of theirs.
  size_t copied = 0;
  // A 10-byte message read with n = 4 gives 4, 4 and then 2 bytes; the third call finds nothing
  // left and releases it.
  for (QEL_Message_Block *mb = held_; mb != nullptr && copied < n;
       mb = mb->cont()) {
    const size_t part = std::min(mb->length(), n - copied);
    if (part == 0)
      continue; // an empty block may have no buffer at all
    std::memcpy(buffer + copied, mb->rd_ptr(), part);
    mb->rd_ptr(part);
    copied += part;
  }
  if (held_->total_length() == 0) {
    held_->release();
    held_ = nullptr;
  }
  return static_cast<ssize_t>(copied);
}

ssize_t QEL_UPIPE_Stream::send_n(const char *buffer, size_t n,
                                 QEL_Time_Value *timeout) {
  // With n = 0 the loop never runs, so no empty message is sent, unlike with send().
  for (size_t sent = 0; sent < n;) {
    const ssize_t result = send(buffer + sent, n - sent, timeout);
    if (result == -1)
      return -1;
    sent += static_cast<size_t>(result);
  }
  return static_cast<ssize_t>(n);
}

ssize_t QEL_UPIPE_Stream::recv_n(char *buffer, size_t n,
                                 QEL_Time_Value *timeout) {
  size_t received = 0;
  while (received < n) {
    const ssize_t result = recv(buffer + received, n - received, timeout);
    if (result == -1)
      return -1;
    if (result == 0)
      break;
    received += static_cast<size_t>(result);
  }
  return static_cast<ssize_t>(received);
}

int QEL_UPIPE_Stream::control(int cmd, void *arg) {
  return stream_.control(cmd, arg);
}

int QEL_UPIPE_Stream::get_remote_addr(QEL_SPIPE_Addr &addr) const {
  addr = remote_addr_;
  return 0;
}

int QEL_UPIPE_Stream::close() {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  // Counting down and testing under the lock lets just one caller see the count reach zero.
  if (--reference_count_ != 0)
    return 0;
  QEL_SPIPE::close();
  return stream_.close(MT_Stream::DELETE_BOTH);
}
