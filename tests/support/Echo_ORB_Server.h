#ifndef ZOT_TEST_SUPPORT_ECHO_ORB_SERVER_H
#define ZOT_TEST_SUPPORT_ECHO_ORB_SERVER_H

// A server ORB made by ORB_init serving the Echo object under the key
// "echo" (through the key adapter) on 127.0.0.1, with a number of threads
// in its run(), and a client ORB of our stubs calling it: for tests of an
// ORB whose own threads run the event loop.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Echo_Skeleton.h"
#include "Echo_Stub.h"
#include "support/Loopback_IIOP.h"
#include "support/Key_Adapter.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/types/CORBA_String.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/orb/ORB.h"
#include "zot/types/ORB_Constants.h"
#include "zot/orb/ORB_Core.h"
#include "zot/types/SystemException.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/transport/Transport_Cache_Manager_T.h"

namespace zot_test {

inline CORBA::ORB_ptr make_orb(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  return CORBA::ORB_init(argc, argv.data());
}

// Until `count` callers have arrived together; then every one goes on.
class Meeting {
public:
  explicit Meeting(int count) : count_(count) {}
  void arrive() {
    std::unique_lock<std::mutex> lock(lock_);
    if (++arrived_ == count_)
      all_.notify_all();
    all_.wait(lock, [this] { return arrived_ >= count_; });
  }

private:
  std::mutex lock_;
  std::condition_variable all_;
  int count_;
  int arrived_ = 0;
};

// "meet" waits in the upcall until every loop thread holds one: then all
// of them are inside run(). "destroy" destroys the server's ORB from the
// upcall; the operation shutdown() shuts it down from there (not waiting).
class Meeting_Echo : public POA_Demo::Echo {
public:
  Meeting_Echo(Meeting &meeting, CORBA::ORB_ptr &orb)
      : meeting_(meeting), orb_(orb) {}
  char *echo_string(const char *s) override {
    const std::string text(s);
    if (text == "meet")
      meeting_.arrive();
    if (text == "destroy") {
      try {
        orb_->destroy();
        return CORBA::string_dup("destroyed");
      } catch (const CORBA::BAD_INV_ORDER &ex) {
        return CORBA::string_dup(
            ex.minor() == (CORBA::OMGVMCID | 3) ? "refused" : "other minor");
      }
    }
    return CORBA::string_dup(s);
  }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override { return a + b; }
  void ping() override {}
  void shutdown() override { orb_->shutdown(false); }

private:
  Meeting &meeting_;
  CORBA::ORB_ptr &orb_;
};

// A server ORB on 127.0.0.1 with `loops` threads in run(), and a client
// ORB calling it.
class Echo_ORB_Server {
public:
  // `client_options`, `server_options`: more options of either ORB.
  explicit Echo_ORB_Server(int loops,
                           const std::vector<std::string> &client_options = {},
                           const std::vector<std::string> &server_options = {})
      : loops_(loops), meeting_(loops), servant_(meeting_, server_) {
    static std::atomic<int> serial{0};
    const std::string id = "destroy_server_" + std::to_string(++serial);
    std::vector<std::string> server = {"server", "-ORBid", id, "-ORBGestalt",
                                       "LOCAL"};
    server.insert(server.end(), server_options.begin(), server_options.end());
    server_ = make_orb(server);
    ZOT_ORB_Core *const core = server_->orb_core();
    adapter_ = new qel_test::Key_Adapter;
    adapter_->add("echo", &servant_);
    core->adapter_registry().insert(adapter_);
    port_ = zot_test::listen_on_loopback(*core);
    for (int i = 0; i < loops; ++i)
      loop_threads_.emplace_back([this] {
        try {
          server_->run();
        } catch (const CORBA::Exception &) {
          // A thread that comes to run() only once the ORB is being
          // destroyed is refused, rightly: only a live ORB's run() must
          // not raise.
          if (!destroying_)
            ++run_raised_;
        }
        ++run_returned_;
      });
    std::vector<std::string> client = {
        "client",          "-ORBid", id + "_client", "-ORBGestalt", "LOCAL",
        "-ORBCollocation", "no"};
    client.insert(client.end(), client_options.begin(), client_options.end());
    client_ = make_orb(client);
  }
  ~Echo_ORB_Server() {
    destroying_ = true;
    if (server_->orb_core() != nullptr)
      server_->destroy();
    for (std::thread &t : loop_threads_)
      if (t.joinable())
        t.join();
    CORBA::release(server_);
    client_->destroy();
    CORBA::release(client_);
  }

  bool opened() const { return port_ != 0; }
  CORBA::ORB_ptr server_orb() const { return server_; }
  // Where the server's objects are served by key ("echo" among them).
  qel_test::Key_Adapter &adapter() const { return *adapter_; }
  CORBA::ORB_ptr client_orb() const { return client_; }
  unsigned short port() const { return port_; }
  // The connections the server's ORB holds (its transport cache).
  size_t connections() const {
    return server_->orb_core()
        ->lane_resources()
        ->transport_cache()
        ->current_size();
  }
  Demo::Echo_ptr echo() {
    const std::string url =
        "corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(port_) + "/echo";
    CORBA::Object_var obj = client_->string_to_object(url.c_str());
    return Demo::Echo::_unchecked_narrow(obj.in());
  }
  // Every loop thread holds one upcall at once, then all return.
  void meet() {
    std::vector<std::thread> callers;
    std::atomic<int> met{0};
    for (int i = 0; i < loops_; ++i)
      callers.emplace_back([this, &met] {
        Demo::Echo_var e = echo();
        CORBA::String_var back = e->echo_string("meet");
        if (std::string(back.in()) == "meet")
          ++met;
      });
    for (std::thread &t : callers)
      t.join();
    ASSERT_EQ(loops_, met.load());
  }
  // Destroys the server's ORB and waits for the loop threads; every one
  // must have returned from run() by the time destroy returned.
  void destroy_and_join() {
    destroying_ = true;
    server_->destroy();
    for (std::thread &t : loop_threads_)
      t.join();
    EXPECT_EQ(loops_, run_returned_.load());
    EXPECT_EQ(0, run_raised_.load());
  }

private:
  int loops_;
  Meeting meeting_;
  CORBA::ORB_ptr server_ = nullptr;
  CORBA::ORB_ptr client_ = nullptr;
  Meeting_Echo servant_;
  qel_test::Key_Adapter *adapter_ = nullptr; // the server core's
  unsigned short port_ = 0;
  std::vector<std::thread> loop_threads_;
  std::atomic<int> run_returned_{0};
  std::atomic<int> run_raised_{0};
  std::atomic<bool> destroying_{false};
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_ECHO_ORB_SERVER_H
