// CORBA::ORB::destroy() from the main thread while eight threads of the
// process call through the ORB: an Echo of its own Root POA (collocated,
// through the POA) and an Echo served by another process, each with a
// twoway call, _is_a, _non_existent, _repository_id and
// _validate_connection. Calls are provably in flight when destroy() comes:
// the other process holds echo_string("hold") until the test lets it go,
// and destroy() starts once four such calls have reached that process and
// the other four threads have made every call on both Echos. Every call ends
// with success or a system exception and touches nothing destroy() freed (the
// sanitizer builds see a use after free or a leak); a call begun after
// destroy() returned raises BAD_INV_ORDER with the OMG minor 4,
// COMPLETED_NO. Run with the interceptor library's client adapter idle (no
// interceptor), and with a client interceptor, a PICurrent slot and a
// server interceptor adapter: no interception point of the interceptor
// begins or still runs once its destroy() began.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Cloexec_Pipe.h"
#include "support/Latch.h"
#include "support/ORB_Runners.h"
#include "support/Own_ORB.h"
#include "support/POA_Echo_Servant.h"
#include "support/Recording_Server_Interceptors.h"
#include "support/Root_POA.h"
#include "Echo_Stub.h"
#include "zot/PI/ORBInitializer.h"
#include "zot/PI/PI_Init.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Init.h"
#include "zot/policies/LocalObject.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"

namespace {

constexpr int threads = 8;
constexpr int holders = 4; // threads whose first call the other process holds
constexpr int rounds = 6;

// One byte read from `fd` within a minute; false at its end or time-out.
bool read_byte(int fd, char *byte = nullptr) {
  pollfd p = {fd, POLLIN, 0};
  char c = 0;
  const bool read = ::poll(&p, 1, 60000) == 1 && ::read(fd, &c, 1) == 1;
  if (byte != nullptr)
    *byte = c;
  return read;
}

void write_bytes(int fd, int count) {
  const std::string bytes(static_cast<size_t>(count), 'x');
  ssize_t n = ::write(fd, bytes.data(), bytes.size());
  (void)n;
}

// The other process's Echo: echo_string("hold") says it arrived (a byte on
// `held`) and answers only once the test lets one go (a byte on `release`,
// or the end of the pipe).
class Holding_Echo : public zot_test::POA_Echo_Servant {
public:
  Holding_Echo(int held, int release) : held_(held), release_(release) {}
  char *echo_string(const char *s) override {
    if (std::strcmp(s, "hold") == 0) {
      write_bytes(held_, 1);
      read_byte(release_);
    }
    return CORBA::string_dup(s);
  }

private:
  int held_;
  int release_;
};

// The other process: serves until `stop` ends.
int serve(int ready, int held, int release, int stop) {
  CORBA::ORB_var orb = zot_test::own_orb(
      "in_flight_server", {"-ORBListenEndpoints", "iiop://127.0.0.1:0"});
  Holding_Echo servant(held, release);
  zot_test::Root_POA root(orb.in());
  CORBA::Object_var echo = root.activate(&servant);
  CORBA::String_var ior = orb->object_to_string(echo.in());
  {
    // The held calls and the others beside them each take a thread.
    zot_test::ORB_Runners runners(orb.in(), 2 * threads);
    const std::string line = std::string(ior.in()) + "\n";
    QEL_CHILD_CHECK(::write(ready, line.data(), line.size()) ==
                    static_cast<ssize_t>(line.size()));
    ::close(ready);
    while (read_byte(stop)) {
    }
  }
  root.reset();
  echo = CORBA::Object::_nil();
  orb->destroy();
  return ::testing::Test::HasFailure() ? 1 : 0;
}

// A client interceptor that notes any interception point begun after its
// destroy() began, or still running then.
class Watching_Interceptor
    : public PortableInterceptor::ClientRequestInterceptor,
      public CORBA::LocalObject {
public:
  char *name() override { return CORBA::string_dup("watching"); }
  void destroy() override {
    destroyed_.store(true);
    if (inside_.load() != 0)
      ++faults;
  }
  void send_request(PortableInterceptor::ClientRequestInfo_ptr) override {
    point();
  }
  void send_poll(PortableInterceptor::ClientRequestInfo_ptr) override {
    point();
  }
  void receive_reply(PortableInterceptor::ClientRequestInfo_ptr) override {
    point();
  }
  void receive_exception(PortableInterceptor::ClientRequestInfo_ptr) override {
    point();
  }
  void receive_other(PortableInterceptor::ClientRequestInfo_ptr) override {
    point();
  }

  std::atomic<int> faults{0};

private:
  // Counted in before the look at the flag, as destroy() sets the flag
  // before it counts: one of them sees the other.
  void point() {
    ++inside_;
    if (destroyed_.load())
      ++faults;
    --inside_;
  }

  std::atomic<int> inside_{0};
  std::atomic<bool> destroyed_{false};
};

// Gives the ORBs whose id begins with "intercepted" a Watching_Interceptor
// (the last one made is `latest`) and a PICurrent slot.
class Intercepting_Initializer
    : public virtual PortableInterceptor::ORBInitializer,
      public virtual CORBA::LocalObject {
public:
  void pre_init(PortableInterceptor::ORBInitInfo_ptr info) override {
    if (intercepted(info))
      info->allocate_slot_id();
  }
  void post_init(PortableInterceptor::ORBInitInfo_ptr info) override {
    if (!intercepted(info))
      return;
    latest = new Watching_Interceptor;
    PortableInterceptor::ClientRequestInterceptor_var held = latest;
    info->add_client_request_interceptor(held.in());
  }

  static inline Watching_Interceptor *latest = nullptr;

private:
  static bool intercepted(PortableInterceptor::ORBInitInfo_ptr info) {
    CORBA::String_var id = info->orb_id();
    return std::strncmp(id.in(), "intercepted", 11) == 0;
  }
};

enum Call { twoway, is_a, non_existent, repository_id, validate_connection };
constexpr int calls = 5;

// "" for a call that returned, else what it raised: a system exception's id
// with its minor code and completion, or "not a system exception".
std::string outcome(Demo::Echo_ptr echo, int call) {
  try {
    switch (call) {
    case twoway: {
      CORBA::String_var back = echo->echo_string("x");
      break;
    }
    case is_a:
      (void)echo->_is_a("IDL:Demo/Other:1.0");
      break;
    case non_existent:
      (void)echo->_non_existent();
      break;
    case repository_id: {
      CORBA::String_var id = echo->_repository_id();
      break;
    }
    case validate_connection: {
      CORBA::PolicyList_var inconsistent;
      (void)echo->_validate_connection(inconsistent.out());
      break;
    }
    }
    return "";
  } catch (const CORBA::SystemException &ex) {
    char text[96];
    std::snprintf(text, sizeof text, "%s minor 0x%08X %s", ex._rep_id(),
                  static_cast<unsigned>(ex.minor()),
                  ex.completed() == CORBA::COMPLETED_NO ? "COMPLETED_NO"
                                                        : "not COMPLETED_NO");
    return text;
  } catch (...) {
    return "not a system exception";
  }
}

bool system_exception(const std::string &outcome) {
  return outcome.rfind("IDL:omg.org/CORBA/", 0) == 0;
}

const std::string refused =
    "IDL:omg.org/CORBA/BAD_INV_ORDER:1.0 minor 0x4F4D0004 "
    "COMPLETED_NO";

// What the threads of one round saw that they should not have.
class Findings {
public:
  void note(const std::string &what) {
    std::lock_guard<std::mutex> guard(lock_);
    list_.push_back(what);
  }
  std::vector<std::string> list() const {
    std::lock_guard<std::mutex> guard(lock_);
    return list_;
  }

private:
  mutable std::mutex lock_;
  std::vector<std::string> list_;
};

class ORB_Destroy_In_Flight : public ::testing::TestWithParam<bool> {
protected:
  static void SetUpTestSuite() {
    // Before any ORB: the child gets no initializer of ours.
    const pid_t pid = qel_test::spawn([] {
      ready_.close_read();
      held_.close_read();
      release_.close_write();
      stop_.close_write();
      return serve(ready_.write_end(), held_.write_end(), release_.read_end(),
                   stop_.read_end());
    });
    child_ = pid;
    ready_.close_write();
    held_.close_write();
    release_.close_read();
    stop_.close_read();
    std::string line;
    char c = 0;
    while (read_byte(ready_.read_end(), &c) && c != '\n')
      line += c;
    ior_ = line;
    ASSERT_EQ(0, ZOT_PI_Init::Initializer());
    PortableInterceptor::ORBInitializer_var initializer =
        new Intercepting_Initializer;
    PortableInterceptor::register_orb_initializer(initializer.in());
  }
  static void TearDownTestSuite() {
    release_.close_write();
    stop_.close_write();
    if (child_ > 0) {
      EXPECT_EQ(0, qel_test::wait_child(child_));
    }
  }

  // One round: a new ORB destroyed while its threads call.
  void round() {
    const bool intercepted = GetParam();
    CORBA::ORB_var orb = zot_test::own_orb(
        intercepted ? "intercepted" : "plain", {"-ORBGestalt", "LOCAL"});
    ZOT_ORB_Core &core = *orb->orb_core();
    ASSERT_NE(nullptr, core.clientrequestinterceptor_adapter_i())
        << "the calls must pass through the interceptor library's adapter";
    if (intercepted) {
      zot_test::Recording_Server_Interceptors::reset();
      core.configuration()->process_directive(
          zot_test::Recording_Server_Interceptors::descriptor());
      ASSERT_NE(nullptr, Intercepting_Initializer::latest);
    }
    PortableInterceptor::ClientRequestInterceptor_var interceptor =
        PortableInterceptor::ClientRequestInterceptor::_duplicate(
            Intercepting_Initializer::latest);
    Intercepting_Initializer::latest = nullptr;

    Demo::Echo_var targets[2];
    {
      zot_test::Root_POA root(orb.in());
      // The POA holds the servant's last reference: it goes with the ORB.
      zot_test::POA_Echo_Servant *const servant =
          new zot_test::POA_Echo_Servant;
      targets[0] = root.activate<Demo::Echo>(servant);
      servant->_remove_ref();
      CORBA::Object_var remote = orb->string_to_object(ior_.c_str());
      targets[1] = Demo::Echo::_unchecked_narrow(remote.in());
    }

    Findings findings;
    std::atomic<bool> destroyed{false};
    qel_test::Latch cycled(threads - holders);
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t)
      callers.emplace_back([&, t] {
        if (t < holders) {
          std::string held;
          try {
            CORBA::String_var back = targets[1]->echo_string("hold");
          } catch (const CORBA::SystemException &) {
          } catch (...) {
            held = "not a system exception";
          }
          if (!held.empty())
            findings.note("held call: " + held);
        }
        for (int n = 0;; ++n) {
          const bool after = destroyed.load();
          const int target = (n / calls) % 2;
          const std::string seen = outcome(targets[target].in(), n % calls);
          if (after ? seen != refused
                    : !seen.empty() && !system_exception(seen))
            findings.note(std::string(after ? "after" : "during") +
                          " destroy(), call " + std::to_string(n % calls) +
                          (target == 0 ? " on the own Echo: "
                                       : " on the other process's Echo: ") +
                          seen);
          if (t >= holders && n == 2 * calls - 1)
            cycled.count_down();
          if (after)
            break;
        }
      });
    bool in_flight = cycled.wait();
    for (int i = 0; i < holders && in_flight; ++i)
      in_flight = read_byte(held_.read_end());
    EXPECT_TRUE(in_flight) << "the calls never got going";
    orb->destroy();
    destroyed.store(true);
    write_bytes(release_.write_end(), holders);
    for (std::thread &caller : callers)
      caller.join();
    for (const std::string &finding : findings.list())
      ADD_FAILURE() << finding;
    if (interceptor.in() != nullptr) {
      EXPECT_EQ(0, dynamic_cast<Watching_Interceptor &>(*interceptor.in())
                       .faults.load());
    }
    for (Demo::Echo_var &target : targets)
      target = Demo::Echo::_nil();
  }

  static inline qel_test::Cloexec_Pipe ready_;
  static inline qel_test::Cloexec_Pipe held_;
  static inline qel_test::Cloexec_Pipe release_;
  static inline qel_test::Cloexec_Pipe stop_;
  static inline pid_t child_ = -1;
  static inline std::string ior_;
};

TEST_P(ORB_Destroy_In_Flight, EveryCallEndsWithSuccessOrASystemException) {
  ASSERT_EQ(0u, ior_.rfind("IOR:", 0)) << "the other process is not serving";
  for (int r = 0; r < rounds && !HasFailure(); ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    round();
  }
}

INSTANTIATE_TEST_SUITE_P(Adapters, ORB_Destroy_In_Flight,
                         ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "Intercepted" : "Idle";
                         });

} // namespace
