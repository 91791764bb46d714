#ifndef ZOT_SYNCH_REPLY_DISPATCHER_H
#define ZOT_SYNCH_REPLY_DISPATCHER_H

// The dispatcher of a thread that waits for its reply, and at the same
// time the leader/follower event it waits on. The reading thread fills the
// reply stream and then wakes the waiter through the event; the waiter
// reads the stream only after its wait ended, ordered by the
// leader/follower lock.

#include <optional>

#include "qel/Message_Block.h"
#include "zot/standard/IOP.h"
#include "zot/cdr/InputCDR.h"
#include "zot/transport/LF_Invocation_Event.h"
#include "zot/transport/Reply_Dispatcher.h"

class ZOT_Leader_Follower;
class ZOT_ORB_Core;

class ZOT_Synch_Reply_Dispatcher : public ZOT_Reply_Dispatcher,
                                   public ZOT_LF_Invocation_Event {
public:
  // `sc` receives the reply's service contexts. The event wakes its waiter
  // in `lf`, by default the ORB core's leader/follower of the calling
  // (waiting) thread. The event starts LFS_ACTIVE.
  ZOT_Synch_Reply_Dispatcher(ZOT_ORB_Core *orb_core,
                             IOP::ServiceContextList &sc,
                             ZOT_Leader_Follower *lf = nullptr);
  ~ZOT_Synch_Reply_Dispatcher() override;

  // The dispatcher of one call of the calling thread, as the constructor
  // makes it. Each thread keeps the dispatcher of its last call, holding
  // nothing but its own storage, and gives it to the next one: a call
  // keeps it only when, at its end, nothing else holds it (no strategy
  // has it bound and no reading thread has it at hand), so no reply to an
  // earlier request can reach it. Otherwise it goes with its last
  // reference and the next call makes a new one; a call made while
  // another call of the thread waits (from a nested upcall) gets one of
  // its own.
  class Call {
  public:
    Call(ZOT_ORB_Core *orb_core, IOP::ServiceContextList &sc,
         ZOT_Leader_Follower *lf);
    ~Call();
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // Null when there was no memory for a new one.
    ZOT_Synch_Reply_Dispatcher *get() const { return rd_; }

  private:
    ZOT_Synch_Reply_Dispatcher *rd_ = nullptr;
    // The thread's kept dispatcher (else the call holds a reference).
    bool kept_ = false;
  };

  // The request is a LocateRequest: a LocateReply answers it, where only a
  // Reply answers any other.
  void expect_locate_reply() { locate_ = true; }

  // 1, with the event LFS_SUCCESS. -1 without an input stream, for a reply
  // of the other kind than the request's (a malformed message: the
  // connection that brought it closes) or when the body cannot be copied;
  // the event then fails (LFS_FAILURE) so that a waiter whose binding is
  // already gone still wakes, and its call fails as when the connection
  // closes under it.
  int dispatch_reply(ZOT_Pluggable_Reply_Params &params) override;
  // The waiter notices its own time-out.
  void reply_timed_out() override {}
  void connection_closed() override;

  ZOT_InputCDR &reply_cdr() { return *reply_cdr_; }
  // The group whose lock orders the event's changes and wakes its waiter.
  ZOT_Leader_Follower *leader_follower() const { return lf_; }

private:
  // As new for another call; only while nothing else holds it.
  void restart(ZOT_ORB_Core *orb_core, IOP::ServiceContextList &sc,
               ZOT_Leader_Follower *lf);
  // The reply stream over the dispatcher's own storage again: a reply in a
  // block of its own gives that block back.
  void release_reply();
  void take_service_contexts(ZOT_Pluggable_Reply_Params &params);
  int take_body(ZOT_InputCDR &in);
  void change_state(int new_state);

  IOP::ServiceContextList *reply_service_info_;
  ZOT_ORB_Core *orb_core_;
  ZOT_Leader_Follower *lf_;
  // Waits for a LocateReply (expect_locate_reply).
  bool locate_ = false;
  char buf_[512];
  QEL_Data_Block db_;
  std::optional<ZOT_InputCDR> reply_cdr_;
};

#endif // ZOT_SYNCH_REPLY_DISPATCHER_H
