/*
 * Exercises QEL_INET_Addr built from text, numbers, names and raw sockaddr structures, and its way
 * back to strings and host names. Most tests set an address and read it back through dotted() and
 * get_port_number(), often planting a value in errno first so that a failure's code can be told
 * from a leftover. Tests that need a controlled resolver run a child in namespaces of its own and
 * get its verdict as an exit status, since gtest failures recorded in a child do not reach the
 * parent. Where a service entry or a namespace cannot be had, tests skip or fall back to a number.
 */
#include "qel/INET_Addr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netdb.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/Child_Process.h"
#include "../support/Log_Capture.h"
#include "../support/Network_Namespace.h"
#include "../support/Temp_Dir.h"

namespace {

// A service the system knows for tcp, or -1 when /etc/services lacks it.
int tcp_service_port(const char *name) {
  servent entry;
  servent *found = nullptr;
  char work[4096];
  // An unknown service can come back as a zero return with a null result, so both have to be
  // looked at.
  if (::getservbyname_r(name, "tcp", &entry, work, sizeof work, &found) != 0 ||
      found == nullptr)
    return -1;
  // s_port is an int that holds the port in network byte order, hence the narrowing before
  // ntohs().
  return ntohs(static_cast<uint16_t>(found->s_port));
}

std::string dotted(const QEL_INET_Addr &addr) {
  char text[16];
  return addr.get_host_addr(text, sizeof text) != nullptr ? text : "<none>";
}

// Planted in errno before a call: finding it again afterwards shows that the call did not write
// errno.
constexpr int SENTINEL_ERRNO = 12345;
constexpr int RESOLVER_ERROR = 54321; // any code but the sentinel's

TEST(INET_Addr, DefaultIsTheWildcardWithPortZero) {
  QEL_INET_Addr a, b;
  EXPECT_EQ(AF_INET, a.get_type());
  EXPECT_EQ(16, a.get_size());
  EXPECT_TRUE(a.is_wildcard());
  EXPECT_EQ(0, a.get_port_number());
  // The hash is the sum of address and port, here 0 + 0.
  EXPECT_EQ(0UL, a.hash());
  EXPECT_TRUE(a == b);
  EXPECT_EQ(AF_INET, static_cast<sockaddr_in *>(a.get_addr())->sin_family);
  EXPECT_EQ(1, QEL::ipv4_enabled());
  EXPECT_EQ(0, QEL::ipv6_enabled());
}

struct Text_Case {
  const char *text;
  int result;
  const char *ip; // expected dotted quad on success
  int port;
  int error; // expected errno on failure (SENTINEL_ERRNO: untouched)
};

// A text without ':' is a port or service on the wildcard address, so "2809" gives 0.0.0.0. With a
// ':' the part before it is the host, and an empty port after it means 0. Every refused port
// expects the same EOPNOTSUPP, whether it is a number out of range or an unknown name.
TEST(INET_Addr, TextForms) {
  const Text_Case cases[] = {
      {"10.1.2.3:2809", 0, "10.1.2.3", 2809, 0},
      // A port out of range fails as an unknown port name does.
      {"10.1.2.3:70000", -1, nullptr, 0, EOPNOTSUPP},
      {"10.1.2.3:99999999999999999999", -1, nullptr, 0, EOPNOTSUPP},
      {"2809", 0, "0.0.0.0", 2809, 0},
      {"65535", 0, "0.0.0.0", 65535, 0},
      {"65536", -1, nullptr, 0, EOPNOTSUPP},
      {"127.0.0.1:", 0, "127.0.0.1", 0, 0},
      {"localhost:", 0, "127.0.0.1", 0, 0},
      {"localhost:2809", 0, "127.0.0.1", 2809, 0},
      {"127.0.0.1:qel-no-such-service", -1, nullptr, 0, EOPNOTSUPP},
      // A host name alone is read as a service name.
      {"localhost", -1, nullptr, 0, EOPNOTSUPP},
      // The last ':' splits, and no IPv6 form is understood.
      {"::1:80", -1, nullptr, 0, RESOLVER_ERROR},
  };
  for (const Text_Case &c : cases) {
    SCOPED_TRACE(c.text);
    QEL_INET_Addr addr;
    errno = SENTINEL_ERRNO;
    ASSERT_EQ(c.result, addr.set(c.text));
    if (c.result == 0) {
      EXPECT_EQ(c.ip, dotted(addr));
      EXPECT_EQ(c.port, addr.get_port_number());
      EXPECT_EQ(AF_INET, addr.get_type());
      EXPECT_EQ(16, addr.get_size());
    } else if (c.error == RESOLVER_ERROR) {
      // Only proves that errno was written; which code the resolver chose is left open.
      EXPECT_NE(SENTINEL_ERRNO, errno);
    } else {
      EXPECT_EQ(c.error, errno);
    }
    // The constructor gives the same address and stays quiet.
    QEL_INET_Addr built(c.text);
    // A constructor returns no result, so for a refused text there is nothing to compare; building
    // the object is the whole check.
    if (c.result == 0) {
      EXPECT_TRUE(built == addr);
    }
  }
}

TEST(INET_Addr, ServiceNames) {
  const int http = tcp_service_port("http");
  if (http < 0)
    GTEST_SKIP() << "no tcp service \"http\" in /etc/services";
  QEL_INET_Addr addr;
  ASSERT_EQ(0, addr.set("127.0.0.1:http"));
  EXPECT_EQ(http, addr.get_port_number());
  EXPECT_EQ("127.0.0.1", dotted(addr));

  ASSERT_EQ(0, addr.set("http"));
  EXPECT_EQ(http, addr.get_port_number());
  EXPECT_TRUE(addr.is_wildcard());

  QEL_INET_Addr named("http", "localhost", "tcp");
  EXPECT_EQ(http, named.get_port_number());
  EXPECT_EQ("127.0.0.1", dotted(named));

  QEL_INET_Addr wide(L"http", L"localhost");
  // The wide form leaves the protocol out and still has to find the tcp port.
  EXPECT_TRUE(wide == named);
}

TEST(INET_Addr, PortNamesAsNumbers) {
  QEL_INET_Addr addr;
  ASSERT_EQ(0, addr.set(" 2809", "127.0.0.1"));
  EXPECT_EQ(2809, addr.get_port_number());
  // This set() takes the address in network byte order, hence the htonl(). The constructor with a
  // port name, used in NumbersAndBytes, takes it in host order.
  ASSERT_EQ(0, addr.set("+80", htonl(INADDR_LOOPBACK)));
  EXPECT_EQ(80, addr.get_port_number());
  EXPECT_EQ("127.0.0.1", dotted(addr));

  // A text that is no port in 0..65535 is not clipped or wrapped: it ends as an unknown service
  // name does, with EOPNOTSUPP, and so does the empty text.
  for (const char *bad :
       {"65536", "-1", "99999999999999999999999", "qel-no-such-service", ""}) {
    SCOPED_TRACE(bad);
    errno = 0;
    EXPECT_EQ(-1, addr.set(bad, "127.0.0.1"));
    EXPECT_EQ(EOPNOTSUPP, errno);
  }
}

TEST(INET_Addr, HostResolution) {
  QEL_INET_Addr addr;
  ASSERT_EQ(0, addr.set(2809, "localhost"));
  EXPECT_EQ(INADDR_LOOPBACK, addr.get_ip_address());
  EXPECT_EQ(2809, addr.get_port_number());
  EXPECT_TRUE(addr.is_loopback_net());

  // encode 0: the port is taken as already in network order.
  ASSERT_EQ(0, addr.set(htons(80), "127.0.0.1", 0));
  EXPECT_EQ(80, addr.get_port_number());

  errno = 0;
  EXPECT_EQ(-1, addr.set(80, static_cast<const char *>(nullptr)));
  EXPECT_EQ(EINVAL, errno);

  // The resolver's own code, and the address left zeroed.
  ASSERT_EQ(0, addr.set(80, "127.0.0.1"));
  errno = 0;
  EXPECT_EQ(-1, addr.set(80, ""));
  EXPECT_EQ(EAI_NONAME, errno);
  EXPECT_EQ(0U, addr.get_ip_address());
  EXPECT_EQ(0, addr.get_port_number());
}

// A constructor cannot return an error, so the log record is how a caller learns of one. The
// capture receives the records through the CALLBACK flag.
TEST(INET_Addr, FailingConstructorsLog) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  QEL_INET_Addr by_host(80, "");
  ASSERT_FALSE(capture.texts.empty());
  EXPECT_NE(std::string::npos,
            capture.last().find("QEL_INET_Addr::QEL_INET_Addr: "));
  QEL_INET_Addr null_host(80, static_cast<const char *>(nullptr));
  EXPECT_NE(std::string::npos, capture.last().find("<unknown>"));
  QEL_INET_Addr by_port_name("qel-no-such-service", "localhost");
  EXPECT_EQ("QEL_INET_Addr::QEL_INET_Addr", capture.last());
  // The constructor from a single text is the exception: it fails without a record, so the count
  // must stand still.
  const size_t logged = capture.texts.size();
  QEL_INET_Addr by_text("localhost");
  EXPECT_EQ(logged, capture.texts.size());
}

TEST(INET_Addr, NumbersAndBytes) {
  QEL_INET_Addr addr(2809, INADDR_LOOPBACK);
  EXPECT_EQ("127.0.0.1", dotted(addr));
  EXPECT_EQ(2809, addr.get_port_number());
  EXPECT_EQ(htonl(INADDR_LOOPBACK),
            static_cast<sockaddr_in *>(addr.get_addr())->sin_addr.s_addr);

  // Both arguments are in host order here, the address included, so this equals the purely numeric
  // form.
  QEL_INET_Addr named_port("2809", INADDR_LOOPBACK);
  EXPECT_TRUE(named_port == addr);

  const char six[6] = {};
  errno = 0;
  EXPECT_EQ(-1, addr.set_address(six, 6));
  EXPECT_EQ(EAFNOSUPPORT, errno);
  // Mapped form is not supported: nothing changes.
  const uint32_t other = 0x0A000001;
  EXPECT_EQ(0,
            addr.set_address(reinterpret_cast<const char *>(&other), 4, 1, 1));
  EXPECT_EQ("127.0.0.1", dotted(addr));
  // With the third argument 1 the four octets are taken as a host-order number, so 0x0A000001
  // becomes 10.0.0.1.
  EXPECT_EQ(0, addr.set_address(reinterpret_cast<const char *>(&other), 4, 1));
  EXPECT_EQ("10.0.0.1", dotted(addr));

  addr.set_port_number(htons(443), 0);
  EXPECT_EQ(443, addr.get_port_number());
}

TEST(INET_Addr, FromSockaddr) {
  sockaddr_in raw;
  std::memset(&raw, 0, sizeof raw);
  raw.sin_family = AF_INET;
  raw.sin_port = htons(7);
  raw.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  QEL_INET_Addr addr(&raw, sizeof raw);
  EXPECT_EQ(7, addr.get_port_number());
  EXPECT_EQ(16, addr.get_size());

  QEL_INET_Addr short_one;
  // The size given is kept up to 16, the size of a sockaddr_in: 8 stays 8, and 100 is cut to 16.
  EXPECT_EQ(0, short_one.set(&raw, 8));
  EXPECT_EQ(8, short_one.get_size());
  EXPECT_EQ(0, short_one.set(&raw, 100));
  EXPECT_EQ(16, short_one.get_size());

  raw.sin_family = AF_UNIX;
  errno = 0;
  EXPECT_EQ(-1, addr.set(&raw, sizeof raw));
  EXPECT_EQ(EAFNOSUPPORT, errno);

  // set_addr ignores other families and keeps the port as given.
  QEL_INET_Addr target(1, INADDR_LOOPBACK);
  target.set_addr(&raw, sizeof raw);
  EXPECT_EQ(1, target.get_port_number());
  raw.sin_family = AF_INET;
  target.set_addr(&raw, sizeof raw);
  EXPECT_EQ(7, target.get_port_number());
  // Equality also shows that the refused AF_UNIX set() above left addr as it was.
  EXPECT_TRUE(target == addr);
}

TEST(INET_Addr, ComparisonHashAndCopy) {
  QEL_INET_Addr a(80, INADDR_LOOPBACK), b(81, INADDR_LOOPBACK);
  EXPECT_TRUE(a.is_ip_equal(b));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  EXPECT_EQ(2UL, QEL_INET_Addr(1, 1U).hash());
  // The zero has a type because a plain 0 would convert equally well to a null port name, which
  // makes the call ambiguous.
  EXPECT_EQ(0xFFFFFFFFUL, QEL_INET_Addr(uint16_t{0}, 0xFFFFFFFFU).hash());
  EXPECT_EQ(0UL, QEL_INET_Addr(1, 0xFFFFFFFFU).hash()); // 32-bit sum wraps

  // The padding counts.
  sockaddr_in raw = *static_cast<sockaddr_in *>(a.get_addr());
  raw.sin_zero[3] = 1;
  QEL_INET_Addr padded(&raw, sizeof raw);
  EXPECT_FALSE(padded == a);
  EXPECT_TRUE(padded.is_ip_equal(a));

  QEL_INET_Addr copy(a);
  EXPECT_TRUE(copy == a);
  copy = b;
  EXPECT_TRUE(copy == b);

  // A source of any type zeroes the address and keeps type and size.
  QEL_INET_Addr any_type;
  any_type.set_type(-1);
  ASSERT_EQ(0, copy.set(any_type));
  EXPECT_EQ(AF_INET, copy.get_type());
  EXPECT_EQ(16, copy.get_size());
  sockaddr_in zero;
  std::memset(&zero, 0, sizeof zero);
  // All 16 octets are zero, the stored family too, although get_type() still answers AF_INET: the
  // type is kept apart from the raw structure.
  EXPECT_EQ(0, std::memcmp(&zero, copy.get_addr(), sizeof zero));
}

TEST(INET_Addr, AddrToStringAtItsBound) {
  QEL_INET_Addr addr(80, INADDR_LOOPBACK);
  char buf[32];
  // The text needs only 13 octets with its terminator, yet 15 are refused below. 16 is what a
  // five-digit port would need: 9 for the address, 1 for the colon, 5 digits and the terminator.
  ASSERT_EQ(0, addr.addr_to_string(buf, 16));
  EXPECT_STREQ("127.0.0.1:80", buf);

  std::memset(buf, 'x', sizeof buf);
  errno = SENTINEL_ERRNO;
  EXPECT_EQ(-1, addr.addr_to_string(buf, 15));
  EXPECT_EQ(SENTINEL_ERRNO, errno);
  EXPECT_EQ('x', buf[0]);

  // By name: 127.0.0.1 is "localhost" in any hosts file.
  char host[65];
  ASSERT_EQ(0, addr.get_host_name(host, sizeof host));
  ASSERT_EQ(0, addr.addr_to_string(buf, sizeof buf, 0));
  EXPECT_EQ(std::string(host) + ":80", buf);
}

TEST(INET_Addr, HostAddrAtItsBound) {
  QEL_INET_Addr addr(uint16_t{0}, 0xFFFFFFFFU);
  char buf[16];
  errno = 0;
  // 15 characters leave no room for the terminator, so the call fails instead of cutting the text
  // short.
  EXPECT_EQ(nullptr, addr.get_host_addr(buf, 15));
  EXPECT_EQ(ENOSPC, errno);
  EXPECT_EQ(buf, addr.get_host_addr(buf, 16));
  EXPECT_STREQ("255.255.255.255", buf);
  EXPECT_STREQ("255.255.255.255", addr.get_host_addr());
}

TEST(INET_Addr, HostNames) {
  char expected[65];
  ASSERT_EQ(0, ::gethostname(expected, sizeof expected));
  QEL_INET_Addr wildcard;
  char name[65];
  ASSERT_EQ(0, wildcard.get_host_name(name, sizeof name));
  // The wildcard address stands for this machine and is named by gethostname(), without a lookup
  // of 0.0.0.0.
  EXPECT_STREQ(expected, name);
  EXPECT_STREQ(expected, wildcard.get_host_name());

  wchar_t wide[65];
  // The size counts wide characters, not octets.
  ASSERT_EQ(0, wildcard.get_host_name(wide, 65));
  EXPECT_EQ(std::strlen(expected), std::wcslen(wide));

  QEL_INET_Addr loop(80, INADDR_LOOPBACK);
  ASSERT_EQ(0, loop.get_host_name(name, sizeof name));
  EXPECT_NE('\0', name[0]);

  name[0] = 'x';
  // With size 0 there is no octet that may be written, so the buffer must stay untouched; with
  // size 1 there is room for a terminator and the failure leaves an empty string.
  EXPECT_EQ(-1, loop.get_host_name(name, 0));
  EXPECT_EQ('x', name[0]);
  EXPECT_EQ(-1, loop.get_host_name(name, 1));
  EXPECT_EQ('\0', name[0]);
}

TEST(INET_Addr, Fqdn) {
  QEL_INET_Addr loop(80, INADDR_LOOPBACK);
  char name[65];
  ASSERT_EQ(0, QEL::get_fqdn(loop, name, sizeof name));
  EXPECT_NE('\0', name[0]);
  // A buffer too small for the name fails.
  EXPECT_EQ(-1, QEL::get_fqdn(loop, name, 2));
}

// Lookups that would ask a name server run in a child inside network and
// mount namespaces of its own: host names come from files only there, and
// nothing leaves this machine.
int in_files_only_world(const char *nsswitch) {
  // The order matters. The mount namespace must exist first, then "/" is made private all the way
  // down so that nothing mounted here spreads to the parent's namespace, and only then is the
  // test's file bound over nsswitch.conf.
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) == -1 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == -1 ||
      ::mount(nsswitch, "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) == -1)
    return -1;
  return 0;
}

// What a child in namespaces of its own returns when it cannot make them.
constexpr int NO_NAMESPACE = 77;

// Runs `body` in a child: the test passes when it returns 0, and is skipped
// when it returns NO_NAMESPACE.
template <class Body> void expect_child_passes(Body body) {
  // The assertion and the skip below return from this function only, not from the test that called
  // it, so callers make this call their last statement.
  const pid_t pid = qel_test::spawn(body);
  ASSERT_NE(-1, pid);
  const int status = qel_test::wait_child(pid);
  if (status == NO_NAMESPACE)
    GTEST_SKIP() << "no namespace available";
  EXPECT_EQ(0, status);
}

TEST(INET_Addr, NamesNoServerKnows) {
  qel_test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string nsswitch = dir.file("nsswitch.conf");
  FILE *f = std::fopen(nsswitch.c_str(), "w");
  ASSERT_NE(nullptr, f);
  std::fputs("hosts: files\nservices: files\n", f);
  std::fclose(f);

  // Each failed check returns its own small number, which the parent prints as the status;
  // NO_NAMESPACE must stay different from them.
  expect_child_passes([&] {
    if (in_files_only_world(nsswitch.c_str()) == -1)
      return NO_NAMESPACE;
    // An address without a name gives its numeric form; get_fqdn fails.
    QEL_INET_Addr test_net(80, 0xC0000201U); // 192.0.2.1
    char name[65];
    if (test_net.get_host_name(name, sizeof name) != 0 ||
        std::strcmp(name, "192.0.2.1") != 0)
      return 1;
    if (QEL::get_fqdn(test_net, name, sizeof name) != -1)
      return 2;
    QEL_INET_Addr addr;
    // Cleared so that a failure which reports no code shows up as return value 3.
    errno = 0;
    if (addr.set(80, "qel-no-such-host.invalid") != -1 || errno == 0)
      return 3;
    return 0;
  });
}

// On a host whose only interface is the loopback (a container without a
// network), loopback names still resolve.
TEST(INET_Addr, LoopbackNamesOnAHostWithoutANetwork) {
  expect_child_passes([] {
    if (!qel_test::enter_private_network())
      return NO_NAMESPACE;
    QEL_INET_Addr by_text;
    if (by_text.set("localhost:0") != 0 ||
        by_text.get_ip_address() != INADDR_LOOPBACK)
      return 1;
    QEL_INET_Addr by_name;
    if (by_name.set(2809, "localhost") != 0 ||
        by_name.get_ip_address() != INADDR_LOOPBACK ||
        by_name.get_port_number() != 2809)
      return 2;
    return 0;
  });
}

TEST(INET_Addr, ConcurrentSetsOnSeparateObjects) {
  const bool have_http = tcp_service_port("http") >= 0;
  const char *text = have_http ? "localhost:http" : "localhost:80";
  QEL_INET_Addr expected(text);
  // One slot for each thread, read only after all the joins, so the counts need no lock.
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        QEL_INET_Addr addr;
        // A set() that kept its lookup result in storage shared between threads could give a wrong
        // address here as well as an error.
        if (addr.set(text) != 0 || addr != expected)
          ++failures[t];
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  for (int f : failures)
    EXPECT_EQ(0, f);
}

TEST(INET_Addr, WideForms) {
  QEL_INET_Addr narrow("127.0.0.1:2809");
  QEL_INET_Addr wide(L"127.0.0.1:2809");
  EXPECT_TRUE(narrow == wide);
  QEL_INET_Addr by_host(2809, L"127.0.0.1");
  EXPECT_TRUE(narrow == by_host);
  QEL_INET_Addr addr;
  EXPECT_EQ(0, addr.set(L"2809", L"localhost", L"tcp"));
  EXPECT_TRUE(addr == narrow);
  // The wide text form fails as the narrow one does, errno included.
  errno = SENTINEL_ERRNO;
  // Port 70000 does not fit in 16 bits; the errno planted above must be replaced even though the
  // text is first converted from wide characters.
  EXPECT_EQ(-1, addr.set(L"127.0.0.1:70000"));
  EXPECT_EQ(EOPNOTSUPP, errno);
}

} // namespace
