// A server ORB that has ended (shutdown(true) from another thread,
// shutdown(false) from an upcall while its run() threads (std::thread)
// leave, or destroy()) while the program still holds its core: its
// endpoint refuses new connections at once, so a new client gets
// TRANSIENT instead of waiting for a reply nobody reads, and, with the
// replies of calls in flight dropped at shut-down (the default), a client
// that was connected gets a system exception too.

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Echo_ORB_Server.h"
#include "support/Loopback_Ports.h"
#include "support/Own_ORB.h"

namespace {

using zot_test::Echo_ORB_Server;

// The test's clients give up on a call after this long: a call nobody
// answers ends in TIMEOUT instead of hanging the test.
void call_time_out(ZOT_ORB_Core *, ZOT_Stub *, bool &has,
                   QEL_Time_Value &timeout) {
  has = true;
  timeout = QEL_Time_Value(20);
}

// "ok", or the name of the exception a call of `echo` raised.
std::string outcome(Demo::Echo_ptr echo) {
  try {
    CORBA::String_var back = echo->echo_string("after");
    return "ok";
  } catch (const CORBA::Exception &ex) {
    return ex._name();
  }
}

bool transient_or_comm_failure(const std::string &outcome) {
  return outcome == "TRANSIENT" || outcome == "COMM_FAILURE";
}

struct Ending {
  const char *name;
  // Ends the server's ORB; `held` keeps its core after a destroy().
  void (*end)(Echo_ORB_Server &server, CORBA::Object_var &held);
};

const Ending endings[] = {
    {"shutdown(true)",
     [](Echo_ORB_Server &server, CORBA::Object_var &) {
       server.server_orb()->shutdown(true);
     }},
    {"shutdown(false) in an upcall",
     [](Echo_ORB_Server &server, CORBA::Object_var &) {
       Demo::Echo_var echo = server.echo();
       try {
         echo->shutdown();
       } catch (const CORBA::COMM_FAILURE &) {
         // Its connection closed before the reply went out.
       }
     }},
    {"destroy() with a reference held",
     [](Echo_ORB_Server &server, CORBA::Object_var &held) {
       const std::string url =
           "corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(server.port()) +
           "/echo";
       held = server.server_orb()->string_to_object(url.c_str());
       server.server_orb()->destroy();
     }},
};

TEST(ORB_Shutdown_Endpoint, AnEndedServerRefusesAndItsClientsFailAtOnce) {
  const std::vector<std::string> keep_replies = {
      "-ORBSvcConfDirective",
      "static Resource_Factory \"-ORBDropRepliesDuringShutdown 0\""};
  for (const bool drop_replies : {true, false})
    for (const Ending &ending : endings) {
      SCOPED_TRACE(std::string(ending.name) +
                   (drop_replies ? "" : ", replies kept"));
      Echo_ORB_Server server(
          2, {}, drop_replies ? std::vector<std::string>() : keep_replies);
      ASSERT_TRUE(server.opened());
      server.client_orb()->orb_core()->install_timeout_hook(call_time_out);
      Demo::Echo_var connected = server.echo();
      ASSERT_EQ("ok", outcome(connected.in()));

      CORBA::Object_var held;
      ending.end(server, held);

      errno = 0;
      const int fd =
          qel_test::connect_loopback(QEL_INET_Addr(server.port(), "127.0.0.1"));
      EXPECT_EQ(-1, fd);
      EXPECT_EQ(ECONNREFUSED, errno);
      if (fd != -1)
        ::close(fd);
      // Over the connection it had, or a new one after that closed. Kept
      // replies keep the connections open until the core goes.
      if (drop_replies) {
        const std::string again = outcome(connected.in());
        EXPECT_TRUE(transient_or_comm_failure(again)) << again;
      }
      CORBA::ORB_var client = zot_test::own_orb(
          "endpoint_client", {"-ORBGestalt", "LOCAL", "-ORBCollocation", "no"});
      client->orb_core()->install_timeout_hook(call_time_out);
      const std::string url =
          "corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(server.port()) +
          "/echo";
      CORBA::Object_var obj = client->string_to_object(url.c_str());
      Demo::Echo_var fresh = Demo::Echo::_unchecked_narrow(obj.in());
      EXPECT_EQ("TRANSIENT", outcome(fresh.in()));
      fresh = Demo::Echo::_nil();
      obj = CORBA::Object::_nil();
      client->destroy();
    }
}

} // namespace
