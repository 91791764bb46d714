// The IIOP acceptor on 127.0.0.1 (and, in forked children, in private
// networks of chosen interfaces): what it publishes, which options it
// takes, how it listens, and requests served end to end over the
// connections it accepts, through the Echo skeleton.

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qel/Reactor.h"
#include "support/Broker_CDR.h"
#include "support/Child_Process.h"
#include "Echo_Skeleton.h"
#include "Echo_Stub.h"
#include "support/Echo_Test_Server.h"
#include "support/GIOP_Stream.h"
#include "support/Key_Adapter.h"
#include "support/LF_Lane.h"
#include "support/Log_Capture.h"
#include "support/Loopback_Ports.h"
#include "support/Network_Namespace.h"
#include "zot/types/CORBA_String.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/orb/Default_Server_Strategy_Factory.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/standard/ObjectKey.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/transport/Transport_Cache_Manager_T.h"
#include "zot/cdr/OutputCDR.h"
#include "support/Sanitizers.h"

namespace {

using qel_test::Bytes;
const unsigned char giop_type_locate_reply = qel_test::giop_locate_reply;

class Echo_Servant : public POA_Demo::Echo {
public:
  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override { return a + b; }
  void ping() override {}
  void shutdown() override {}
};

// A client socket connected to 127.0.0.1:port (the kernel completes it
// from the listen queue before anything is accepted).
int connect_to(unsigned short port) {
  return qel_test::connect_loopback(QEL_INET_Addr(port, "127.0.0.1"));
}

// A 1.2 little-endian Request for add(a, b) on the key "echo".
Bytes add_request(uint32_t id, uint32_t a, uint32_t b) {
  const qel_test::Giop_Writer w{2, true};
  Bytes body(12);
  w.ulong(body, id);
  body.push_back(3); // twoway
  body.insert(body.end(), {0, 0, 0});
  body.push_back(0); // key address
  body.push_back(0);
  w.ulong(body, 4);
  body.insert(body.end(), {'e', 'c', 'h', 'o'});
  w.ulong(body, 4);
  body.insert(body.end(), {'a', 'd', 'd', 0});
  w.ulong(body, 0); // no contexts
  while (body.size() % 8 != 0)
    body.push_back(0);
  w.ulong(body, a);
  w.ulong(body, b);
  return w.message(qel_test::giop_request,
                   Bytes(body.begin() + 12, body.end()));
}

// The reply's result, or -1 when no whole reply came within 30 s.
int64_t add_result(int fd) {
  unsigned char buf[64];
  size_t got = 0, want = 12;
  while (got < want) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1)
      return -1;
    const ssize_t n = ::recv(fd, buf + got, want - got, 0);
    if (n <= 0)
      return -1;
    got += static_cast<size_t>(n);
    if (got == 12) {
      uint32_t size = 0;
      std::memcpy(&size, buf + 8, 4); // little-endian, as the host
      if (size > sizeof buf - 12)
        return -1;
      want = 12 + size;
    }
  }
  // Header 12, id 4, status 4, contexts 4, then the result at 24.
  uint32_t v = 0;
  std::memcpy(&v, buf + 24, 4);
  return buf[7] == 1 && want == 28 ? static_cast<int64_t>(v) : -1;
}

bool call_add(int fd, uint32_t id, uint32_t a, uint32_t b) {
  const Bytes m = add_request(id, a, b);
  return ::send(fd, m.data(), m.size(), MSG_NOSIGNAL) ==
             static_cast<ssize_t>(m.size()) &&
         add_result(fd) == static_cast<int64_t>(a + b);
}

class IIOP_Acceptor_Test : public ::testing::Test {
protected:
  IIOP_Acceptor_Test()
      : core_(zot_test::make_lf_core(
            "acceptor", reactor_, nullptr,
            {&qel_svc_desc_ZOT_Default_Server_Strategy_Factory})) {
    core_->orb_params()->dotted_decimal_addresses(1);
    auto *adapter = new qel_test::Key_Adapter;
    adapter->add("echo", &echo_);
    core_->adapter_registry().insert(adapter);
  }
  ~IIOP_Acceptor_Test() override {
    for (int fd : clients_)
      ::close(fd);
  }

  int open(ZOT_IIOP_Acceptor &acceptor, const char *address,
           const char *options = nullptr) {
    return acceptor.open(core_.get(), &reactor_, 1, 2, address, options);
  }
  // Runs the reactor in this thread until deactivated.
  void serve() {
    reactor_.owner(pthread_self());
    reactor_.run_reactor_event_loop();
  }
  void stop_serving(std::thread &server) {
    reactor_.deactivate(1);
    reactor_.notify();
    server.join();
  }
  unsigned short port_of(ZOT_IIOP_Acceptor &acceptor) {
    return acceptor.default_address().get_port_number();
  }

  QEL_Reactor reactor_;
  ZOT_ORB_Core_Auto_Ptr core_;
  Echo_Servant echo_;
  std::vector<int> clients_;
};

TEST_F(IIOP_Acceptor_Test, OptionsAreExactAndFailTheOpeningAsAWhole) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  struct Case {
    const char *options;
    int result;
    const char *logged;
  };
  const Case cases[] = {
      {"portspan=2&reuse_addr=0", 0, nullptr},
      {"portspan=0", -1, "Invalid IIOP endpoint portspan: <0>"},
      {"portspan=65536", -1, "Invalid IIOP endpoint portspan: <65536>"},
      {"portspan=", -1, "IIOP option <portspan=> is missing a value."},
      {"portspan", -1, "IIOP option <portspan> is missing a value."},
      {"=3", -1, "Zero length IIOP option name."},
      {"portspan=2&", -1, "Zero length IIOP option."},
      {"&portspan=2", -1, "Zero length IIOP option."},
      {"PortSpan=2", -1, "IIOP endpoint has 1 unknown options:"},
      {"hostname_in_ior=pub.example&bogus=1", -1, "\tbogus=1\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    capture.texts.clear();
    ZOT_IIOP_Acceptor acceptor;
    EXPECT_EQ(c.result, open(acceptor, "127.0.0.1:0", c.options));
    if (c.logged != nullptr) {
      bool seen = false;
      for (const std::string &t : capture.texts)
        seen = seen || t.find(c.logged) != std::string::npos;
      EXPECT_TRUE(seen) << capture.last();
    }
  }
}

TEST_F(IIOP_Acceptor_Test, AHostNameForProfilesReplacesThePublishedOne) {
  ZOT_IIOP_Acceptor acceptor;
  ASSERT_EQ(0, open(acceptor, "127.0.0.1:0", "hostname_in_ior=pub.example"));
  ASSERT_EQ(1u, acceptor.hosts().size());
  EXPECT_EQ("pub.example", acceptor.hosts()[0]);
  EXPECT_NE(0, port_of(acceptor));
  // An acceptor opens once.
  EXPECT_EQ(-1, open(acceptor, "127.0.0.1:0"));
}

// The profile list a caller hands in may have no room yet: both ways of
// making profiles grow it.
TEST_F(IIOP_Acceptor_Test, ProfilesGoIntoAListWithoutRoom) {
  ZOT_IIOP_Acceptor acceptor;
  ASSERT_EQ(0, open(acceptor, "127.0.0.1:0"));
  ZOT::ObjectKey key;
  key.length(1);
  key[0] = 'k';
  for (int shared : {1, 0}) {
    SCOPED_TRACE(shared);
    core_->orb_params()->use_shared_profile(shared);
    ZOT_MProfile list(0);
    ASSERT_EQ(0, acceptor.create_profile(key, list, -1));
    ASSERT_EQ(1u, list.profile_count());
    auto *const endpoint =
        dynamic_cast<ZOT_IIOP_Endpoint *>(list.get_profile(0)->endpoint());
    ASSERT_NE(nullptr, endpoint);
    EXPECT_EQ(port_of(acceptor), endpoint->port());
    EXPECT_STREQ("127.0.0.1", endpoint->host());
  }
}

TEST_F(IIOP_Acceptor_Test, RefusedAddresses) {
  const std::string long_host(65, 'a');
  for (const char *address : {long_host.c_str(), "no such host.invalid:1",
                              "127.0.0.1:not-a-service"}) {
    SCOPED_TRACE(address);
    ZOT_IIOP_Acceptor acceptor;
    EXPECT_EQ(-1, open(acceptor, address));
  }
}

// A port is read alike with a host and without one (all interfaces): a
// number no port can have is refused as the host form refuses it, never
// wrapped into another port.
TEST_F(IIOP_Acceptor_Test, APortOutOfRangeIsRefusedWithOrWithoutAHost) {
  for (const char *address : {"127.0.0.1:65536", ":65536", "127.0.0.1:99999",
                              ":99999", "0.0.0.0:99999", ":4294967297",
                              ":99999999999999999999999", ":not-a-service"}) {
    SCOPED_TRACE(address);
    ZOT_IIOP_Acceptor acceptor;
    errno = 0;
    EXPECT_EQ(-1, open(acceptor, address));
    EXPECT_EQ(EOPNOTSUPP, errno);
    EXPECT_EQ(0u, acceptor.endpoint_count());
  }
  // What either form accepts, read without listening.
  struct Parsing_Acceptor : ZOT_IIOP_Acceptor {
    using ZOT_IIOP_Acceptor::parse_address;
  };
  const struct {
    const char *address;
    unsigned short port;
  } accepted[] = {{":", 0},           {":65535", 65535},
                  {":0002809", 2809}, {"0.0.0.0:2809", 2809},
                  {"127.0.0.1:", 0},  {"127.0.0.1:65535", 65535}};
  for (const auto &c : accepted) {
    SCOPED_TRACE(c.address);
    Parsing_Acceptor acceptor;
    QEL_INET_Addr addr;
    std::string host;
    int family = 0;
    ASSERT_EQ(1, acceptor.parse_address(c.address, addr, host, family));
    EXPECT_EQ(c.port, addr.get_port_number());
  }
}

TEST_F(IIOP_Acceptor_Test, APortSpanSkipsThePortsTaken) {
  // Two ports held by other listeners, the one after them free.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int first = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(0, ::bind(first, reinterpret_cast<sockaddr *>(&a), len));
    ASSERT_EQ(0, ::listen(first, 1));
    ASSERT_EQ(0, ::getsockname(first, reinterpret_cast<sockaddr *>(&a), &len));
    const unsigned short p = ntohs(a.sin_port);
    const int second = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    a.sin_port = htons(static_cast<unsigned short>(p + 1));
    const bool held =
        p < 65533 &&
        ::bind(second, reinterpret_cast<sockaddr *>(&a), len) == 0 &&
        ::listen(second, 1) == 0;
    if (held) {
      ZOT_IIOP_Acceptor acceptor;
      const std::string address = "127.0.0.1:" + std::to_string(p);
      const int result = open(acceptor, address.c_str(), "portspan=3");
      const unsigned short got = port_of(acceptor);
      ::close(first);
      ::close(second);
      if (result == 0) {
        EXPECT_EQ(p + 2, got);
        return;
      }
    } else {
      ::close(first);
      ::close(second);
    }
  }
  GTEST_SKIP() << "found no three consecutive ports to work with";
}

TEST_F(IIOP_Acceptor_Test, ASpanOfTakenPortsFails) {
  ZOT_IIOP_Acceptor holder;
  ASSERT_EQ(0, open(holder, "127.0.0.1:0"));
  const std::string address = "127.0.0.1:" + std::to_string(port_of(holder));
  ZOT_IIOP_Acceptor acceptor;
  EXPECT_EQ(-1, open(acceptor, address.c_str(), "portspan=1"));
}

TEST_F(IIOP_Acceptor_Test, ObjectKeyFromAProfileInEitherByteOrder) {
  ZOT_IIOP_Acceptor acceptor;
  for (int order = 0; order <= 1; ++order) {
    SCOPED_TRACE(order);
    ZOT_OutputCDR body(size_t{0}, order);
    ASSERT_TRUE(body << QEL_OutputCDR::from_boolean(order != 0));
    ASSERT_TRUE(body.write_octet(1));
    ASSERT_TRUE(body.write_octet(2));
    ASSERT_TRUE(body << "host.example");
    ASSERT_TRUE(body << CORBA::UShort{2809});
    ZOT::ObjectKey key;
    key.length(3);
    key[0] = 'k';
    key[1] = 'e';
    key[2] = 'y';
    ASSERT_TRUE(body << key);
    const Bytes bytes = qel_test::written(body);
    IOP::TaggedProfile profile;
    profile.tag = IOP::TAG_INTERNET_IOP;
    profile.profile_data.length(static_cast<CORBA::ULong>(bytes.size()));
    std::memcpy(profile.profile_data.get_buffer(), bytes.data(), bytes.size());
    ZOT::ObjectKey got;
    EXPECT_EQ(1, acceptor.object_key(profile, got));
    EXPECT_EQ(std::string("key"), qel_test::Key_Adapter::text_of(got));
    // Cut before the port: refused.
    profile.profile_data.length(static_cast<CORBA::ULong>(bytes.size() - 9));
    EXPECT_EQ(-1, acceptor.object_key(profile, got));
  }
}

TEST_F(IIOP_Acceptor_Test, CollocationComparesHostTextAndPort) {
  ZOT_IIOP_Acceptor acceptor;
  ASSERT_EQ(0, open(acceptor, "127.0.0.1:0", "hostname_in_ior=localhost"));
  const CORBA::UShort port = port_of(acceptor);
  ZOT_IIOP_Endpoint by_name("localhost", port, -1);
  ZOT_IIOP_Endpoint by_address("127.0.0.1", port, -1);
  ZOT_IIOP_Endpoint other_port("localhost",
                               static_cast<CORBA::UShort>(port + 1), -1);
  EXPECT_EQ(1, acceptor.is_collocated(&by_name));
  EXPECT_EQ(0, acceptor.is_collocated(&by_address));
  EXPECT_EQ(0, acceptor.is_collocated(&other_port));
  EXPECT_EQ(0, acceptor.is_collocated(nullptr));
}

// Three clients connected before anything is accepted: one accept event
// takes all three, and each is then served through the reactor.
TEST_F(IIOP_Acceptor_Test, OneEventAcceptsThreeConnectionsThatAreThenServed) {
  ZOT_IIOP_Acceptor acceptor;
  ASSERT_EQ(0, open(acceptor, "127.0.0.1:0"));
  for (int i = 0; i < 3; ++i) {
    clients_.push_back(connect_to(port_of(acceptor)));
    ASSERT_NE(-1, clients_.back());
  }
  ZOT_IIOP_Acceptor::BASE_ACCEPTOR &base = acceptor.base_acceptor();
  EXPECT_EQ(0, base.handle_input(base.get_handle()));
  // Nothing more is pending.
  pollfd p{base.get_handle(), POLLIN, 0};
  EXPECT_EQ(0, ::poll(&p, 1, 0));

  std::thread server([this] { serve(); });
  for (size_t i = 0; i < clients_.size(); ++i)
    EXPECT_TRUE(call_add(clients_[i], static_cast<uint32_t>(i + 1),
                         static_cast<uint32_t>(10 * i), 7));
  stop_serving(server);
  acceptor.close();
}

// Closed when its ORB shuts down, perhaps while a loop thread is in an
// accept on its listener: connects are refused from then on, the accept
// in flight finds nothing (its strategies and descriptor still there),
// and what the acceptor published stays.
TEST_F(IIOP_Acceptor_Test,
       ClosedItRefusesConnectsAndAnAcceptInFlightFindsNone) {
  ZOT_IIOP_Acceptor acceptor;
  ASSERT_EQ(0, open(acceptor, "127.0.0.1:0"));
  const unsigned short port = port_of(acceptor);
  ZOT_IIOP_Acceptor::BASE_ACCEPTOR &base = acceptor.base_acceptor();
  const int listener = base.get_handle();
  EXPECT_EQ(0, acceptor.close());
  errno = 0;
  const int refused = connect_to(port);
  if (refused != -1)
    clients_.push_back(refused);
  ASSERT_EQ(-1, refused);
  EXPECT_EQ(ECONNREFUSED, errno);
  EXPECT_EQ(0, base.handle_input(listener));
  EXPECT_EQ(port, port_of(acceptor));
  EXPECT_EQ(0, acceptor.close()); // nothing more
}

// With "-ORBConcurrency thread-per-connection" an accepted connection is
// served by a thread of its own, with no reactor running; the thread ends
// when the client closes.
TEST_F(IIOP_Acceptor_Test, ThreadPerConnectionServesWithoutTheReactor) {
  std::string option("-ORBConcurrency"), value("thread-per-connection");
  char *args[] = {&option[0], &value[0], nullptr};
  ASSERT_EQ(0, static_cast<ZOT_Default_Server_Strategy_Factory *>(
                   core_->server_factory())
                   ->parse_args(2, args));
  ZOT_IIOP_Acceptor acceptor;
  ASSERT_EQ(0, open(acceptor, "127.0.0.1:0"));
  const int fd = connect_to(port_of(acceptor));
  ASSERT_NE(-1, fd);
  ZOT_IIOP_Acceptor::BASE_ACCEPTOR &base = acceptor.base_acceptor();
  EXPECT_EQ(0, base.handle_input(base.get_handle()));
  EXPECT_TRUE(call_add(fd, 1, 40, 2));
  EXPECT_TRUE(call_add(fd, 2, 1, 1));
  ::close(fd);
  core_->thr_mgr()->wait();
  acceptor.close();
}

// The connections a child makes within a lowered descriptor limit: the
// accept fails with EMFILE, accepting stops for the error retry delay, and
// resumes when the timer fires (the limit raised meanwhile).
// UndefinedBehaviorSanitizer (built together with AddressSanitizer here)
// checks a virtual call's object by writing it into a pipe, which needs two
// descriptors: with none left it reports every such call as invalid.
#if QEL_TEST_ASAN
#define ZOT_TEST_CAN_EXHAUST_DESCRIPTORS 0
#else
#define ZOT_TEST_CAN_EXHAUST_DESCRIPTORS 1
#endif

TEST_F(IIOP_Acceptor_Test, OutOfDescriptorsBacksOffAndResumes) {
  if (!ZOT_TEST_CAN_EXHAUST_DESCRIPTORS)
    GTEST_SKIP() << "the sanitizer's checks need descriptors of their own";
  const pid_t pid = qel_test::spawn([this] {
    core_->orb_params()->accept_error_delay(1);
    ZOT_IIOP_Acceptor acceptor;
    if (open(acceptor, "127.0.0.1:0") != 0)
      return 1;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // No descriptor left for the accepted connection: the limit just above
    // the descriptors in use, and any hole below it filled.
    const int highest = ::fcntl(client, F_DUPFD, 0);
    ::close(highest);
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest);
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
      return 2;
    std::vector<int> fillers;
    for (int fd; (fd = ::dup(client)) != -1;)
      fillers.push_back(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_of(acceptor));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
      return 3;
    ZOT_IIOP_Acceptor::BASE_ACCEPTOR &base = acceptor.base_acceptor();
    errno = 0;
    if (base.handle_input(base.get_handle()) != 0)
      return 4; // kept, backing off
    pollfd pending{base.get_handle(), POLLIN, 0};
    if (::poll(&pending, 1, 0) != 1)
      return 6; // the accept must have failed, leaving it pending
    ::setrlimit(RLIMIT_NOFILE, &saved);
    for (int fd : fillers)
      ::close(fd);
    // The timer brings the acceptor back; the connection is then served.
    std::thread server([this] { serve(); });
    const bool served = call_add(client, 9, 20, 22);
    stop_serving(server);
    ::close(client);
    return served ? 0 : 5;
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

// A LocateRequest naming its target by an IIOP profile, or by a whole
// reference with the index of that profile, is found through the lane's
// IIOP acceptor, which reads the key out of the profile.
TEST(IIOP_Acceptor_Locate, ByProfileAndByReferenceTheKeyIsFound) {
  zot_test::Echo_Test_Server server;
  ASSERT_TRUE(server.opened());
  const int fd = connect_to(server.port());
  ASSERT_NE(-1, fd);
  // An IIOP 1.2 profile body for the server's port and key `key`.
  const auto profile_body = [&](const char *key) {
    ZOT_OutputCDR body(size_t{0}, 1);
    EXPECT_TRUE(body << QEL_OutputCDR::from_boolean(true));
    EXPECT_TRUE(body.write_octet(1) && body.write_octet(2));
    EXPECT_TRUE(body << "127.0.0.1");
    EXPECT_TRUE(body << CORBA::UShort{server.port()});
    EXPECT_TRUE(body.write_ulong(static_cast<CORBA::ULong>(std::strlen(key))));
    EXPECT_TRUE(body.write_char_array(key, std::strlen(key)));
    EXPECT_TRUE(body.write_ulong(0)); // no components
    return qel_test::written(body);
  };
  struct Case {
    const char *what;
    bool by_reference;
    const char *key;
    uint32_t status;
  };
  const Case cases[] = {{"profile, known key", false, "echo", 1},
                        {"profile, unknown key", false, "nobody", 0},
                        {"reference, known key", true, "echo", 1}};
  uint32_t id = 100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes body = profile_body(c.key);
    const qel_test::Giop_Writer w{2, true};
    Bytes m(12);
    w.ulong(m, ++id);
    m.push_back(c.by_reference ? 2 : 1); // the discriminator, a short
    m.push_back(0);
    if (c.by_reference) {
      w.ulong(m, 0); // the selected profile
      w.ulong(m, 18);
      const char type_id[] = "IDL:Demo/Echo:1.0";
      m.insert(m.end(), type_id, type_id + 18);
      w.ulong(m, 1); // one profile
    }
    w.ulong(m, 0); // TAG_INTERNET_IOP
    w.ulong(m, static_cast<uint32_t>(body.size()));
    m.insert(m.end(), body.begin(), body.end());
    const Bytes request = w.message(qel_test::giop_locate_request,
                                    Bytes(m.begin() + 12, m.end()));
    ASSERT_EQ(static_cast<ssize_t>(request.size()),
              ::send(fd, request.data(), request.size(), MSG_NOSIGNAL));
    unsigned char reply[20];
    size_t got = 0;
    while (got < sizeof reply) {
      pollfd p{fd, POLLIN, 0};
      ASSERT_EQ(1, ::poll(&p, 1, 30000));
      const ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
      ASSERT_GT(n, 0);
      got += static_cast<size_t>(n);
    }
    EXPECT_EQ(giop_type_locate_reply, reply[7]);
    uint32_t status = 0;
    std::memcpy(&status, reply + 16, 4);
    EXPECT_EQ(c.status, status);
  }
  // The accepted connection was cached (as idle) for the lane.
  ZOT::Transport_Cache_Manager *const cache =
      server.core().lane_resources()->transport_cache();
  ASSERT_NE(nullptr, cache);
  EXPECT_EQ(1u, cache->current_size());
  ::close(fd);
}

// The profiles the server writes into its references are its own; one
// naming another port is not.
TEST(IIOP_Acceptor_Locate, TheRegistryKnowsItsOwnProfiles) {
  zot_test::Echo_Test_Server server;
  ASSERT_TRUE(server.opened());
  ZOT_Acceptor_Registry *const registry =
      server.core().lane_resources()->acceptor_registry();
  ZOT::ObjectKey key;
  key.length(1);
  key[0] = 'k';
  ZOT_MProfile own(1);
  ASSERT_EQ(0, registry->get_acceptor(IOP::TAG_INTERNET_IOP)
                   ->create_profile(key, own, -1));
  EXPECT_TRUE(registry->is_collocated(own));
  ZOT_MProfile other(1);
  ASSERT_LE(0,
            other.give_profile(new ZOT_IIOP_Profile(
                "127.0.0.1", static_cast<CORBA::UShort>(server.port() + 1), key,
                QEL_INET_Addr(), ZOT_GIOP_Message_Version(), &server.core())));
  EXPECT_FALSE(registry->is_collocated(other));
}

// In a private network: what opening on all interfaces publishes, and the
// profiles made from it.
struct Probe_Case {
  const char *what;
  const char *ip_commands; // null: loopback only
  std::vector<std::string> hosts;
};

int probe_in_child(const Probe_Case &c) {
  if (!qel_test::enter_private_network(c.ip_commands))
    return 77;
  QEL_Reactor reactor;
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_lf_core("probe", reactor));
  core->orb_params()->dotted_decimal_addresses(1);
  ZOT_IIOP_Acceptor acceptor;
  if (acceptor.open(core.get(), &reactor, 1, 2, ":0", nullptr) != 0)
    return 1;
  if (acceptor.hosts() != c.hosts)
    return 2;
  ZOT::ObjectKey key;
  key.length(1);
  key[0] = 'k';
  // Shared by default: one profile holding every endpoint.
  ZOT_MProfile shared(1);
  if (acceptor.create_profile(key, shared, -1) != 0 ||
      shared.profile_count() != 1 ||
      shared.get_profile(0)->endpoint_count() != c.hosts.size())
    return 3;
  core->orb_params()->use_shared_profile(0);
  ZOT_MProfile separate(1);
  if (acceptor.create_profile(key, separate, -1) != 0 ||
      separate.profile_count() != c.hosts.size())
    return 4;
  return 0;
}

TEST(IIOP_Acceptor_Probe, LoopbackIsPublishedOnlyWhenNothingElseIs) {
  const Probe_Case cases[] = {
      {"loopback only", nullptr, {"127.0.0.1"}},
      {"one interface",
       "ip link add qa0 type veth peer name qa1 && "
       "ip addr add 10.81.0.1/24 dev qa0 && ip link set qa0 up",
       {"10.81.0.1"}},
      {"two interfaces",
       "ip link add qa0 type veth peer name qa1 && "
       "ip addr add 10.81.0.1/24 dev qa0 && ip link set qa0 up && "
       "ip link add qb0 type veth peer name qb1 && "
       "ip addr add 10.82.0.1/24 dev qb0 && ip link set qb0 up",
       {"10.81.0.1", "10.82.0.1"}},
  };
  for (const Probe_Case &c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = qel_test::spawn([&c] { return probe_in_child(c); });
    ASSERT_NE(-1, pid);
    const int status = qel_test::wait_child(pid);
    if (status == 77)
      GTEST_SKIP() << "no private network namespace with veth";
    EXPECT_EQ(0, status);
  }
}

} // namespace
