/*
 * Holds a message as one flat buffer and tracks how much of it has gone out. Bytes before offset_
 * are sent; fill_iov offers the rest, and bytes_transferred moves offset_ on until it reaches
 * size_ and the state becomes LFS_SUCCESS. One constructor flattens a block chain, the other takes
 * over a finished buffer and is the one clone uses.
 */
#include "zot/transport/Asynch_Queued_Message.h"

#include <cstring>
#include <ctime>
#include <new>

#include "qel/Message_Block.h"
#include "zot/types/Debug.h"

ZOT_Asynch_Queued_Message::ZOT_Asynch_Queued_Message(
    const QEL_Message_Block *contents, ZOT_Leader_Follower *lf,
    const QEL_Time_Value *timeout, QEL_Allocator *allocator,
    bool is_heap_allocated)
    : ZOT_Queued_Message(lf, allocator, is_heap_allocated),
      abs_timeout_(QEL_Time_Value::zero) {
  if (timeout != nullptr)
    abs_timeout_ = clock_now() + *timeout;
  const size_t size = contents != nullptr ? contents->total_length() : 0;
  // At least one byte is allocated even for an empty message, so a null buffer_ means only that
  // memory ran out. size_ is then still 0.
  buffer_ = new (std::nothrow) char[size > 0 ? size : 1];
  if (buffer_ == nullptr) {
    errno = ENOMEM;
    return;
  }
  size_ = size;
  char *out = buffer_;
  for (const QEL_Message_Block *mb = contents; mb != nullptr; mb = mb->cont()) {
    const size_t length = mb->length();
    if (length > 0)
      std::memcpy(out, mb->rd_ptr(), length);
    out += length;
  }
}

ZOT_Asynch_Queued_Message::ZOT_Asynch_Queued_Message(
    char *buffer, ZOT_Leader_Follower *lf, size_t size,
    const QEL_Time_Value &abs_timeout, QEL_Allocator *allocator,
    bool is_heap_allocated)
    : ZOT_Queued_Message(lf, allocator, is_heap_allocated), size_(size),
      buffer_(buffer), abs_timeout_(abs_timeout) {}

ZOT_Asynch_Queued_Message::~ZOT_Asynch_Queued_Message() {
  delete[] buffer_;
}

QEL_Time_Value ZOT_Asynch_Queued_Message::clock_now() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Nanoseconds are cut to whole microseconds: 1999 becomes 1.
  return QEL_Time_Value(ts.tv_sec, ts.tv_nsec / 1000);
}

size_t ZOT_Asynch_Queued_Message::message_length() const {
  return size_ - offset_;
}

bool ZOT_Asynch_Queued_Message::all_data_sent() const {
  return offset_ == size_;
}

void ZOT_Asynch_Queued_Message::fill_iov(int, int &iovcnt, iovec iov[]) const {
  // The entry points into buffer_ itself, so it must not be used after this message is destroyed.
  iov[iovcnt].iov_base = buffer_ + offset_;
  iov[iovcnt].iov_len = size_ - offset_;
  ++iovcnt;
}

void ZOT_Asynch_Queued_Message::bytes_transferred(size_t &byte_count) {
  state_changed_i(LFS_ACTIVE);
  // With 100 bytes, 60 of them sent, a count of 70 completes the message and leaves 30 for the
  // next one; a count of 25 moves offset_ to 85 and leaves 0.
  const size_t remaining = size_ - offset_;
  if (byte_count > remaining) {
    // The excess belongs to the messages behind this one; this one is
    // complete all the same.
    offset_ = size_;
    byte_count -= remaining;
  } else {
    offset_ += byte_count;
    byte_count = 0;
  }
  if (offset_ == size_)
    state_changed(LFS_SUCCESS);
}

ZOT_Queued_Message *ZOT_Asynch_Queued_Message::clone(QEL_Allocator *allocator) {
  // Only the unsent rest is copied, and the clone counts its offset from 0 again.
  const size_t rest = size_ - offset_;
  char *const copy = new (std::nothrow) char[rest > 0 ? rest : 1];
  if (copy == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (rest > 0)
    std::memcpy(copy, buffer_ + offset_, rest);
  if (allocator == nullptr && ZOT_debug_level == 4)
    ZOTLIB_LOG(LM_DEBUG, "ZOT (%P|%t) - Asynch_Queued_Message::clone\n"
                         "Using global pool for allocation\n");
  ZOT_Asynch_Queued_Message *const node = make_node<ZOT_Asynch_Queued_Message>(
      allocator, copy, lf_, rest, abs_timeout_, allocator, true);
  // The node owns the copy only once it exists; until then it must be freed here.
  if (node == nullptr)
    delete[] copy;
  return node;
}

void ZOT_Asynch_Queued_Message::destroy() {
  // A node not created on the heap is left to whoever holds it.
  if (is_heap_created_)
    free_node(this);
}

// A zero deadline means none. The comparison is strict, so a message is not yet expired at the
// very instant of its deadline. `now` must come from clock_now(), as the deadline does.
bool ZOT_Asynch_Queued_Message::is_expired(const QEL_Time_Value &now) const {
  return abs_timeout_ > QEL_Time_Value::zero && offset_ == 0 &&
         abs_timeout_ < now;
}
