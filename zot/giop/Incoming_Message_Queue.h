#ifndef ZOT_INCOMING_MESSAGE_QUEUE_H
#define ZOT_INCOMING_MESSAGE_QUEUE_H

// Complete received messages waiting for a thread to process them, in
// arrival order: a circular list whose tail links to the head.

#include <cstddef>

#include "zot/giop/Queued_Data.h"

class ZOT_ORB_Core;

class ZOT_Incoming_Message_Queue {
public:
  explicit ZOT_Incoming_Message_Queue(ZOT_ORB_Core *orb_core = nullptr)
      : orb_core_(orb_core) {}
  // Releases every node still queued.
  ~ZOT_Incoming_Message_Queue();
  ZOT_Incoming_Message_Queue(const ZOT_Incoming_Message_Queue &) = delete;
  ZOT_Incoming_Message_Queue &
  operator=(const ZOT_Incoming_Message_Queue &) = delete;

  // Always 0.
  int enqueue_tail(ZOT_Queued_Data *node);
  // Null when empty.
  ZOT_Queued_Data *dequeue_head();
  ZOT_Queued_Data *dequeue_tail();
  size_t queue_length() const { return size_; }
  ZOT_ORB_Core *orb_core() const { return orb_core_; }

private:
  ZOT_Queued_Data *last_added_ = nullptr;
  size_t size_ = 0;
  ZOT_ORB_Core *orb_core_;
};

#endif // ZOT_INCOMING_MESSAGE_QUEUE_H
