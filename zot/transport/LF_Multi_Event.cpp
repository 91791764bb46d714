/*
 * Fans one waiter's bind and unbind out to a linked list of connection attempts and folds their
 * states into one answer. The list nodes belong to this object, the attempts do not.
 */
#include "zot/transport/LF_Multi_Event.h"

#include <cerrno>
#include <new>

#include "zot/transport/LF_CH_Event.h"

ZOT_LF_Multi_Event::~ZOT_LF_Multi_Event() {
  while (events_ != nullptr) {
    Event_Node *const next = events_->next;
    delete events_;
    events_ = next;
  }
}

int ZOT_LF_Multi_Event::bind(ZOT_LF_Follower *follower) {
  // The base goes first, so a refusal there leaves every attempt untouched.
  if (ZOT_LF_Event::bind(follower) == -1)
    return -1;
  for (Event_Node *n = events_; n != nullptr; n = n->next)
    if (n->event->bind(follower) == -1)
      return -1;
  return 0;
}

int ZOT_LF_Multi_Event::unbind(ZOT_LF_Follower *follower) {
  if (ZOT_LF_Event::unbind(follower) == -1)
    return -1;
  for (Event_Node *n = events_; n != nullptr; n = n->next)
    if (n->event->unbind(follower) == -1)
      return -1;
  return 0;
}

int ZOT_LF_Multi_Event::successful() const {
  for (Event_Node *n = events_; n != nullptr; n = n->next)
    if (n->event->successful() == 1) {
      // Written only on a hit: winner() stays null until a call here finds a success.
      winner_ = n->event;
      return 1;
    }
  return 0;
}

int ZOT_LF_Multi_Event::error_detected() const {
  // One attempt without an error keeps the race open: failed, failed, pending gives 0.
  for (Event_Node *n = events_; n != nullptr; n = n->next)
    if (n->event->error_detected() == 0)
      return 0;
  return 1;
}

int ZOT_LF_Multi_Event::is_state_final() const {
  for (Event_Node *n = events_; n != nullptr; n = n->next)
    if (n->event->is_state_final() == 0)
      return 0;
  return 1;
}

void ZOT_LF_Multi_Event::add_event(ZOT_LF_CH_Event *event) {
  Event_Node *const node = new (std::nothrow) Event_Node{event, events_};
  if (node == nullptr) {
    errno = ENOMEM;
    return;
  }
  events_ = node;
}
