/*
 * Keeps the queue as a ring reached through its tail alone: the head is always the tail's next
 * node, so adding and taking at the head need no walk.
 */
#include "zot/giop/Incoming_Message_Queue.h"

ZOT_Incoming_Message_Queue::~ZOT_Incoming_Message_Queue() {
  while (ZOT_Queued_Data *const qd = dequeue_head())
    ZOT_Queued_Data::release(qd);
}

int ZOT_Incoming_Message_Queue::enqueue_tail(ZOT_Queued_Data *node) {
  if (last_added_ == nullptr) {
    node->next(node);
  } else {
    // The new node takes the link to the head first; overwriting the old tail's link before that
    // would lose the head.
    node->next(last_added_->next());
    last_added_->next(node);
  }
  last_added_ = node;
  ++size_;
  return 0;
}

ZOT_Queued_Data *ZOT_Incoming_Message_Queue::dequeue_head() {
  if (last_added_ == nullptr)
    return nullptr;
  ZOT_Queued_Data *const head = last_added_->next();
  if (head == last_added_)
    last_added_ = nullptr;
  else
    last_added_->next(head->next());
  head->next(nullptr);
  --size_;
  return head;
}

ZOT_Queued_Data *ZOT_Incoming_Message_Queue::dequeue_tail() {
  if (last_added_ == nullptr)
    return nullptr;
  ZOT_Queued_Data *const tail = last_added_;
  if (tail->next() == tail) {
    last_added_ = nullptr;
  } else {
    // The node before the tail: walk from the head.
    ZOT_Queued_Data *before = tail->next();
    // Links run forward only, so this walk grows with the queue; with two nodes it stops at once.
    while (before->next() != tail)
      before = before->next();
    before->next(tail->next());
    last_added_ = before;
  }
  tail->next(nullptr);
  --size_;
  return tail;
}
