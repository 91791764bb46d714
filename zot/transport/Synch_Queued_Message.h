#ifndef ZOT_SYNCH_QUEUED_MESSAGE_H
#define ZOT_SYNCH_QUEUED_MESSAGE_H

// A queued message sent straight out of the caller's message blocks,
// without a copy: it lives on the sending thread's stack while that thread
// waits, and the read positions of the caller's blocks move as the data
// goes out. It takes a copy only when the data must outlive the caller.

#include "zot/transport/Queued_Message.h"

class QEL_OutputCDR;

class ZOT_Synch_Queued_Message : public ZOT_Queued_Message {
public:
  // Over the chain `contents`; a heap-allocated node owns (and releases)
  // the chain, one on the caller's stack does not.
  ZOT_Synch_Queued_Message(const QEL_Message_Block *contents,
                           ZOT_Leader_Follower *lf,
                           QEL_Allocator *allocator = nullptr,
                           bool is_heap_allocated = false);
  ~ZOT_Synch_Queued_Message() override;

  // The first block not yet completely sent; null when all went out.
  const QEL_Message_Block *current_block() const { return current_block_; }

  size_t message_length() const override;
  bool all_data_sent() const override;
  // One entry per block with unread bytes; empty blocks give none.
  void fill_iov(int iovcnt_max, int &iovcnt, iovec iov[]) const override;
  void bytes_transferred(size_t &byte_count) override;
  ZOT_Queued_Message *clone(QEL_Allocator *allocator) override;
  // As clone, for a node over the chain of `stream` (else a clone): the
  // blocks after the first are taken over from the stream, which is left
  // empty, and only what the node could not own is copied: the rest of the
  // first block (the stream writes it again) and of any block over
  // borrowed memory or data shared without a lock. Null with ENOMEM (the
  // stream may have been emptied then).
  ZOT_Queued_Message *adopt_rest(QEL_OutputCDR &stream,
                                 QEL_Allocator *allocator);
  void destroy() override;
  // When the unsent rest lies in `chain` (the transport's shared output
  // stream, about to be reset) and the node does not own it, the rest is
  // copied and owned from now on; never for a node whose sender waits.
  void copy_if_necessary(const QEL_Message_Block *chain) override;
  size_t footprint() const override;
  // The sending thread waits on its stack until the node is sent or taken
  // out of the queue, holding the lock of the stream the node reads from
  // (the connection's output lock): nobody writes that stream meanwhile,
  // so the node never needs a copy of it. A large request then goes out of
  // the caller's memory however many writes it takes.
  void sender_waits() { sender_waits_ = true; }

private:
  QEL_Message_Block *contents_;
  QEL_Message_Block *current_block_;
  bool own_contents_;
  bool sender_waits_ = false;
};

#endif // ZOT_SYNCH_QUEUED_MESSAGE_H
