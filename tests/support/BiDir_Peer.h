#ifndef ZOT_TEST_SUPPORT_BIDIR_PEER_H
#define ZOT_TEST_SUPPORT_BIDIR_PEER_H

// One ORB of a bidirectional GIOP pair on 127.0.0.1: made by ORB_init
// with an IIOP acceptor, the key adapter serving Echo objects whose
// requests are recorded as they arrive, threads in its run(), and
// (unless told not to) the bidirectional context handler bound. Its
// policy is set the way an object adapter validates a POA's policies:
// through the core's validators on a chain of its own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Echo_Skeleton.h"
#include "Echo_Stub.h"
#include "support/Loopback_IIOP.h"
#include "support/Key_Adapter.h"
#include "support/Own_ORB.h"
#include "support/Policy_Chain_Head.h"
#include "zot/bidir_giop/BiDIR_Service_Context_Handler.h"
#include "zot/bidir_giop/BidirectionalPolicy_Impl.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/policies/Policy_Set.h"
#include "zot/requests/ServerRequest.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/transport/Transport.h"
#include "zot/types/CORBA_String.h"

namespace zot_test {

// What a servant saw of one request.
struct Arrival {
  CORBA::ULong request_id = 0;
  bool listen_points = false; // context 5 came with it
  int bidir_flag = -2;        // its connection's, when it arrived
  ZOT_Connection_Role role = ZOT_UNSPECIFIED_ROLE;
  const ZOT_Transport *transport = nullptr;
  bool locate = false; // a LocateRequest (its reply is deferred)
};

class BiDir_Peer {
public:
  // Echoes, and keeps every text it was given.
  class Servant : public POA_Demo::Echo {
  public:
    explicit Servant(BiDir_Peer &peer) : peer_(peer) {}
    char *echo_string(const char *s) override {
      peer_.keep(s);
      return CORBA::string_dup(s);
    }
    CORBA::Long add(CORBA::Long a, CORBA::Long b) override { return a + b; }
    void ping() override {}
    void shutdown() override {}

  private:
    BiDir_Peer &peer_;
  };

  // `options`: more options of its ORB_init; `runners`: the threads in
  // its run().
  explicit BiDir_Peer(const std::string &name, bool bind_handler = true,
                      std::vector<std::string> options = {}, int runners = 1)
      : orb_(own_orb(name, with_defaults(std::move(options)))) {
    ZOT_ORB_Core &core = *orb_->orb_core();
    if (bind_handler)
      ZOT_BiDIR_Service_Context_Handler::bind(core);
    adapter_ = new qel_test::Key_Adapter;
    core.adapter_registry().insert(adapter_);
    adapter_->serve("echo", [this](ZOT_ServerRequest &r) {
      record(r);
      servant_._dispatch(r, nullptr);
    });
    port_ = zot_test::listen_on_loopback(core);
    for (int i = 0; i < runners; ++i)
      loops_.emplace_back([this] {
        try {
          orb_->run();
        } catch (const CORBA::Exception &) {
        }
      });
  }
  ~BiDir_Peer() {
    orb_->destroy();
    for (std::thread &loop : loops_)
      loop.join();
    CORBA::release(orb_);
  }
  BiDir_Peer(const BiDir_Peer &) = delete;
  BiDir_Peer &operator=(const BiDir_Peer &) = delete;

  bool opened() const { return port_ != 0; }
  // Closes the listening socket: connections to the port are refused
  // from now on (as a firewall would drop them), while the listen points
  // this ORB sends still name it.
  bool refuse_connections() {
    auto *const iiop = dynamic_cast<ZOT_IIOP_Acceptor *>(
        core().lane_resources()->acceptor_registry()->get_acceptor(
            IOP::TAG_INTERNET_IOP));
    if (iiop == nullptr)
      return false;
    // Out of the reactor first: the listening socket is the acceptor's.
    QEL_SOCK_Acceptor &listener = iiop->base_acceptor().acceptor();
    return iiop->close() == 0 && listener.close() == 0;
  }
  unsigned short port() const { return port_; }
  CORBA::ORB_ptr orb() const { return orb_; }
  ZOT_ORB_Core &core() const { return *orb_->orb_core(); }
  // Where more objects of this ORB are served, by object key.
  qel_test::Key_Adapter &adapter() const { return *adapter_; }

  // A POA of this ORB validated with the bidirectional policy `value`.
  void validate_policy(CORBA::UShort value) {
    Policy_Chain_Head head(core());
    core().load_policy_validators(head);
    ZOT_Policy_Set set(ZOT_POLICY_POA_SCOPE);
    CORBA::Policy_var policy = new ZOT_BidirectionalPolicy(value);
    set.set_policy(policy.in());
    head.validate(set);
  }

  // The Echo object of `peer` under `key`, by GIOP `version` ("1.0" to
  // "1.2").
  Demo::Echo_ptr echo_of(const BiDir_Peer &peer, const char *version = "1.2",
                         const char *key = "echo") const {
    const std::string url = std::string("corbaloc:iiop:") + version +
                            "@127.0.0.1:" + std::to_string(peer.port()) + "/" +
                            key;
    CORBA::Object_var obj = orb_->string_to_object(url.c_str());
    return Demo::Echo::_unchecked_narrow(obj.in());
  }

  // The first text given to echo_string that starts with `prefix`, once
  // one came (empty after a generous time without one).
  std::string wait_for_text(const std::string &prefix) {
    std::unique_lock<std::mutex> lock(lock_);
    std::string found;
    given_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const std::string &t : texts_)
        if (t.compare(0, prefix.size(), prefix) == 0) {
          found = t;
          return true;
        }
      return false;
    });
    return found;
  }

  // Keeps no more arrivals or texts (a long run would keep them all).
  void stop_recording() { recording_ = false; }

  // Requests only, or LocateRequests too.
  std::vector<Arrival> arrivals(bool with_locates = false) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Arrival> seen;
    for (const Arrival &a : arrivals_)
      if (with_locates || !a.locate)
        seen.push_back(a);
    return seen;
  }

private:
  static std::vector<std::string>
  with_defaults(std::vector<std::string> options) {
    options.insert(options.begin(), {"-ORBGestalt", "LOCAL", "-ORBCollocation",
                                     "no", "-ORBDottedDecimalAddresses", "1"});
    return options;
  }

  void keep(const char *text) {
    if (!recording_.load(std::memory_order_relaxed))
      return;
    std::lock_guard<std::mutex> guard(lock_);
    texts_.emplace_back(text);
    given_.notify_all();
  }

  void record(ZOT_ServerRequest &r) {
    if (!recording_.load(std::memory_order_relaxed))
      return;
    Arrival a;
    a.request_id = r.request_id();
    a.locate = r.deferred_reply();
    const IOP::ServiceContextList &contexts = r.request_service_info();
    for (CORBA::ULong i = 0; i < contexts.length(); ++i)
      a.listen_points = a.listen_points || contexts[i].context_id == 5;
    if (ZOT_Transport *t = r.transport()) {
      a.bidir_flag = t->bidirectional_flag();
      a.role = t->opened_as();
      a.transport = t;
    }
    std::lock_guard<std::mutex> guard(lock_);
    arrivals_.push_back(a);
  }

  CORBA::ORB_ptr orb_;
  qel_test::Key_Adapter *adapter_ = nullptr; // the core's
  Servant servant_{*this};
  unsigned short port_ = 0;
  std::vector<std::thread> loops_;
  std::mutex lock_;
  std::vector<Arrival> arrivals_;
  std::atomic<bool> recording_{true};
  std::condition_variable given_;
  std::vector<std::string> texts_;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_BIDIR_PEER_H
