// The examples' two ways of ending a server on SIGTERM or SIGINT
// (examples/Run_Until_Signal.h: a flag and run() in slices;
// examples/Shutdown_On_Signal.h: a thread in sigwait() that calls
// shutdown()). Each server runs in a child process, says it is ready with
// its reference over a pipe, answers a call, and is then sent the signal,
// or shut down by a client's call instead: either way it leaves run(),
// destroys its ORB and exits with 0.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "Echo_Skeleton.h"
#include "Echo_Stub.h"
#include "Run_Until_Signal.h"
#include "Shutdown_On_Signal.h"
#include "support/Child_Process.h"
#include "support/Cloexec_Pipe.h"
#include "support/Own_ORB.h"
#include "support/Root_POA.h"
#include "zot/types/CORBA_String.h"

namespace {

enum class Way { flag, sigwait };

class Stoppable_Echo : public POA_Demo::Echo {
public:
  explicit Stoppable_Echo(CORBA::ORB_ptr orb) : orb_(orb) {}
  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override { return a + b; }
  void ping() override {}
  void shutdown() override { orb_->shutdown(false); }

private:
  CORBA::ORB_ptr orb_;
};

// The server of the child: its reference goes to `ready` as a line once
// it is about to run.
int serve(Way way, int ready) {
  std::unique_ptr<signal_stop::Shutdown_On_Signal> stopper;
  if (way == Way::sigwait)
    stopper = std::make_unique<signal_stop::Shutdown_On_Signal>();
  CORBA::ORB_var orb = zot_test::own_orb(
      "signal_server", {"-ORBListenEndpoints", "iiop://127.0.0.1:0"});
  Stoppable_Echo servant(orb.in());
  zot_test::Root_POA root(orb.in());
  CORBA::Object_var echo = root.activate(&servant);
  CORBA::String_var ior = orb->object_to_string(echo.in());
  if (stopper)
    stopper->start(orb.in());
  const std::string line = std::string(ior.in()) + "\n";
  QEL_CHILD_CHECK(::write(ready, line.data(), line.size()) ==
                  static_cast<ssize_t>(line.size()));
  ::close(ready);
  if (way == Way::flag) {
    signal_stop::run_until_signal(orb.in());
  } else {
    orb->run();
    stopper->stop();
  }
  root.reset();
  echo = CORBA::Object::_nil();
  orb->destroy();
  return 0;
}

// A line from `fd`, without its end; empty when none comes within a
// minute.
std::string line_from(int fd) {
  std::string line;
  char c = 0;
  pollfd p = {fd, POLLIN, 0};
  while (::poll(&p, 1, 60000) == 1 && ::read(fd, &c, 1) == 1 && c != '\n')
    line += c;
  return line;
}

TEST(Stop_On_Signal, TheServerLeavesRunAndExitsCleanly) {
  struct Case {
    const char *what;
    Way way;
    int signal; // 0: the client's shutdown() call ends it
  };
  const Case cases[] = {
      {"flag, SIGTERM", Way::flag, SIGTERM},
      {"flag, SIGINT", Way::flag, SIGINT},
      {"flag, a client's shutdown()", Way::flag, 0},
      {"sigwait, SIGTERM", Way::sigwait, SIGTERM},
      {"sigwait, SIGINT", Way::sigwait, SIGINT},
      {"sigwait, a client's shutdown()", Way::sigwait, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    qel_test::Cloexec_Pipe ready;
    const pid_t server = qel_test::spawn([&] {
      ready.close_read();
      return serve(c.way, ready.write_end());
    });
    ASSERT_NE(-1, server);
    ready.close_write();
    const std::string ior = line_from(ready.read_end());
    bool answered = false;
    if (ior.compare(0, 4, "IOR:") == 0) {
      CORBA::ORB_var orb = zot_test::own_orb("signal_client");
      {
        CORBA::Object_var obj = orb->string_to_object(ior.c_str());
        Demo::Echo_var echo = Demo::Echo::_unchecked_narrow(obj.in());
        // Served: the server is in its loop, its way of stopping in place.
        answered = echo->add(40, 2) == 42;
        if (c.signal == 0)
          echo->shutdown();
      }
      orb->destroy();
    }
    EXPECT_TRUE(answered);
    if (c.signal != 0)
      ::kill(server, c.signal);
    EXPECT_EQ(0, qel_test::wait_child(server));
  }
}

} // namespace
