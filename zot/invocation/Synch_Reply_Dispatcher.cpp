#include "zot/invocation/Synch_Reply_Dispatcher.h"

#include "zot/types/Debug.h"
#include "zot/orb/ORB_Core.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/transport/Wait_Strategy.h"
#include "zot/orb/Service_Context_Registry.h"

namespace {
constexpr QEL_Message_Block::Message_Flags DONT_DELETE =
    QEL_Message_Block::DONT_DELETE;

// The storage of one dispatcher, kept by each thread that made or freed
// one: a thread's calls follow one another, so each call reuses the block
// of the call before. Plain thread data, read without the
// lookup a thread_local with a destructor costs on every call; the
// destructor lives in a thread_local of its own, set up when the thread
// first keeps a block.
__thread void *spare_block = nullptr;
// Set once the thread's exit freed the block: a dispatcher freed later on
// (another exit handler dropping it) goes straight to the heap.
__thread bool spare_gone = false;
__thread bool spare_armed = false;

struct Spare_Release {
  bool armed = false;
  ~Spare_Release() {
    ::operator delete(spare_block);
    spare_block = nullptr;
    spare_gone = true;
  }
};
thread_local Spare_Release spare_release;

void *take_spare(size_t size) {
  if (size != sizeof(ZOT_Synch_Reply_Dispatcher))
    return nullptr;
  void *const block = spare_block;
  spare_block = nullptr;
  return block;
}

// Keeps `p` as the thread's spare block; false when it must be freed.
bool keep_spare(void *p) {
  if (spare_block != nullptr || spare_gone)
    return false;
  if (!spare_armed) {
    spare_release.armed = true; // its destructor frees the block at exit
    spare_armed = true;
  }
  spare_block = p;
  return true;
}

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
    : ZOT_Reply_Dispatcher(nullptr), reply_service_info_(sc),
      orb_core_(orb_core), lf_(default_lf(orb_core, lf)),
      db_(sizeof buf_, QEL_Message_Block::MSG_DATA, buf_, nullptr, nullptr,
          DONT_DELETE, nullptr),
      reply_cdr_(&db_, DONT_DELETE, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN, 1, 2,
                 orb_core) {
  // Nobody waits yet: no lock, no wake-up.
  state_changed_i(LFS_ACTIVE);
}

ZOT_Synch_Reply_Dispatcher::~ZOT_Synch_Reply_Dispatcher() = default;

ZOT_LF_Event &ZOT::event_of(ZOT_Synch_Reply_Dispatcher &rd) {
  return rd;
}

void *ZOT_Synch_Reply_Dispatcher::operator new(size_t size) {
  void *const block = take_spare(size);
  return block != nullptr ? block : ::operator new(size);
}

void *
ZOT_Synch_Reply_Dispatcher::operator new(size_t size,
                                         const std::nothrow_t &) noexcept {
  void *const block = take_spare(size);
  return block != nullptr ? block : ::operator new(size, std::nothrow);
}

void ZOT_Synch_Reply_Dispatcher::operator delete(void *p,
                                                 size_t size) noexcept {
  if (p != nullptr && size == sizeof(ZOT_Synch_Reply_Dispatcher) &&
      keep_spare(p))
    return;
  ::operator delete(p);
}

void ZOT_Synch_Reply_Dispatcher::operator delete(
    void *p, const std::nothrow_t &) noexcept {
  operator delete(p, sizeof(ZOT_Synch_Reply_Dispatcher));
}

int ZOT_Synch_Reply_Dispatcher::dispatch_reply(
    ZOT_Pluggable_Reply_Params &params) {
  if (params.input_cdr_ == nullptr) {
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
  if (from.length() == 0 && reply_service_info_.length() == 0)
    return;
  if (from.release()) {
    const CORBA::ULong max = from.maximum();
    const CORBA::ULong len = from.length();
    IOP::ServiceContext *const buffer = from.get_buffer(true);
    reply_service_info_.replace(max, len, buffer, true);
  } else {
    // Not the parameters' to give away: a copy, and they are left empty.
    reply_service_info_ = from;
    from.replace(0, 0, nullptr, false);
  }
  if (reply_service_info_.length() != 0 && orb_core_ != nullptr &&
      params.transport_ != nullptr)
    orb_core_->service_context_registry().process_service_contexts(
        reply_service_info_, *params.transport_, nullptr);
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
    reply_cdr_ = in;
    reply_cdr_.clr_mb_flags(DONT_DELETE);
    in.drop_buffer();
    return 0;
  }
  if (db == nullptr || (db->flags() & DONT_DELETE) != 0 ||
      start->locking_strategy() == nullptr) {
    // The transport reuses that storage, or will drop its references to it
    // while the caller, woken, drops this one: an unguarded count cannot
    // be shared between the two threads. Copy.
    QEL_Data_Block *const old = reply_cdr_.clone_from(in);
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
  reply_cdr_ = in;
  reply_cdr_.clr_mb_flags(DONT_DELETE);
  return 0;
}

void ZOT_Synch_Reply_Dispatcher::change_state(int new_state) {
  if (lf_ != nullptr)
    state_changed(new_state, *lf_);
}
