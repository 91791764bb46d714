#ifndef QEL_TEST_SUPPORT_CACHE_TRANSPORT_H
#define QEL_TEST_SUPPORT_CACHE_TRANSPORT_H

// A transport without a socket that lives in a transport cache: its
// references are counted (never freed by the count), the test says whether
// requests are outstanding on it, and closing it does to the cache what a
// connection handler's close does (pre_close removes the entry).

#include <atomic>
#include <cerrno>

#include "zot/transport/Transport.h"
#include "zot/transport/Transport_Mux_Strategy.h"

namespace qel_test {

// Whether requests are outstanding and whether they share the connection,
// as the test says.
class Outstanding_TMS : public ZOT_Transport_Mux_Strategy {
public:
  explicit Outstanding_TMS(ZOT_Transport *t) : ZOT_Transport_Mux_Strategy(t) {}
  CORBA::ULong request_id() override { return 0; }
  int bind_dispatcher(CORBA::ULong, Dispatcher_Ptr) override { return 0; }
  int unbind_dispatcher(CORBA::ULong) override { return 0; }
  int reply_timed_out(CORBA::ULong) override { return 0; }
  int dispatch_reply(ZOT_Pluggable_Reply_Params &) override { return 0; }
  bool idle_after_send() override { return false; }
  bool idle_after_reply() override { return false; }
  void connection_closed() override {}
  bool has_request() override { return outstanding; }
  bool shared() const override { return muxed; }
  bool outstanding = false;
  bool muxed = true; // as the default strategy
};

// Counts references instead of living by them.
class Counting_Handler : public QEL_Event_Handler {
public:
  Reference_Count add_reference() override { return ++count; }
  Reference_Count remove_reference() override { return --count; }
  std::atomic<long> count{1};
};

// A transport in `cache` without a socket; closing it is what the
// connection handler does to the cache (pre_close removes the entry).
class Cache_Transport : public ZOT_Transport {
public:
  explicit Cache_Transport(ZOT::Transport_Cache_Manager *cache)
      : ZOT_Transport(0, nullptr, 512, parts_for(cache)) {}

  int send_message(ZOT_OutputCDR &, ZOT_Stub *, ZOT_ServerRequest *,
                   ZOT_Message_Semantics, QEL_Time_Value *) override {
    errno = ENOTCONN;
    return -1;
  }

  ssize_t send(iovec *, int, size_t &, const QEL_Time_Value *) override {
    errno = ENOTCONN;
    return -1;
  }
  ssize_t recv(char *, size_t, const QEL_Time_Value *) override {
    errno = ENOTCONN;
    return -1;
  }
  int close_connection() override {
    ++closes;
    pre_close();
    return 0;
  }
  QEL_Event_Handler *event_handler_i() override { return &handler_; }

  long references() const { return handler_.count.load(); }
  void outstanding(bool busy) {
    static_cast<Outstanding_TMS *>(tms())->outstanding = busy;
  }
  void muxed(bool shared) {
    static_cast<Outstanding_TMS *>(tms())->muxed = shared;
  }

  std::atomic<int> closes{0};
  std::atomic<int> users{0}; // threads holding it from a lookup

private:
  static Parts parts_for(ZOT::Transport_Cache_Manager *cache) {
    Parts parts;
    parts.transport_cache = cache;
    parts.make_mux_strategy = [](ZOT_Transport *t) {
      return new Outstanding_TMS(t);
    };
    return parts;
  }

  Counting_Handler handler_;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_CACHE_TRANSPORT_H
