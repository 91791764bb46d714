#include "zot/invocation/Synch_Reply_Dispatcher.h"

#include <new>

#include "zot/types/Debug.h"
#include "zot/orb/ORB_Core.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/transport/Wait_Strategy.h"
#include "zot/orb/Service_Context_Registry.h"

namespace {
constexpr QEL_Message_Block::Message_Flags DONT_DELETE =
    QEL_Message_Block::DONT_DELETE;

// The dispatcher of the thread's last call, with the thread's reference:
// plain thread data in one place (one address lookup), read without the
// check a thread_local with a destructor costs on every use; the release
// at exit lives in a thread_local of its own, set up when the thread
// first keeps a dispatcher.
struct Kept {
  ZOT_Synch_Reply_Dispatcher *rd;
  // A call of the thread is using it.
  bool in_use;
  // The thread's exit released it: nothing is kept after that.
  bool gone;
  bool armed;
};
__thread Kept kept;

struct Kept_Release {
  bool armed = false;
  ~Kept_Release() {
    ZOT_Reply_Dispatcher::intrusive_remove_ref(kept.rd);
    kept.rd = nullptr;
    kept.gone = true;
  }
};
thread_local Kept_Release kept_release;

ZOT_Leader_Follower *default_lf(ZOT_ORB_Core *orb_core,
                                ZOT_Leader_Follower *lf) {
  if (lf != nullptr || orb_core == nullptr)
    return lf;
  return orb_core->leader_follower();
}
} // namespace

ZOT_Synch_Reply_Dispatcher::ZOT_Synch_Reply_Dispatcher(
    ZOT_ORB_Core *orb_core, IOP::ServiceContextList &sc,
    ZOT_Leader_Follower *lf)
    : ZOT_Reply_Dispatcher(nullptr), reply_service_info_(&sc),
      orb_core_(orb_core), lf_(default_lf(orb_core, lf)),
      db_(sizeof buf_, QEL_Message_Block::MSG_DATA, buf_, nullptr, nullptr,
          DONT_DELETE, nullptr) {
  release_reply();
  // Nobody waits yet: no lock, no wake-up.
  state_changed_i(LFS_ACTIVE);
}

ZOT_Synch_Reply_Dispatcher::~ZOT_Synch_Reply_Dispatcher() = default;

ZOT_LF_Event &ZOT::event_of(ZOT_Synch_Reply_Dispatcher &rd) {
  return rd;
}

ZOT_Synch_Reply_Dispatcher::Call::Call(ZOT_ORB_Core *orb_core,
                                       IOP::ServiceContextList &sc,
                                       ZOT_Leader_Follower *lf) {
  Kept &k = kept;
  if (k.rd != nullptr && !k.in_use && k.rd->sole_reference()) {
    k.rd->restart(orb_core, sc, lf);
    rd_ = k.rd;
    kept_ = k.in_use = true;
    return;
  }
  rd_ = new (std::nothrow) ZOT_Synch_Reply_Dispatcher(orb_core, sc, lf);
  if (rd_ == nullptr || k.in_use || k.gone)
    return;
  if (!k.armed) {
    kept_release.armed = true; // its destructor releases the kept one
    k.armed = true;
  }
  // The old one is left to whoever still holds it.
  ZOT_Reply_Dispatcher::intrusive_remove_ref(k.rd);
  k.rd = rd_;
  kept_ = k.in_use = true;
}

ZOT_Synch_Reply_Dispatcher::Call::~Call() {
  if (kept_) {
    kept.in_use = false;
    if (rd_->sole_reference()) {
      // The reply block goes back now, while the ORB that made it lives:
      // a kept dispatcher holds nothing but its own storage.
      rd_->release_reply();
      return;
    }
    // A reading thread still holds it: it goes with the last reference,
    // as a call's own does, and the next call makes another.
    kept.rd = nullptr;
  }
  ZOT_Reply_Dispatcher::intrusive_remove_ref(rd_);
}

void ZOT_Synch_Reply_Dispatcher::restart(ZOT_ORB_Core *orb_core,
                                         IOP::ServiceContextList &sc,
                                         ZOT_Leader_Follower *lf) {
  reply_service_info_ = &sc;
  if (orb_core != orb_core_) {
    orb_core_ = orb_core;
    reply_cdr_->orb_core(orb_core);
  }
  lf_ = default_lf(orb_core, lf);
  locate_ = false;
  reply_status_ = static_cast<GIOP::ReplyStatusType>(0);
  locate_reply_status_ = static_cast<GIOP::LocateStatusType>(0);
  release_reply();
  set_state(LFS_ACTIVE);
}

void ZOT_Synch_Reply_Dispatcher::release_reply() {
  if (reply_cdr_ && reply_cdr_->start()->data_block() == &db_)
    return;
  reply_cdr_.emplace(&db_, DONT_DELETE, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN, 1, 2,
                     orb_core_);
}

int ZOT_Synch_Reply_Dispatcher::dispatch_reply(
    ZOT_Pluggable_Reply_Params &params) {
  if (params.input_cdr_ == nullptr || params.locate_reply_ != locate_) {
    change_state(LFS_FAILURE);
    return -1;
  }
  reply_status_ = params.reply_status_;
  locate_reply_status_ = params.locate_reply_status_;
  take_service_contexts(params);
  if (take_body(*params.input_cdr_) == -1) {
    change_state(LFS_FAILURE);
    return -1;
  }
  change_state(LFS_SUCCESS);
  return 1;
}

void ZOT_Synch_Reply_Dispatcher::connection_closed() {
  change_state(LFS_CONNECTION_CLOSED);
}

void ZOT_Synch_Reply_Dispatcher::take_service_contexts(
    ZOT_Pluggable_Reply_Params &params) {
  IOP::ServiceContextList &from = params.svc_ctx();
  // Nothing came and nothing is held: both lists stay as they are (the
  // common reply), without trading buffers.
  if (from.length() == 0 && reply_service_info_->length() == 0)
    return;
  if (from.release()) {
    const CORBA::ULong max = from.maximum();
    const CORBA::ULong len = from.length();
    IOP::ServiceContext *const buffer = from.get_buffer(true);
    reply_service_info_->replace(max, len, buffer, true);
  } else {
    // Not the parameters' to give away: a copy, and they are left empty.
    *reply_service_info_ = from;
    from.replace(0, 0, nullptr, false);
  }
  if (reply_service_info_->length() != 0 && orb_core_ != nullptr &&
      params.transport_ != nullptr)
    orb_core_->service_context_registry().process_service_contexts(
        *reply_service_info_, *params.transport_, nullptr);
}

int ZOT_Synch_Reply_Dispatcher::take_body(ZOT_InputCDR &in) {
  const QEL_Message_Block *const start = in.start();
  const QEL_Data_Block *const db =
      start != nullptr ? start->data_block() : nullptr;
  if (db != nullptr && db->reference_count() == 1 &&
      ((db->flags() | start->flags()) & DONT_DELETE) == 0) {
    // The transport gave the block up: the stream's is its only reference.
    // It changes hands, and the stream lets go before the caller wakes, so
    // the count is never touched by both threads.
    *reply_cdr_ = in;
    reply_cdr_->clr_mb_flags(DONT_DELETE);
    in.drop_buffer();
    return 0;
  }
  if (db == nullptr || (db->flags() & DONT_DELETE) != 0 ||
      start->locking_strategy() == nullptr) {
    // The transport reuses that storage, or will drop its references to it
    // while the caller, woken, drops this one: an unguarded count cannot
    // be shared between the two threads. Copy.
    if (reply_cdr_->copy_unread(in))
      return 0;
    QEL_Data_Block *const old = reply_cdr_->clone_from(in);
    if (old == nullptr) {
      ZOTLIB_TRACE(2, LM_ERROR,
                   "ZOT (%P|%t) - Synch_Reply_Dispatcher::"
                   "dispatch_reply clone_from failed\n");
      return -1;
    }
    if (old != &db_ && (old->flags() & DONT_DELETE) == 0)
      old->release();
    return 0;
  }
  // A block of the reply's own: share it. Clearing DONT_DELETE on the
  // stream's message block makes the stream drop its reference at the end.
  *reply_cdr_ = in;
  reply_cdr_->clr_mb_flags(DONT_DELETE);
  return 0;
}

void ZOT_Synch_Reply_Dispatcher::change_state(int new_state) {
  if (lf_ != nullptr)
    state_changed(new_state, *lf_);
}
