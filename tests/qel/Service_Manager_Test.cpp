// The configurator's control port on 127.0.0.1: a process started by
// QEL_Service_Config::open with the port in a -S directive, served by the
// process's reactor in a child, and real clients in the test.
#include "qel/Service_Manager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "qel/Dynamic_Service_T.h"
#include "qel/Reactor.h"
#include "qel/Send_No_Signal.h"
#include "qel/Service_Config.h"
#include "qel/Static_Svc_Descriptor.h"
#include "support/Child_Process.h"
#include "support/Log_Capture.h"

namespace {

// A service whose initialisation ends the child's event loop: the last
// request asks for it.
bool stop = false;

class Stopper : public QEL_Service_Object {
public:
  int init(int, char *[]) override {
    stop = true;
    return 0;
  }
};

} // namespace

QEL_FACTORY_DEFINE(Stopper)

namespace {

QEL_Static_Svc_Descriptor stopper_descriptor = {
    "Stopper", SVC_OBJ_T, _make_Stopper, DELETE_OBJECT | DELETE_SELF, 0};

// A name longer than a line of the listing.
const std::string long_name(9000, 'n');
QEL_Static_Svc_Descriptor long_descriptor = {long_name.c_str(), SVC_OBJ_T,
                                             _make_Stopper,
                                             DELETE_OBJECT | DELETE_SELF, 0};

// A connection to the port, or -1.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd != -1 && ::connect(fd, reinterpret_cast<sockaddr *>(&address),
                            sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the server sends until it closes (generous time-out).
std::string read_to_end(int fd) {
  std::string reply;
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1)
      return reply + "<time-out>";
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0)
      return reply;
    reply.append(buffer, static_cast<size_t>(n));
  }
}

// Sends a request, and nothing more, and gives the whole answer.
std::string ask(int port, const std::string &request) {
  const int fd = connect_to(port);
  if (fd == -1)
    return "<no connection>";
  qel_send_no_signal(fd, request.data(), request.size());
  ::shutdown(fd, SHUT_WR);
  std::string reply = read_to_end(fd);
  ::close(fd);
  return reply;
}

// The address a listening handle is bound to (host order), or 1.
uint32_t bound_address(int handle) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(handle, reinterpret_cast<sockaddr *>(&address), &length) !=
      0)
    return 1;
  return ntohl(address.sin_addr.s_addr);
}

class Service_Manager_Test : public ::testing::Test {
protected:
  // Starts a child whose configuration starts the port with `options`; it
  // serves until a request initialises "Stopper", then exits with the
  // number of the first of its own checks that failed. Gives the port.
  int start(const std::string &options, bool with_long_name = false) {
    child_ = qel_test::spawn([this, options, with_long_name] {
      qel_test::Quiet_Log quiet;
      QEL_Service_Config::insert(&stopper_descriptor);
      if (with_long_name)
        QEL_Service_Config::insert(&long_descriptor);
      const std::string directive =
          "static QEL_Service_Manager \"" + options + "\"";
      char prog[] = "prog", y[] = "-y", S[] = "-S";
      std::string text = directive;
      char *argv[] = {prog, y, S, &text[0]};
      if (QEL_Service_Config::open(4, argv, nullptr, true, true) != 0)
        return 1;
      QEL_Service_Manager *manager =
          QEL_Dynamic_Service<QEL_Service_Manager>::instance(
              "QEL_Service_Manager");
      char info[128];
      char *at = info;
      if (manager == nullptr || manager->info(&at, sizeof info) <= 0)
        return 2;
      port_channel_.put(std::atoi(info));

      QEL_Reactor *reactor = QEL_Reactor::instance();
      while (!stop)
        if (reactor->handle_events() == -1)
          return 3;
      // The last request removed the port's own service, while it was
      // serving it.
      if (QEL_Dynamic_Service<QEL_Service_Manager>::instance(
              "QEL_Service_Manager") != nullptr)
        return 4;
      return QEL_Service_Config::reconfig_occurred() ? 0 : 5;
    });
    return port_channel_.get();
  }

  // Ends the child with the request that stops it; its exit status.
  int stop_child(int port) {
    const std::string reply =
        ask(port, "static Stopper remove QEL_Service_Manager\n");
    EXPECT_EQ("", reply);
    return qel_test::wait_child(child_);
  }

  pid_t child_ = -1;
  qel_test::Channel port_channel_;
};

TEST_F(Service_Manager_Test, HelpReconfigureAndDirectives) {
  const int port = start("-p 0 -t 30");
  ASSERT_GT(port, 0);

  const std::string manager_line = "QEL_Service_Manager (active)  " +
                                   std::to_string(port) +
                                   "/tcp # lists all services in the daemon\n" +
                                   // The framework's static naming service.
                                   "QEL_Naming_Context (paused)  "
                                   "QEL_Naming_Context\t#Proxy for making "
                                   "calls to a Name Server\n";
  EXPECT_EQ(manager_line + "Stopper (paused)  ", ask(port, "help\r\n"));
  // The line ends at its first line end; what follows is not looked at.
  EXPECT_EQ(manager_line + "Stopper (paused)  ",
            ask(port, "help\nstatic Stopper\n"));
  EXPECT_EQ(std::string("done\n", 6), ask(port, "reconfigure\n"));

  // Not "help": a directive, which fails as one, and answers nothing.
  EXPECT_EQ("", ask(port, "help \n"));
  // A client that leaves before its line ends has nothing run.
  EXPECT_EQ("", ask(port, "static Stopper"));
  const int silent = connect_to(port);
  ASSERT_NE(-1, silent);
  ::close(silent);
  // A line too long for the buffer is refused whole.
  EXPECT_EQ("", ask(port, "static Stopper " + std::string(8200, ' ')));
  EXPECT_EQ(manager_line + "Stopper (paused)  ", ask(port, "help\n"));

  EXPECT_EQ(0, stop_child(port));
}

// A peer that connects and sends nothing holds the loop only until its
// time is up: its connection is then closed and the next client served.
TEST_F(Service_Manager_Test, ASilentPeerIsDroppedAfterTheTimeOut) {
  const int port = start("-t 0.2 -p 0");
  ASSERT_GT(port, 0);
  const int silent = connect_to(port);
  ASSERT_NE(-1, silent);
  EXPECT_NE(std::string::npos,
            ask(port, "help\n").find("QEL_Service_Manager (active)"));
  EXPECT_EQ("", read_to_end(silent));
  ::close(silent);
  EXPECT_EQ(std::string("done\n", 6), ask(port, "reconfigure\n"));
  EXPECT_EQ(0, stop_child(port));
}

// Each service's line is cut to its buffer.
TEST_F(Service_Manager_Test, ALongNameIsCutToItsLine) {
  const int port = start("-p 0", true);
  ASSERT_GT(port, 0);
  const std::string listing = ask(port, "help\n");
  const std::string before = "Stopper (paused)  ";
  ASSERT_NE(std::string::npos, listing.find(before));
  EXPECT_EQ(std::string(8191, 'n'),
            listing.substr(listing.find(before) + before.size()));
  EXPECT_EQ(std::string("done\n", 6), ask(port, "reconfigure\n"));
  EXPECT_EQ(0, stop_child(port));
}

TEST(Service_Manager, ListensOnTheLoopbackUnlessToldOtherwise) {
  const int status = qel_test::run_in_child([] {
    qel_test::Quiet_Log quiet;
    QEL_Service_Manager loopback;
    char p[] = "-p", zero[] = "0";
    char *argv[] = {p, zero};
    if (loopback.init(2, argv) != 0 ||
        bound_address(loopback.get_handle()) != INADDR_LOOPBACK)
      return 1;
    QEL_Service_Manager everywhere;
    char a[] = "-a", any[] = "0.0.0.0";
    char *wide[] = {a, any, p, zero};
    if (everywhere.init(4, wide) != 0 ||
        bound_address(everywhere.get_handle()) != INADDR_ANY)
      return 2;
    // Options it cannot use fail the start.
    QEL_Service_Manager bad;
    char big[] = "65536";
    char *bad_port[] = {p, big};
    if (bad.init(2, bad_port) != -1)
      return 3;
    // Suspended, it stops serving the port; resumed, it serves again.
    if (loopback.suspend() != 0 || loopback.resume() != 0)
      return 6;
    if (loopback.fini() != 0 || everywhere.fini() != 0)
      return 4;
    // Stopped, it has no port to describe.
    char *text = nullptr;
    return loopback.info(&text, 0) == -1 && loopback.fini() == 0 ? 0 : 5;
  });
  EXPECT_EQ(0, status);
}

} // namespace
