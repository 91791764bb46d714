// omniORB 4.2.5's Echo client calling our server on 127.0.0.1: through
// our IOR and through corbaloc, with omniORB limited to GIOP 1.0, 1.1 and
// 1.2 in turn, a 100 KiB echo_string answered in fragments when our server
// has a 1024-octet message limit, and shutdown ending the server's loop.
// Skipped when the omniORB peer was not built. The server serves on a
// std::thread of its harness, so the suite runs under ThreadSanitizer too.

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/Child_Process.h"
#include "Echo_Stub.h"
#include "support/Echo_Test_Server.h"

namespace {

struct Client_Run {
  int status;
  std::string output;
};

// Runs the omniORB client with `args` after its program name; its
// standard output and error together.
Client_Run omni_client(const std::vector<std::string> &args) {
  Client_Run run{0, std::string()};
  run.output =
      qel_test::run_program(QEL_OMNI_ECHO_CLIENT, args, run.status, true);
  return run;
}

bool have_peer() {
  return std::string(QEL_OMNI_ECHO_CLIENT).size() > 0 &&
         ::access(QEL_OMNI_ECHO_CLIENT, X_OK) == 0;
}

// omniORB limited to a GIOP version.
std::vector<std::string> omni_args(const char *max_version) {
  return {"-ORBmaxGIOPVersion", max_version};
}

TEST(Server_Interop, OmniClientCallsEveryOperationInEveryVersion) {
  if (!have_peer())
    GTEST_SKIP() << "omniORB's Echo client was not built";
  zot_test::Echo_Test_Server server;
  ASSERT_TRUE(server.opened());
  const std::string ior = server.ior();
  ASSERT_FALSE(ior.empty());
  for (const char *version : {"1.0", "1.1", "1.2"}) {
    for (const std::string &reference : {ior, server.corbaloc(version)}) {
      SCOPED_TRACE(std::string(version) + " " + reference.substr(0, 30));
      std::vector<std::string> args = omni_args(version);
      args.push_back(reference);
      args.push_back("table");
      const Client_Run run = omni_client(args);
      EXPECT_EQ(0, run.status) << run.output;
    }
  }
  EXPECT_EQ(6, server.servant().pings.load()); // one ping per run
}

TEST(Server_Interop, FragmentedRepliesAreReassembledByOmniORB) {
  if (!have_peer())
    GTEST_SKIP() << "omniORB's Echo client was not built";
  // The table's 100 KiB echo_string goes back in 1.2 replies of at most
  // 1024 octets each; 1.0 and 1.1 replies go whole, past the maximum.
  zot_test::Echo_Test_Server server(1024);
  ASSERT_TRUE(server.opened());
  ASSERT_NE(nullptr, server.core().resource_factory());
  EXPECT_EQ(1024u, server.core().orb_params()->max_message_size());
  for (const char *version : {"1.0", "1.1", "1.2"}) {
    SCOPED_TRACE(version);
    std::vector<std::string> args = omni_args(version);
    args.push_back(server.corbaloc(version));
    args.push_back("table");
    const Client_Run run = omni_client(args);
    EXPECT_EQ(0, run.status) << run.output;
  }
}

// omniORB asks where an object is with a LocateRequest before its first
// call: a key our server forwards is answered with OBJECT_FORWARD and the
// Echo object's reference, which omniORB must read, follow and call. In
// 1.2 omniORB reads the reference right after the status, not 8-aligned
// as a Reply body: the form our server writes.
TEST(Server_Interop, OmniClientFollowsALocateForward) {
  if (!have_peer())
    GTEST_SKIP() << "omniORB's Echo client was not built";
  zot_test::Echo_Test_Server server;
  ASSERT_TRUE(server.opened());
  server.forward_to_echo("moved");
  for (const char *version : {"1.0", "1.1", "1.2"}) {
    SCOPED_TRACE(version);
    std::vector<std::string> args = omni_args(version);
    args.push_back(std::string("corbaloc:iiop:") + version +
                   "@127.0.0.1:" + std::to_string(server.port()) + "/moved");
    args.push_back("table");
    const Client_Run run = omni_client(args);
    EXPECT_EQ(0, run.status) << run.output;
  }
}

TEST(Server_Interop, ShutdownFromOmniORBEndsTheServersLoop) {
  if (!have_peer())
    GTEST_SKIP() << "omniORB's Echo client was not built";
  zot_test::Echo_Test_Server server;
  ASSERT_TRUE(server.opened());
  std::vector<std::string> args = omni_args("1.2");
  args.push_back(server.corbaloc("1.2"));
  args.push_back("shutdown");
  const Client_Run run = omni_client(args);
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_EQ(1, server.servant().shutdowns.load());
  server.stop(); // the loop has ended already
}

} // namespace
