// Published IIOP profiles brought up to date after the host's interfaces
// changed, in a private network whose interfaces the test changes.

#include <cstdlib>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Reactor.h"
#include "support/Child_Process.h"
#include "support/Cloexec_Pipe.h"
#include "support/LF_Lane.h"
#include "support/Network_Namespace.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/iiop/IIOP_Endpoint.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/standard/ObjectKey.h"

namespace {

constexpr int no_namespace = 77;

// The list as "key host:port,host:port|..." per profile; the acceptor's
// port reads P, any other port Q.
std::string describe(const ZOT_MProfile &list, CORBA::UShort port) {
  std::string text;
  for (CORBA::ULong i = 0; i < list.profile_count(); ++i) {
    auto *const profile = dynamic_cast<ZOT_IIOP_Profile *>(list.get_profile(i));
    if (profile == nullptr) {
      text += "?|";
      continue;
    }
    const ZOT::ObjectKey &key = profile->object_key();
    text.append(reinterpret_cast<const char *>(key.get_buffer()), key.length());
    const char *separator = " ";
    for (const ZOT_IIOP_Endpoint *ep = &profile->head(); ep != nullptr;
         ep = static_cast<const ZOT_IIOP_Endpoint *>(
             const_cast<ZOT_IIOP_Endpoint *>(ep)->next())) {
      text += separator + std::string(ep->host()) +
              (ep->port() == port ? ":P" : ":Q");
      separator = ",";
    }
    text += "|";
  }
  return text;
}

struct Refresh_Case {
  const char *what;
  const char *shared_profile; // "-ORBUseSharedProfile"
  const char *options;        // of the acceptor's endpoint
  // The list made when opening (with a foreign endpoint of another port
  // added), after refresh with interfaces added, then after refresh with
  // all but the first gone; each stage ends with the refresh's result.
  const char *expected;
};

// In a private network with 10.81.0.1 and 10.82.0.1: opens on all
// interfaces, then moves the second interface to two other addresses,
// then takes them away. Writes what the list looked like to `out`.
int refresh_in_child(const Refresh_Case &c, int out) {
  if (!qel_test::enter_private_network(
          "ip link add qa0 type veth peer name qa1 && "
          "ip addr add 10.81.0.1/24 dev qa0 && ip link set qa0 up && "
          "ip link add qb0 type veth peer name qb1 && "
          "ip addr add 10.82.0.1/24 dev qb0 && ip link set qb0 up"))
    return no_namespace;
  QEL_Reactor reactor;
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_lf_core("refresh", reactor));
  core->orb_params()->dotted_decimal_addresses(1);
  core->orb_params()->use_shared_profile(std::atoi(c.shared_profile));
  ZOT_IIOP_Acceptor acceptor;
  QEL_CHILD_CHECK(acceptor.open(core.get(), &reactor, 1, 2, ":0", c.options) ==
                  0);
  const CORBA::UShort port = acceptor.default_address().get_port_number();
  const CORBA::UShort other_port = static_cast<CORBA::UShort>(port + 1);
  ZOT::ObjectKey key;
  key.length(1);
  key[0] = 'k';
  ZOT_MProfile list(1);
  QEL_CHILD_CHECK(acceptor.create_profile(key, list, -1) == 0);
  // What another endpoint published in the same reference stays as it is.
  if (list.profile_count() == 1) {
    dynamic_cast<ZOT_IIOP_Profile &>(*list.get_profile(0))
        .add_endpoint(new ZOT_IIOP_Endpoint("10.99.0.1", other_port,
                                            QEL_INET_Addr(), -1));
  } else {
    QEL_CHILD_CHECK(list.grow(list.profile_count() + 1) == 0);
    QEL_CHILD_CHECK(list.give_profile(new ZOT_IIOP_Profile(
                        "10.99.0.1", other_port, key, QEL_INET_Addr(),
                        ZOT_GIOP_Message_Version(), core.get())) != -1);
  }
  std::string text = describe(list, port) + "\n";
  QEL_CHILD_CHECK(std::system("ip addr del 10.82.0.1/24 dev qb0 && "
                              "ip addr add 10.83.0.1/24 dev qb0 && "
                              "ip addr add 10.84.0.1/24 dev qb0") == 0);
  int result = acceptor.refresh(list);
  text += describe(list, port) + " " + std::to_string(result) + "\n";
  QEL_CHILD_CHECK(std::system("ip addr del 10.83.0.1/24 dev qb0 && "
                              "ip addr del 10.84.0.1/24 dev qb0") == 0);
  result = acceptor.refresh(list);
  text += describe(list, port) + " " + std::to_string(result) + "\n";
  // A list without a profile of this protocol is left alone.
  ZOT_MProfile empty(1);
  text += "empty " + std::to_string(acceptor.refresh(empty)) + " " +
          std::to_string(empty.profile_count()) + "\n";
  QEL_CHILD_CHECK(::write(out, text.data(), text.size()) ==
                  static_cast<ssize_t>(text.size()));
  return 0;
}

TEST(IIOP_Acceptor_Refresh, ProfilesFollowTheInterfaces) {
  const Refresh_Case cases[] = {
      {"one shared profile", "1", nullptr,
       "k 10.81.0.1:P,10.82.0.1:P,10.99.0.1:Q|\n"
       "k 10.81.0.1:P,10.83.0.1:P,10.99.0.1:Q,10.84.0.1:P| 1\n"
       "k 10.81.0.1:P,10.99.0.1:Q| 1\n"
       "empty 0 0\n"},
      {"one profile per endpoint", "0", nullptr,
       "k 10.81.0.1:P|k 10.82.0.1:P|k 10.99.0.1:Q|\n"
       "k 10.81.0.1:P|k 10.83.0.1:P|k 10.99.0.1:Q|k 10.84.0.1:P| 1\n"
       "k 10.81.0.1:P|k 10.99.0.1:Q| 1\n"
       "empty 0 0\n"},
      {"host name given for the profiles", "1", "hostname_in_ior=server",
       "k server:P,10.99.0.1:Q|\n"
       "k server:P,10.99.0.1:Q| 0\n"
       "k server:P,10.99.0.1:Q| 0\n"
       "empty 0 0\n"},
  };
  for (const Refresh_Case &c : cases) {
    SCOPED_TRACE(c.what);
    qel_test::Cloexec_Pipe pipe;
    const pid_t pid = qel_test::spawn([&] {
      ::close(pipe.read_end());
      return refresh_in_child(c, pipe.write_end());
    });
    ASSERT_NE(-1, pid);
    ::close(pipe.write_end());
    const std::string text = qel_test::read_all(pipe.read_end());
    const int status = qel_test::wait_child(pid);
    if (status == no_namespace)
      GTEST_SKIP() << "no private network namespace with veth";
    EXPECT_EQ(0, status);
    EXPECT_EQ(c.expected, text);
  }
}

// Opened on a named host, the acceptor publishes that name whatever the
// interfaces: nothing to refresh.
TEST(IIOP_Acceptor_Refresh, ANamedHostIsKept) {
  QEL_Reactor reactor;
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_lf_core("named", reactor));
  core->orb_params()->dotted_decimal_addresses(1);
  ZOT_IIOP_Acceptor acceptor;
  ASSERT_EQ(0,
            acceptor.open(core.get(), &reactor, 1, 2, "127.0.0.1:0", nullptr));
  const CORBA::UShort port = acceptor.default_address().get_port_number();
  ZOT::ObjectKey key;
  key.length(1);
  key[0] = 'k';
  ZOT_MProfile list(1);
  ASSERT_EQ(0, acceptor.create_profile(key, list, -1));
  EXPECT_EQ(0, acceptor.refresh(list));
  EXPECT_EQ("k 127.0.0.1:P|", describe(list, port));
}

} // namespace
