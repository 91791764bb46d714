/*
 * Links messages into a doubly linked list whose head and tail the caller holds, adds up the
 * memory their blocks take, and passes on their state changes.
 */
#include "zot/transport/Queued_Message.h"

#include "qel/Message_Block.h"
#include "zot/transport/Leader_Follower.h"

ZOT_Queued_Message::ZOT_Queued_Message(ZOT_Leader_Follower *lf,
                                       QEL_Allocator *allocator,
                                       bool is_heap_created)
    : allocator_(allocator), is_heap_created_(is_heap_created), lf_(lf) {}

bool ZOT_Queued_Message::is_expired(const QEL_Time_Value &) const {
  return false;
}

size_t ZOT_Queued_Message::chain_footprint(const QEL_Message_Block *chain) {
  size_t bytes = 0;
  for (const QEL_Message_Block *mb = chain; mb != nullptr; mb = mb->cont()) {
    bytes += allocation(sizeof(QEL_Message_Block));
    const QEL_Data_Block *const db = mb->data_block();
    if (db == nullptr)
      continue;
    bytes += allocation(sizeof(QEL_Data_Block));
    // DONT_DELETE marks a buffer the data block does not own, so it is left out. An owned one of
    // 100 octets counts as 128: rounded up to 112, plus 16.
    if ((db->flags() & QEL_Message_Block::DONT_DELETE) == 0)
      bytes += allocation(db->capacity());
  }
  return bytes;
}

void ZOT_Queued_Message::state_changed(int new_state) {
  // Without a group, a state that is already final stays, and later changes are ignored.
  if (lf_ != nullptr)
    ZOT_LF_Event::state_changed(new_state, *lf_);
  else if (!is_state_final())
    state_changed_i(new_state);
}

void ZOT_Queued_Message::push_back(ZOT_Queued_Message *&head,
                                   ZOT_Queued_Message *&tail) {
  next_ = nullptr;
  prev_ = tail;
  if (tail != nullptr)
    tail->next_ = this;
  else
    head = this;
  tail = this;
}

void ZOT_Queued_Message::push_front(ZOT_Queued_Message *&head,
                                    ZOT_Queued_Message *&tail) {
  prev_ = nullptr;
  next_ = head;
  if (head != nullptr)
    head->prev_ = this;
  else
    tail = this;
  head = this;
}

void ZOT_Queued_Message::remove_from_list(ZOT_Queued_Message *&head,
                                          ZOT_Queued_Message *&tail) {
  // A null link means an end of the list or a node outside it, so head and tail move only when
  // they point here.
  if (prev_ != nullptr)
    prev_->next_ = next_;
  else if (head == this)
    head = next_;
  if (next_ != nullptr)
    next_->prev_ = prev_;
  else if (tail == this)
    tail = prev_;
  next_ = prev_ = nullptr;
}
