// "-ORBMuxedConnectionMax" against a scripted GIOP server on 127.0.0.1:
// callers racing on one endpoint from an empty cache open no more
// connections than the limit, a connect that fails lets the callers
// waiting for it go on, and a caller waiting for a connection gives up
// when its call time-out passes, leaving the one connection usable. Each
// case runs in a child process (the time-out hooks are process-wide); its
// exit status is the result.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Echo_Stub.h"
#include "support/GIOP_Script_Server.h"
#include "support/Loopback_Ports.h"
#include "support/Own_ORB.h"
#include "support/Stderr_Capture.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/types/SystemException.h"

namespace {

using qel_test::giop::Message;
using zot_test::GIOP_Script_Server;
using zot_test::Reply_Body;
using zot_test::Script_Reply;

Script_Reply long_reply(uint32_t value) {
  Script_Reply r;
  r.body = Reply_Body().ulong(value).octets();
  return r;
}

// The call time-out the hook gives, in milliseconds; negative: none. Read
// when a call starts.
std::atomic<long> call_ms{-1};

void call_hook(ZOT_ORB_Core *, ZOT_Stub *, bool &has, QEL_Time_Value &timeout) {
  const long ms = call_ms.load();
  has = ms >= 0;
  if (has)
    timeout = QEL_Time_Value(ms / 1000, (ms % 1000) * 1000);
}

// A client ORB with its own configuration (factories an earlier ORB of the
// process loaded would keep their options), destroyed with the object.
class Client {
public:
  Client(const char *muxed_max, const char *mux_strategy)
      : orb_(zot_test::own_orb(
            "muxed_limit",
            {"-ORBGestalt", "LOCAL", "-ORBSvcConfDirective",
             std::string("static Resource_Factory \"-ORBMuxedConnectionMax ") +
                 muxed_max + "\"",
             "-ORBSvcConfDirective",
             std::string("static Client_Strategy_Factory "
                         "\"-ORBTransportMuxStrategy ") +
                 mux_strategy + "\""})) {
    orb_->orb_core()->install_timeout_hook(call_hook);
  }
  ~Client() {
    orb_->destroy();
    CORBA::release(orb_);
  }
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;

  Demo::Echo_var echo(const std::string &reference) {
    CORBA::Object_var obj = orb_->string_to_object(reference.c_str());
    return Demo::Echo::_unchecked_narrow(obj.in());
  }

private:
  CORBA::ORB_ptr orb_;
};

// The repository id of the system exception f raises, or "" for none.
template <class F> std::string raised_by(F f, CORBA::ULong *minor = nullptr) {
  try {
    f();
  } catch (const CORBA::SystemException &ex) {
    if (minor != nullptr)
      *minor = ex.minor();
    return ex._rep_id();
  }
  return "";
}

// Runs `call` on eight threads that start together; the number of calls
// that did not do what `call` expects.
template <class F> int eight_at_once(F call) {
  std::mutex lock;
  std::condition_variable go;
  int ready = 0;
  std::atomic<int> failed{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] {
      {
        std::unique_lock<std::mutex> guard(lock);
        ++ready;
        go.notify_all();
        go.wait(guard, [&] { return ready == 8; });
      }
      if (!call())
        ++failed;
    });
  for (std::thread &t : callers)
    t.join();
  return failed.load();
}

// No call before the race: every caller finds the cache empty. The first
// request is held until every caller has started, so that the connections
// stay busy while the others look. The child's exit status is the number
// of connections the server accepted, or 100 when a call failed.
TEST(Muxed_Connection_Limit,
     CallersRacingOnAnEmptyCacheOpenNoMoreThanTheLimit) {
  const struct {
    const char *muxed_max, *strategy;
    int at_most;
  } cases[] = {{"1", "EXCLUSIVE", 1},
               {"1", "MUXED", 1},
               {"2", "EXCLUSIVE", 2},
               {"2", "MUXED", 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.strategy) + " at most " + c.muxed_max);
    int status = -1;
    const std::string log = qel_test::stderr_of(
        [&] {
          std::mutex lock;
          std::condition_variable all_started;
          int started = 0;
          std::atomic<int> requests{0};
          GIOP_Script_Server server([&](const Message &) {
            if (++requests == 1) {
              std::unique_lock<std::mutex> guard(lock);
              all_started.wait_for(guard, std::chrono::seconds(30),
                                   [&] { return started == 8; });
            }
            return long_reply(5);
          });
          Client client(c.muxed_max, c.strategy);
          Demo::Echo_var e = client.echo(server.corbaloc("1.2", "key"));
          const int failed = eight_at_once([&] {
            {
              std::lock_guard<std::mutex> guard(lock);
              ++started;
            }
            all_started.notify_all();
            CORBA::Long sum = 0;
            const std::string id = raised_by([&] { sum = e->add(2, 3); });
            if (!id.empty())
              std::fprintf(stderr, "raised %s\n", id.c_str());
            return id.empty() && sum == 5;
          });
          return failed == 0 ? server.connections() : 100;
        },
        &status);
    EXPECT_GE(status, 1) << log;
    EXPECT_LE(status, c.at_most) << log;
  }
}

// With room for one connection, callers wait while one connects; each
// connect is refused, and every caller must still come back with TRANSIENT
// (a failed connect that did not wake the waiters would leave them hanging).
TEST(Muxed_Connection_Limit, ARefusedConnectLetsTheWaitingCallersGoOn) {
  for (const char *strategy : {"EXCLUSIVE", "MUXED"}) {
    SCOPED_TRACE(strategy);
    int status = -1;
    const std::string log = qel_test::stderr_of(
        [&] {
          const std::string reference =
              "corbaloc:iiop:1.2@127.0.0.1:" +
              std::to_string(qel_test::held_refused_port().get_port_number()) +
              "/key";
          Client client("1", strategy);
          Demo::Echo_var e = client.echo(reference);
          return eight_at_once([&] {
            const std::string id = raised_by([&] { e->add(2, 3); });
            return id == "IDL:omg.org/CORBA/TRANSIENT:1.0";
          });
        },
        &status);
    EXPECT_EQ(status, 0) << log;
  }
}

// One connection allowed and held by a call whose reply waits: a second
// call waits for the connection, and its call time-out ends the wait with
// TIMEOUT (not completed). Then the first call's reply comes, and the next
// call goes out on the same connection.
TEST(Muxed_Connection_Limit, AWaitForTheBusyConnectionEndsWithTheCallTimeOut) {
  int status = -1;
  const std::string log = qel_test::stderr_of(
      [&] {
        std::mutex lock;
        std::condition_variable released;
        bool release = false;
        std::promise<void> first_arrived;
        std::atomic<int> requests{0};
        GIOP_Script_Server server([&](const Message &) {
          if (++requests == 1) {
            first_arrived.set_value();
            std::unique_lock<std::mutex> guard(lock);
            released.wait_for(guard, std::chrono::seconds(30),
                              [&] { return release; });
          }
          return long_reply(5);
        });
        Client client("1", "EXCLUSIVE");
        Demo::Echo_var e = client.echo(server.corbaloc("1.2", "key"));
        CORBA::Long held = 0;
        std::thread first([&] { held = e->add(2, 3); });
        first_arrived.get_future().wait();
        call_ms = 100;
        CORBA::ULong minor = 0;
        const std::string waited = raised_by([&] { e->add(2, 3); }, &minor);
        call_ms = -1;
        {
          std::lock_guard<std::mutex> guard(lock);
          release = true;
        }
        released.notify_all();
        first.join();
        CORBA::Long after = 0;
        const std::string next = raised_by([&] { after = e->add(2, 3); });
        std::fprintf(stderr,
                     "waited '%s' minor %x, next '%s', %d connections\n",
                     waited.c_str(), static_cast<unsigned>(minor), next.c_str(),
                     server.connections());
        return waited == "IDL:omg.org/CORBA/TIMEOUT:1.0" &&
                       minor == 0x5A4F04BEu && held == 5 && next.empty() &&
                       after == 5 && server.connections() == 1
                   ? 0
                   : 1;
      },
      &status);
  EXPECT_EQ(status, 0) << log;
}

} // namespace
