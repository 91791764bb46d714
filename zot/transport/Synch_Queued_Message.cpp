/*
 * Tracks how far a chain of message blocks has been sent by moving the blocks' own read positions
 * and current_block_. fill_iov() offers the unread bytes, bytes_transferred() takes off what a
 * write accepted, and a null current_block_ means that all is sent. own_contents_ decides who
 * releases the chain. clone(), adopt_rest() and copy_if_necessary() are the three ways for unsent
 * data to outlive the caller's blocks.
 */
#include "zot/transport/Synch_Queued_Message.h"

#include <new>

#include "qel/Message_Block.h"
#include "qel/OutputCDR.h"

namespace {

// An owned copy of the unread bytes of one block; null when out of memory.
QEL_Message_Block *copy_of(const QEL_Message_Block *mb) {
  const size_t length = mb->length();
  QEL_Message_Block *const copy = new (std::nothrow) QEL_Message_Block(length);
  if (copy == nullptr || copy->data_block() == nullptr ||
      copy->size() < length) {
    QEL_Message_Block::release(copy);
    return nullptr;
  }
  (void)copy->copy(mb->rd_ptr(), length); // fits: sized for it
  return copy;
}

} // namespace

ZOT_Synch_Queued_Message::ZOT_Synch_Queued_Message(
    const QEL_Message_Block *contents, ZOT_Leader_Follower *lf,
    QEL_Allocator *allocator, bool is_heap_allocated)
    : ZOT_Queued_Message(lf, allocator, is_heap_allocated),
      // The node moves the read positions of the caller's blocks: the
      // chain is the caller's to send, const only in the send interface.
      contents_(const_cast<QEL_Message_Block *>(contents)),
      current_block_(contents_), own_contents_(is_heap_allocated) {}

ZOT_Synch_Queued_Message::~ZOT_Synch_Queued_Message() {
  if (own_contents_)
    QEL_Message_Block::release(contents_);
}

size_t ZOT_Synch_Queued_Message::message_length() const {
  return current_block_ != nullptr ? current_block_->total_length() : 0;
}

bool ZOT_Synch_Queued_Message::all_data_sent() const {
  return current_block_ == nullptr;
}

void ZOT_Synch_Queued_Message::fill_iov(int iovcnt_max, int &iovcnt,
                                        iovec iov[]) const {
  for (const QEL_Message_Block *mb = current_block_;
       mb != nullptr && iovcnt < iovcnt_max; mb = mb->cont()) {
    const size_t length = mb->length();
    if (length == 0)
      continue;
    iov[iovcnt].iov_base = mb->rd_ptr();
    iov[iovcnt].iov_len = length;
    ++iovcnt;
  }
}

// On return byte_count holds what belongs to later messages. Blocks of 10 and 20 bytes with 25
// written: the first is used up, the second moves on by 15 and the count is 0. With 40 written
// both are used up and 10 are left over.
void ZOT_Synch_Queued_Message::bytes_transferred(size_t &byte_count) {
  state_changed_i(LFS_ACTIVE);
  while (current_block_ != nullptr && byte_count > 0) {
    const size_t length = current_block_->length();
    if (byte_count < length) {
      current_block_->rd_ptr(byte_count);
      byte_count = 0;
      return;
    }
    byte_count -= length;
    current_block_->rd_ptr(current_block_->wr_ptr());
    current_block_ = current_block_->cont();
    // Empty blocks are passed here, or one at the chain's end would leave a fully sent message
    // looking unsent.
    while (current_block_ != nullptr && current_block_->length() == 0)
      current_block_ = current_block_->cont();
  }
  if (current_block_ == nullptr)
    state_changed(LFS_SUCCESS);
}

ZOT_Queued_Message *ZOT_Synch_Queued_Message::clone(QEL_Allocator *allocator) {
  QEL_Message_Block *const copy =
      current_block_ != nullptr ? current_block_->clone() : nullptr;
  if (current_block_ != nullptr && copy == nullptr)
    return nullptr; // errno is ENOMEM
  ZOT_Synch_Queued_Message *const node = make_node<ZOT_Synch_Queued_Message>(
      allocator, copy, lf_, allocator, true);
  if (node == nullptr)
    QEL_Message_Block::release(copy);
  return node;
}

ZOT_Queued_Message *
ZOT_Synch_Queued_Message::adopt_rest(QEL_OutputCDR &stream,
                                     QEL_Allocator *allocator) {
  // Blocks may be taken from the stream only while this node still reads from it; a node that
  // already copied its rest, or has none, is cloned.
  if (own_contents_ || contents_ != stream.begin() || current_block_ == nullptr)
    return clone(allocator);
  QEL_Message_Block *head = nullptr;
  QEL_Message_Block *last = nullptr;
  const auto append = [&](QEL_Message_Block *mb) {
    if (last == nullptr)
      head = mb;
    else
      last->cont(mb);
    last = mb;
  };
  bool copied = true;
  // The stream keeps its first block, so that one is copied, and before anything is detached: if
  // memory runs out here the stream is still whole.
  if (contents_->length() > 0) {
    QEL_Message_Block *const first = copy_of(contents_);
    if (first == nullptr)
      copied = false;
    else
      append(first);
  }
  // Sent blocks are empty by now: they are dropped on the way.
  QEL_Message_Block *rest = copied ? stream.detach_continuation() : nullptr;
  while (rest != nullptr) {
    QEL_Message_Block *mb = rest;
    rest = mb->cont();
    // Cut loose from the chain so that releasing or appending this block leaves the following ones
    // alone.
    mb->cont(nullptr);
    if (mb->length() != 0 && !QEL_OutputCDR::owns_data(mb)) {
      QEL_Message_Block *const copy = copy_of(mb);
      QEL_Message_Block::release(mb);
      mb = copy;
      if (mb == nullptr) {
        copied = false;
        // The stream gave these blocks up, so nobody else would release them.
        QEL_Message_Block::release(rest);
        break;
      }
    }
    if (mb->length() == 0)
      QEL_Message_Block::release(mb);
    else
      append(mb);
  }
  ZOT_Synch_Queued_Message *const node =
      copied && head != nullptr ? make_node<ZOT_Synch_Queued_Message>(
                                      allocator, head, lf_, allocator, true)
                                : nullptr;
  if (node == nullptr) {
    QEL_Message_Block::release(head);
    errno = ENOMEM;
  }
  return node;
}

void ZOT_Synch_Queued_Message::destroy() {
  if (own_contents_) {
    QEL_Message_Block::release(contents_);
    contents_ = current_block_ = nullptr;
    // The destructor tests this flag too; left set, it would act on the chain a second time.
    own_contents_ = false;
  }
  if (is_heap_created_)
    free_node(this);
}

size_t ZOT_Synch_Queued_Message::footprint() const {
  return node_footprint(sizeof *this) + chain_footprint(contents_);
}

void ZOT_Synch_Queued_Message::copy_if_necessary(
    const QEL_Message_Block *chain) {
  // An owned rest needs no copy, and a waiting sender's blocks stay put until it returns.
  if (own_contents_ || sender_waits_ || current_block_ == nullptr)
    return;
  for (const QEL_Message_Block *mb = chain; mb != nullptr; mb = mb->cont())
    if (mb == current_block_) {
      QEL_Message_Block *const copy = current_block_->clone();
      if (copy == nullptr)
        return; // the caller keeps its chain until the node is done
      // The old chain is not released, as the node did not own it.
      contents_ = current_block_ = copy;
      own_contents_ = true;
      return;
    }
}
