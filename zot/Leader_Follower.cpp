/*
 * Keeps followers in two lists, the waiting set and the free list, both chained through the
 * followers' own next_ and prev_, so a follower can be in only one at a time. allocate_follower
 * hands out one that is in neither, add_follower and remove_follower move it in and out of the
 * set, and release_follower stores it for reuse. Nothing here takes the lock; callers hold it.
 */
#include "zot/Leader_Follower.h"

#include <cerrno>
#include <new>

#include "zot/LF_Follower.h"

ZOT_Leader_Follower::ZOT_Leader_Follower(ZOT_ORB_Core *orb_core,
                                         ZOT_New_Leader_Generator *generator)
    : orb_core_(orb_core), generator_(generator) {}

ZOT_Leader_Follower::~ZOT_Leader_Follower() {
  while (free_.head != nullptr) {
    ZOT_LF_Follower *const follower = free_.head;
    unlink(free_, follower);
    delete follower;
  }
}

void ZOT_Leader_Follower::push_back(List &list, ZOT_LF_Follower *follower) {
  follower->next_ = nullptr;
  follower->prev_ = list.tail;
  if (list.tail != nullptr)
    list.tail->next_ = follower;
  else
    list.head = follower;
  list.tail = follower;
}

void ZOT_Leader_Follower::unlink(List &list, ZOT_LF_Follower *follower) {
  if (follower->prev_ != nullptr)
    follower->prev_->next_ = follower->next_;
  else
    list.head = follower->next_;
  if (follower->next_ != nullptr)
    follower->next_->prev_ = follower->prev_;
  else
    list.tail = follower->prev_;
  follower->prev_ = follower->next_ = nullptr;
}

ZOT_LF_Follower *ZOT_Leader_Follower::allocate_follower() {
  if (free_.head != nullptr) {
    ZOT_LF_Follower *const follower = free_.head;
    unlink(free_, follower);
    return follower;
  }
  ZOT_LF_Follower *const follower = new (std::nothrow) ZOT_LF_Follower(*this);
  if (follower == nullptr)
    errno = ENOMEM;
  return follower;
}

// Leaving the set first frees the links for the free list. Both ends work at its head: release A,
// then B, and the next allocation gives B.
void ZOT_Leader_Follower::release_follower(ZOT_LF_Follower *follower) {
  remove_follower(follower);
  follower->next_ = free_.head;
  follower->prev_ = nullptr;
  if (free_.head != nullptr)
    free_.head->prev_ = follower;
  else
    free_.tail = follower;
  free_.head = follower;
}

void ZOT_Leader_Follower::add_follower(ZOT_LF_Follower *follower) {
  if (follower->in_set_)
    return;
  push_back(followers_, follower);
  follower->in_set_ = true;
}

void ZOT_Leader_Follower::remove_follower(ZOT_LF_Follower *follower) {
  // Without this test, unlinking a follower whose links are both null would null the head and tail
  // and lose the whole set.
  if (!follower->in_set_)
    return;
  unlink(followers_, follower);
  follower->in_set_ = false;
}

bool ZOT_Leader_Follower::follower_is_member(
    const ZOT_LF_Follower *follower) const {
  return follower->in_set_;
}

int ZOT_Leader_Follower::elect_new_leader_i() {
  // The head is the oldest, as add_follower appends at the tail; it is not unlinked here.
  return followers_.head->signal();
}
