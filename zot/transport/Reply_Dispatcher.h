#ifndef ZOT_REPLY_DISPATCHER_H
#define ZOT_REPLY_DISPATCHER_H

// The receiver of the reply to one request. The invocation makes it before
// the request leaves and binds it to the request id in the transport's
// multiplexing strategy; the thread reading the connection hands it the
// reply. Counted: the invoking thread and the strategy each hold a
// reference, and whichever drops the last one destroys it.

#include <atomic>
#include <cstdint>

#include "zot/standard/GIOP.h"

class QEL_Allocator;
class ZOT_Pluggable_Reply_Params;

class ZOT_Reply_Dispatcher {
public:
  // Both statuses 0, one reference (the caller's). `allocator` is where
  // the dispatcher's memory came from; null: the ordinary heap.
  explicit ZOT_Reply_Dispatcher(QEL_Allocator *allocator = nullptr);
  virtual ~ZOT_Reply_Dispatcher();

  ZOT_Reply_Dispatcher(const ZOT_Reply_Dispatcher &) = delete;
  ZOT_Reply_Dispatcher &operator=(const ZOT_Reply_Dispatcher &) = delete;

  // On the reading thread: 1 (or 0) when the reply was taken, -1 when it
  // could not be.
  virtual int dispatch_reply(ZOT_Pluggable_Reply_Params &params) = 0;
  virtual void reply_timed_out() = 0;
  virtual void connection_closed() = 0;

  GIOP::ReplyStatusType reply_status() const { return reply_status_; }
  GIOP::LocateStatusType locate_reply_status() const {
    return locate_reply_status_;
  }

  // Null is ignored. The last reference destroys the dispatcher, through
  // its allocator when it has one.
  static void intrusive_add_ref(ZOT_Reply_Dispatcher *rd);
  static void intrusive_remove_ref(ZOT_Reply_Dispatcher *rd);
  // Whether the caller's reference is the only one left; every use of the
  // other holders came before (their drops release, this load acquires).
  bool sole_reference() const {
    return refcount_.load(std::memory_order_acquire) == 1;
  }

protected:
  GIOP::LocateStatusType locate_reply_status_ =
      static_cast<GIOP::LocateStatusType>(0);
  GIOP::ReplyStatusType reply_status_ = static_cast<GIOP::ReplyStatusType>(0);

private:
  std::atomic<int32_t> refcount_{1};
  QEL_Allocator *allocator_;
};

// Found by QEL_Intrusive_Auto_Ptr through argument-dependent lookup.
inline void intrusive_add_ref(ZOT_Reply_Dispatcher *rd) {
  ZOT_Reply_Dispatcher::intrusive_add_ref(rd);
}
inline void intrusive_remove_ref(ZOT_Reply_Dispatcher *rd) {
  ZOT_Reply_Dispatcher::intrusive_remove_ref(rd);
}

#endif // ZOT_REPLY_DISPATCHER_H
