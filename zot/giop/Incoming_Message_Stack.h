#ifndef ZOT_INCOMING_MESSAGE_STACK_H
#define ZOT_INCOMING_MESSAGE_STACK_H

// Received messages that wait for more: the transport's incomplete
// message, the GIOP layer's fragments waiting for their last part. Last in,
// first out, linked through the nodes; the nodes stay the owner's.

#include "zot/giop/Queued_Data.h"

namespace ZOT {

class Incoming_Message_Stack {
public:
  Incoming_Message_Stack() = default;
  Incoming_Message_Stack(const Incoming_Message_Stack &) = delete;
  Incoming_Message_Stack &operator=(const Incoming_Message_Stack &) = delete;
  // Releases every node still stacked.
  ~Incoming_Message_Stack() {
    ZOT_Queued_Data *qd = nullptr;
    while (pop(qd) == 0)
      ZOT_Queued_Data::release(qd);
  }

  void push(ZOT_Queued_Data *data) {
    data->next(top_);
    top_ = data;
  }
  // 0 with the top node taken off, -1 when empty.
  int pop(ZOT_Queued_Data *&data) {
    if (top_ == nullptr)
      return -1;
    data = top_;
    top_ = data->next();
    data->next(nullptr);
    return 0;
  }
  // 0 with the top node left in place, -1 when empty.
  int top(ZOT_Queued_Data *&data) const {
    if (top_ == nullptr)
      return -1;
    data = top_;
    return 0;
  }
  ZOT_Queued_Data *top() const { return top_; }
  bool is_empty() const { return top_ == nullptr; }

private:
  ZOT_Queued_Data *top_ = nullptr;
};

} // namespace ZOT

#endif // ZOT_INCOMING_MESSAGE_STACK_H
