/*
 * Turns byte buffers into nodes of the shared pool and back. Sending copies the data into a fresh
 * node and hands it to the strategy, which passes its offset to the peer; recv() keeps the arrived
 * node across calls until its bytes are used up, then frees it. init() must come first, and fini()
 * before destruction if this side's share of the pool is to be released.
 */
#include "qel/MEM_IO.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "qel/Message_Block.h"

QEL_MEM_IO::~QEL_MEM_IO() {
  delete deliver_strategy_;
}

int QEL_MEM_IO::init(const char *pool_name, int strategy,
                     QEL_MEM_SAP::MALLOC_OPTIONS *options, bool pool_owner) {
  // Cleared before the strategy is checked, so after a refused one send() and recv() return -1
  // instead of using the old pool.
  delete deliver_strategy_;
  deliver_strategy_ = nullptr;
  if (strategy != Reactive)
    return -1;
  deliver_strategy_ = new (std::nothrow) QEL_Reactive_MEM_IO;
  if (deliver_strategy_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // If this fails the strategy object stays but has no pool: it then yields no nodes and its
  // recv_buf() returns -1.
  return deliver_strategy_->init(get_handle(), pool_name, options, pool_owner);
}

int QEL_MEM_IO::fini() {
  if (deliver_strategy_ == nullptr)
    return -1;
  // A half-read node must go back while the allocator still exists.
  if (received_.node != nullptr)
    release_received();
  return deliver_strategy_->fini();
}

ssize_t QEL_MEM_IO::send(const QEL_Message_Block *message,
                         const QEL_Time_Value *timeout) {
  if (deliver_strategy_ == nullptr)
    return -1;
  const size_t total = message->total_length();
  // An empty node would tell the peer that the stream has ended, so nothing is sent.
  if (total == 0)
    return 0;
  QEL_MEM_SAP_Node *node = deliver_strategy_->acquire_buffer(total);
  if (node == nullptr)
    return -1;
  size_t copied = 0;
  for (const QEL_Message_Block *b = message; b != nullptr; b = b->cont()) {
    std::memcpy(node->data() + copied, b->rd_ptr(), b->length());
    copied += b->length();
  }
  node->size_ = static_cast<uint32_t>(copied);
  // The node is no longer ours after this call, even on -1: send_buf() frees it when the offset
  // cannot be sent.
  return deliver_strategy_->send_buf(node, 0, timeout);
}

ssize_t QEL_MEM_IO::send(const void *buf, size_t len, int flags,
                         const QEL_Time_Value *timeout) {
  if (deliver_strategy_ == nullptr)
    return -1;
  if (len == 0)
    return 0;
  QEL_MEM_SAP_Node *node = deliver_strategy_->acquire_buffer(len);
  if (node == nullptr)
    return -1;
  std::memcpy(node->data(), buf, len);
  node->size_ = static_cast<uint32_t>(len);
  return deliver_strategy_->send_buf(node, flags, timeout);
}

int QEL_MEM_IO::send_end_marker() {
  QEL_MEM_SAP_Node *node = deliver_strategy_->acquire_buffer(0);
  if (node == nullptr)
    return -1;
  // Success returns the node's size, here 0, so only -1 means failure.
  return deliver_strategy_->send_buf(node, 0, nullptr) == -1 ? -1 : 0;
}

ssize_t QEL_MEM_IO::recv(void *buf, size_t len, int flags,
                         const QEL_Time_Value *timeout) {
  if (deliver_strategy_ == nullptr)
    return -1;
  if (received_.node == nullptr) {
    QEL_MEM_SAP_Node *node = nullptr;
    const ssize_t n = deliver_strategy_->recv_buf(node, flags, timeout);
    received_ = deliver_strategy_->arrival();
    recv_pos_ = 0;
    if (n <= 0) {
      // The end marker goes back to the pool like any other node.
      if (received_.node != nullptr)
        release_received();
      return n;
    }
  }
  // A 10-byte node read with `len` 4 gives 4, 4 and 2 bytes over three calls; the third releases
  // it, and a fourth waits for the next node.
  const size_t left = received_.size - recv_pos_;
  const size_t n = len < left ? len : left;
  std::memcpy(buf, received_.node->data() + recv_pos_, n);
  recv_pos_ += n;
  if (recv_pos_ == received_.size)
    release_received();
  return static_cast<ssize_t>(n);
}

void QEL_MEM_IO::release_received() {
  // A node whose block the peer rewrote stays in the pool; its data were
  // delivered all the same.
  deliver_strategy_->release_arrival(received_);
  // Cleared even when the release was refused, so that the next recv() fetches a new node.
  received_ = QEL_MEM_SAP_Arrival();
}
