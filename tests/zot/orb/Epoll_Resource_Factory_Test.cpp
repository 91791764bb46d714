// A resource factory whose reactor is the epoll one, chosen by name and
// made by its service directive, lets a server hold more connections than
// select() can watch: 1100 clients connect and each is answered. Runs in a
// child process, whose descriptor limit it raises; skipped where the hard
// limit leaves no room for both ends of 1100 connections.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "support/Arg_Vector.h"
#include "support/Child_Process.h"
#include "support/Epoll_Resource_Factory.h"
#include "Echo_Skeleton.h"
#include "Echo_Stub.h"
#include "support/GIOP_Client.h"
#include "support/Key_Adapter.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/orb/Thread_Lane_Resources_Manager.h"
#include "zot/transport/Acceptor_Registry.h"

namespace {

constexpr int connections = 1100;
// Both ends of every connection, and the ORB's own handles.
constexpr rlim_t needed = 2 * connections + 128;

class Adder : public POA_Demo::Echo {
public:
  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override { return a + b; }
  void ping() override {}
  void shutdown() override {}
};

TEST(Epoll_Resource_Factory, AServerHoldsMoreConnectionsThanSelectCanWatch) {
  rlimit limit{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &limit));
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed)
    GTEST_SKIP() << "the hard descriptor limit is " << limit.rlim_max;
  const int status = qel_test::run_in_child([&] {
    limit.rlim_cur = needed;
    QEL_CHILD_CHECK(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
    std::vector<std::string> words = qel_test::use_epoll_resource_factory();
    words.insert(words.begin(), "epoll-server");
    words.insert(words.end(), {"-ORBListenEndpoints", "iiop://127.0.0.1:0",
                               "-ORBDottedDecimalAddresses", "1"});
    qel_test::Arg_Vector args(words);
    int argc = args.argc();
    CORBA::ORB_var orb = CORBA::ORB_init(argc, args.argv(), "epoll-server");
    ZOT_ORB_Core &core = *orb->orb_core();
    QEL_CHILD_CHECK(dynamic_cast<Epoll_Resource_Factory *>(
                        core.resource_factory()) != nullptr);
    Adder servant;
    auto *const adapter = new qel_test::Key_Adapter;
    adapter->add("echo", &servant);
    core.adapter_registry().insert(adapter);
    QEL_CHILD_CHECK(
        core.thread_lane_resources_manager()->open_default_resources() == 0);
    const auto *const iiop = dynamic_cast<ZOT_IIOP_Acceptor *>(
        core.lane_resources()->acceptor_registry()->get_acceptor(
            IOP::TAG_INTERNET_IOP));
    QEL_CHILD_CHECK(iiop != nullptr);
    const unsigned short port = iiop->default_address().get_port_number();
    std::thread loop([&orb] { orb->run(); });
    const qel_bench::Bytes request = qel_bench::add_request();
    std::vector<unsigned char> reply;
    std::vector<int> fds;
    bool answered = true;
    for (int i = 0; i < connections && answered; ++i) {
      const int fd = qel_bench::connected(port);
      if (fd == -1)
        break;
      fds.push_back(fd);
      answered =
          qel_bench::send_all(fd, request.data(), request.size()) &&
          qel_bench::recv_message(fd, reply) == qel_bench::add_reply_size;
    }
    // The first connection is still served with all the others open.
    answered =
        answered && !fds.empty() &&
        qel_bench::send_all(fds[0], request.data(), request.size()) &&
        qel_bench::recv_message(fds[0], reply) == qel_bench::add_reply_size;
    for (const int fd : fds)
      ::close(fd);
    orb->shutdown(false);
    loop.join();
    orb->destroy();
    QEL_CHILD_CHECK(fds.size() == static_cast<size_t>(connections));
    QEL_CHILD_CHECK(answered);
    return 0;
  });
  EXPECT_EQ(0, status);
}

} // namespace
