// Oneways from a client whose ORB no thread runs, counted where they
// arrive: with the sync scopes that promise the wire ("transport", the
// default, "server", "target") every oneway whose call returned reaches
// the server, whether the client destroys its ORB at once or goes idle,
// and the client holds no more memory than a few messages whatever the
// flood. With "none" the client queues, but never much beyond the
// server's own backlog bound, and a twoway call sends the queue ahead of
// it. Then every flushing strategy with every wait strategy: large
// requests from several threads all return, and oneway floods arrive.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Echo_Note.h"
#include "support/Echo_ORB_Server.h"
#include "support/Eventually.h"
#include "support/GIOP_Relay.h"
#include "support/Heap_In_Use.h"
#include "support/Open_Handles.h"
#include "support/Sanitizers.h"
#include "support/TCP_Table.h"
#include "zot/requests/ServerRequest.h"
#include "zot/transport/Transport.h"

// Named: the tests of a folder may be compiled in batches.
namespace oneway_flush_test {

using qel_test::eventually;
using zot_test::Echo_ORB_Server;
using zot_test::note;

// Enough small oneways to fill the sockets' buffers many times over;
// fewer under ThreadSanitizer, which runs at a tenth of the speed.
constexpr int pings = QEL_TEST_TSAN ? 5000 : 20000;
constexpr size_t note_size = 64 * 1024;
constexpr int notes = 100;

// Counts what arrives under the key "sink"; the adapter answers the
// oneways that a sync scope makes wait for the server.
class Sink {
public:
  explicit Sink(qel_test::Key_Adapter &adapter) {
    adapter.add("sink", [this](ZOT_ServerRequest &r) {
      ++arrived_;
      // An empty reply, as a skeleton's for a oneway: "target" waits for it.
      if (r.response_expected() && !r.sync_with_server())
        r.init_reply();
    });
  }
  int arrived() const { return arrived_.load(); }
  // Whether `count` arrived within a generous time.
  bool reached(int count) const {
    return eventually([&] { return arrived() >= count; },
                      std::chrono::seconds(30));
  }

private:
  std::atomic<int> arrived_{0};
};

// A client ORB whose options are the test's: no thread runs it.
CORBA::ORB_ptr client_orb(const std::vector<std::string> &options) {
  static std::atomic<int> serial{0};
  std::vector<std::string> args = {
      "client",      "-ORBid", "oneway_client_" + std::to_string(++serial),
      "-ORBGestalt", "LOCAL",  "-ORBCollocation",
      "no"};
  args.insert(args.end(), options.begin(), options.end());
  return zot_test::make_orb(args);
}

Demo::Echo_ptr reference(CORBA::ORB_ptr orb, unsigned short port,
                         const char *key) {
  const std::string url =
      "corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(port) + "/" + key;
  CORBA::Object_var obj = orb->string_to_object(url.c_str());
  return Demo::Echo::_unchecked_narrow(obj.in());
}

std::vector<std::string> client_strategies(const std::string &options) {
  return {"-ORBSvcConfDirective",
          "static Client_Strategy_Factory \"" + options + "\""};
}

enum class Flood { pings, notes };

// Sends the flood, or the `share`-th part of it; the number of oneways
// sent.
int send_flood(Demo::Echo_ptr sink, Flood flood, int share = 1) {
  if (flood == Flood::pings) {
    const int count = pings / share;
    for (int i = 0; i < count; ++i)
      sink->ping();
    return count;
  }
  const std::string text(note_size, 'n');
  const int count = notes / share;
  for (int i = 0; i < count; ++i)
    note(sink, text.c_str());
  return count;
}

// ---------------------------------------------------------------------
// Floods, then destroy() or idleness

enum class Then { destroy, idle };

struct Flood_Case {
  const char *name;
  // The client strategy factory's options (the sync scope, the
  // connections' multiplexing); null: the defaults.
  const char *strategies;
  Flood flood;
  Then then;
};

void PrintTo(const Flood_Case &c, std::ostream *out) {
  *out << c.name;
}

class Oneway_Floods : public ::testing::TestWithParam<Flood_Case> {};

// Every oneway whose call returned reaches the server: the client's ORB
// destroyed right after the last, or left alone with nothing running it.
TEST_P(Oneway_Floods, AllArrive) {
  const Flood_Case &c = GetParam();
  Echo_ORB_Server server(1);
  ASSERT_TRUE(server.opened());
  Sink sink(server.adapter());
  CORBA::ORB_var orb =
      client_orb(c.strategies == nullptr ? std::vector<std::string>{}
                                         : client_strategies(c.strategies));
  Demo::Echo_var target = reference(orb.in(), server.port(), "sink");
  int sent = 0;
  try {
    sent = send_flood(target.in(), c.flood);
  } catch (const CORBA::Exception &e) {
    FAIL() << "a oneway raised " << e._name();
  }
  if (c.then == Then::destroy) {
    target = Demo::Echo::_nil();
    orb->destroy();
  }
  EXPECT_TRUE(sink.reached(sent))
      << sink.arrived() << " of " << sent << " arrived";
  EXPECT_EQ(sent, sink.arrived());
  if (c.then == Then::idle) {
    target = Demo::Echo::_nil();
    orb->destroy();
  }
  server.destroy_and_join();
}

INSTANTIATE_TEST_SUITE_P(
    Scopes, Oneway_Floods,
    ::testing::Values(
        Flood_Case{"DefaultPingsDestroy", nullptr, Flood::pings, Then::destroy},
        Flood_Case{"DefaultPingsIdle", nullptr, Flood::pings, Then::idle},
        Flood_Case{"DefaultNotesDestroy", nullptr, Flood::notes, Then::destroy},
        Flood_Case{"DefaultNotesIdle", nullptr, Flood::notes, Then::idle},
        Flood_Case{"TransportNotesDestroy", "-ORBDefaultSyncScope transport",
                   Flood::notes, Then::destroy},
        Flood_Case{"ServerNotesDestroy", "-ORBDefaultSyncScope server",
                   Flood::notes, Then::destroy},
        Flood_Case{"TargetNotesDestroy", "-ORBDefaultSyncScope target",
                   Flood::notes, Then::destroy},
        Flood_Case{"ServerPingsIdle", "-ORBDefaultSyncScope server",
                   Flood::pings, Then::idle},
        Flood_Case{"TargetPingsIdle", "-ORBDefaultSyncScope target",
                   Flood::pings, Then::idle},
        Flood_Case{"ExclusiveNotesDestroy",
                   "-ORBTransportMuxStrategy EXCLUSIVE", Flood::notes,
                   Then::destroy},
        Flood_Case{"ExclusivePingsIdle", "-ORBTransportMuxStrategy EXCLUSIVE",
                   Flood::pings, Then::idle}),
    [](const ::testing::TestParamInfo<Flood_Case> &info) {
      return std::string(info.param.name);
    });

// ---------------------------------------------------------------------
// The client's memory

using qel_test::heap_in_use;

// Far more than the sockets' buffers and the backlog bound hold.
constexpr int memory_notes = 400;

struct Memory_Case {
  const char *name;
  const char *strategies; // as for Flood_Case
  // A twoway call after the flood, before destroy().
  bool twoway_last;
};

void PrintTo(const Memory_Case &c, std::ostream *out) {
  *out << c.name;
}

class Oneway_Client_Memory : public ::testing::TestWithParam<Memory_Case> {};

// The client (a child process of its own, alone in its heap) sends a
// flood of 25 MiB of oneways: the most its heap grows meanwhile is a few
// messages, or about the backlog bound with "none"; every oneway arrives.
TEST_P(Oneway_Client_Memory, StaysBounded) {
  const Memory_Case &c = GetParam();
  qel_test::Channel port_to_child;
  qel_test::Channel kib_to_parent;
  // The child is made before the server's threads start.
  const pid_t child = qel_test::spawn([&] {
    port_to_child.close_write();
    kib_to_parent.close_read();
    const int port = port_to_child.get();
    QEL_CHILD_CHECK(port > 0);
    CORBA::ORB_var orb =
        client_orb(c.strategies == nullptr ? std::vector<std::string>{}
                                           : client_strategies(c.strategies));
    Demo::Echo_var target =
        reference(orb.in(), static_cast<unsigned short>(port), "sink");
    const std::string text(note_size, 'n');
    // The connection made and its buffers grown before the count starts.
    note(target.in(), text.c_str());
    const size_t base = heap_in_use();
    size_t most = 0;
    for (int i = 1; i < memory_notes; ++i) {
      note(target.in(), text.c_str());
      const size_t now = heap_in_use();
      if (now > base && now - base > most)
        most = now - base;
    }
    kib_to_parent.put(static_cast<int>(most / 1024));
    if (c.twoway_last) {
      // Another object of the same server: the call takes the same
      // connection and goes out behind the queue.
      Demo::Echo_var echo =
          reference(orb.in(), static_cast<unsigned short>(port), "echo");
      CORBA::String_var back = echo->echo_string("last");
      QEL_CHILD_CHECK(std::strcmp(back.in(), "last") == 0);
    }
    target = Demo::Echo::_nil();
    orb->destroy();
    return 0;
  });
  ASSERT_NE(-1, child);
  port_to_child.close_read();
  kib_to_parent.close_write();
  Echo_ORB_Server server(1);
  ASSERT_TRUE(server.opened());
  Sink sink(server.adapter());
  port_to_child.put(server.port());
  const int most_kib = kib_to_parent.get();
  ASSERT_NE(qel_test::Channel::no_value, most_kib);
  const int expected = memory_notes;
  EXPECT_TRUE(sink.reached(expected))
      << sink.arrived() << " of " << expected << " arrived";
  EXPECT_EQ(0, qel_test::wait_child(child));
  // A few 64 KiB messages (the call's stream, a queued copy), or the
  // backlog bound with "none"; the flood is 25 MiB.
  EXPECT_LT(most_kib, 4 * 1024)
      << "the client's heap grew by " << most_kib << " KiB during the flood";
  server.destroy_and_join();
}

INSTANTIATE_TEST_SUITE_P(
    Scopes, Oneway_Client_Memory,
    ::testing::Values(
        Memory_Case{"Default", nullptr, false},
        Memory_Case{"None", "-ORBDefaultSyncScope none", true},
        Memory_Case{
            "NoneExclusive",
            "-ORBDefaultSyncScope none -ORBTransportMuxStrategy EXCLUSIVE",
            true}),
    [](const ::testing::TestParamInfo<Memory_Case> &info) {
      return std::string(info.param.name);
    });

// ---------------------------------------------------------------------
// Every flushing strategy with every wait strategy

struct Strategies {
  const char *flushing; // -ORBFlushingStrategy
  const char *wait;     // -ORBWaitStrategy
};

std::vector<std::string> strategy_options(const Strategies &s) {
  // With the default connections: "RW" takes them as exclusive itself.
  std::vector<std::string> options =
      client_strategies(std::string("-ORBWaitStrategy ") + s.wait);
  options.insert(
      options.end(),
      {"-ORBSvcConfDirective",
       std::string("static Resource_Factory \"-ORBFlushingStrategy ") +
           s.flushing + "\""});
  return options;
}

// Printable octets that differ from place to place and call to call.
std::string text(size_t length, int seed) {
  std::string s(length, 'a');
  for (size_t i = 0; i < length; ++i)
    s[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed)) % 26);
  return s;
}

void PrintTo(const Strategies &s, std::ostream *out) {
  *out << s.flushing << " flushing, " << s.wait << " waiting";
}

// What went wrong in a child's case: the calls that raised or came back
// wrong, and the oneways that did not arrive; empty when nothing did.
using Failures = std::string;

// Requests far larger than the sockets take at once, from 8 threads (the
// single-threaded wait strategy's threads take turns): every call returns
// its string.
Failures large_requests(const Strategies &s) {
  const int threads = 8;
  const int calls = QEL_TEST_TSAN ? 16 : 100;
  Echo_ORB_Server server(4);
  if (!server.opened())
    return "the server did not open";
  CORBA::ORB_var orb = client_orb(strategy_options(s));
  std::atomic<int> right{0};
  std::mutex raised_lock;
  Failures raised;
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t)
    callers.emplace_back([&, t] {
      Demo::Echo_var echo = reference(orb.in(), server.port(), "echo");
      for (int i = t; i < calls; i += threads) {
        const std::string sent =
            text((size_t{1} << 20) + static_cast<size_t>(i), i);
        try {
          CORBA::String_var back = echo->echo_string(sent.c_str());
          if (sent == back.in())
            ++right;
        } catch (const CORBA::Exception &e) {
          const auto *system = dynamic_cast<const CORBA::SystemException *>(&e);
          std::lock_guard<std::mutex> hold(raised_lock);
          raised += std::string(e._name()) + " minor " +
                    std::to_string(system ? system->minor() : 0) + "; ";
        }
      }
    });
  for (std::thread &t : callers)
    t.join();
  orb->destroy();
  server.destroy_and_join();
  if (right.load() != calls)
    raised += std::to_string(right.load()) + " of " + std::to_string(calls) +
              " came back right";
  return raised;
}

// Small and large oneways from `threads` threads at once (each sends a
// quarter of the flood when there are several), then destroy(): every
// call returns, and every oneway arrives.
Failures oneway_floods(const Strategies &s, int threads) {
  Echo_ORB_Server server(1);
  if (!server.opened())
    return "the server did not open";
  Sink sink(server.adapter());
  CORBA::ORB_var orb = client_orb(strategy_options(s));
  Demo::Echo_var target = reference(orb.in(), server.port(), "sink");
  std::atomic<int> sent{0};
  std::atomic<int> raised{0};
  zot_test::Meeting start(threads);
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t)
    senders.emplace_back([&] {
      start.arrive();
      try {
        const int share = threads == 1 ? 1 : 4;
        sent += send_flood(target.in(), Flood::pings, share);
        sent += send_flood(target.in(), Flood::notes, share);
      } catch (const CORBA::Exception &) {
        ++raised;
      }
    });
  for (std::thread &t : senders)
    t.join();
  target = Demo::Echo::_nil();
  orb->destroy();
  const bool all = sink.reached(sent.load());
  server.destroy_and_join();
  Failures failed;
  if (raised.load() != 0)
    failed += std::to_string(raised.load()) + " floods raised; ";
  if (!all || sink.arrived() != sent.load())
    failed += std::to_string(sink.arrived()) + " of " +
              std::to_string(sent.load()) + " oneways arrived";
  return failed;
}

class Flushing_With_Waiting : public ::testing::TestWithParam<Strategies> {};

// Each case runs in a child, whose alarm turns a hang into a failure.
TEST_P(Flushing_With_Waiting, LargeRequestsAllReturn) {
  EXPECT_EQ("", qel_test::failures_in_child(
                    [&] { return large_requests(GetParam()); }));
}

TEST_P(Flushing_With_Waiting, OnewayFloodsArrive) {
  EXPECT_EQ("", qel_test::failures_in_child(
                    [&] { return oneway_floods(GetParam(), 1); }));
}

// A flushing thread whose message another thread's flush sent must not
// wait on for an event that never comes.
TEST_P(Flushing_With_Waiting, OnewayFloodsFromSeveralThreadsArrive) {
  EXPECT_EQ("", qel_test::failures_in_child(
                    [&] { return oneway_floods(GetParam(), 8); }));
}

INSTANTIATE_TEST_SUITE_P(
    Strategies, Flushing_With_Waiting,
    ::testing::Values(
        Strategies{"leader_follower", "MT"},
        Strategies{"leader_follower", "ST"},
        Strategies{"leader_follower", "RW"},
        Strategies{"leader_follower", "MT_NOUPCALL"},
        Strategies{"reactive", "MT"}, Strategies{"reactive", "ST"},
        Strategies{"reactive", "RW"}, Strategies{"reactive", "MT_NOUPCALL"},
        Strategies{"blocking", "MT"}, Strategies{"blocking", "ST"},
        Strategies{"blocking", "RW"}, Strategies{"blocking", "MT_NOUPCALL"}),
    [](const ::testing::TestParamInfo<Strategies> &info) {
      return std::string(info.param.flushing) + "_" + info.param.wait;
    });

// ---------------------------------------------------------------------
// Several threads under "none" while the connection is being made

// The oneways that fill the backlog bound (a note with its header is a
// little more than note_size): the next one waits for the connection.
constexpr int notes_to_bound =
    static_cast<int>(ZOT_Transport::default_output_backlog_bound / note_size);
// Each thread's oneways before its twoway: more than the bound holds.
constexpr int notes_each = 40;

struct Connecting_Case {
  const char *name;
  const char *strategies; // the client strategy factory's options
  const char *resources;  // the resource factory's; null: the defaults
  int threads;
};

void PrintTo(const Connecting_Case &c, std::ostream *out) {
  *out << c.name;
}

// The inodes of this process's sockets.
std::set<unsigned long> own_sockets() {
  std::set<unsigned long> inodes;
  for (int fd : qel_test::open_handles()) {
    char link[64] = {};
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    unsigned long inode = 0;
    if (::readlink(path.c_str(), link, sizeof link - 1) > 0 &&
        std::sscanf(link, "socket:[%lu]", &inode) == 1)
      inodes.insert(inode);
  }
  return inodes;
}

// This process's TCP sockets that are connecting (SYN_SENT) or connected
// to 127.0.0.1:`port` (other processes of the host may be connecting to
// the same port). Those connecting have no peer name yet
// (support/Open_Connections.h counts connected ones).
struct Sockets {
  size_t connecting = 0;
  size_t connected = 0;
};

Sockets sockets_to(uint16_t port) {
  Sockets found;
  const std::set<unsigned long> own = own_sockets();
  for (const auto &[inode, state] : zot_test::tcp_sockets_to(port)) {
    if (own.count(inode) == 0)
      continue;
    if (state == zot_test::tcp_established)
      ++found.connected;
    else if (state == zot_test::tcp_syn_sent)
      ++found.connecting;
  }
  return found;
}

// What the client held while no connect could complete, the most seen
// after any oneway returned.
struct Peaks {
  std::atomic<size_t> heap{0};
  std::atomic<size_t> connections{0};
  // `gate`: the server's port, to which `before` were connected before the
  // client's first call (the gate's own). Once a connect of the client has
  // completed, callers may open others as the connections allow. The
  // table is not read at one instant: a connection that completed while
  // it was read may show as connecting beside those opened after it, so a
  // second reading, which shows it connected, discards the first.
  void sample(size_t heap_base, uint16_t gate, const Sockets &before) {
    const size_t now = heap_in_use();
    const Sockets seen = sockets_to(gate);
    if (seen.connected > before.connected ||
        sockets_to(gate).connected > before.connected)
      return;
    raise(heap, now > heap_base ? now - heap_base : 0);
    raise(connections, seen.connecting);
  }

private:
  static void raise(std::atomic<size_t> &peak, size_t value) {
    size_t seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) {
    }
  }
};

// The server's listen backlog is full, so the client's connect does not
// complete; its threads each send their oneways of 64 KiB and then a
// twoway to the same server (docs/orb.md's way to have them all out). The
// oneways go into the queue of the one connection being made, whatever
// the connection limit or the multiplexing, until it holds the backlog
// bound; then the threads wait for that connection, as a single thread
// does, instead of opening others. Once the server takes the connection
// every call returns and every oneway arrives. RW's connections carry a
// call each: one at a time while it is being made, and with no limit a
// oneway sent once it is open may take another connection than its
// thread's twoway (docs/orb.md), so RW keeps to one connection here.
Failures connecting_floods(const Connecting_Case &c) {
  Echo_ORB_Server server(1);
  if (!server.opened())
    return "the server did not open";
  Sink sink(server.adapter());
  zot_test::GIOP_Relay gate(static_cast<uint16_t>(server.port()),
                            zot_test::GIOP_Relay::Start::gated);
  if (gate.port() == 0)
    return "the gate did not open";
  std::vector<std::string> options = client_strategies(c.strategies);
  if (c.resources != nullptr)
    options.insert(options.end(), {"-ORBSvcConfDirective",
                                   std::string("static Resource_Factory \"") +
                                       c.resources + "\""});
  CORBA::ORB_var orb = client_orb(options);
  Demo::Echo_var target = reference(orb.in(), gate.port(), "sink");
  Demo::Echo_var echo = reference(orb.in(), gate.port(), "echo");
  const std::string text(note_size, 'n');
  std::atomic<int> returned{0};
  std::mutex raised_lock;
  Failures failed;
  Peaks peaks;
  const size_t heap_base = heap_in_use();
  const Sockets before = sockets_to(gate.port());
  zot_test::Meeting start(c.threads);
  std::vector<std::thread> senders;
  for (int t = 0; t < c.threads; ++t)
    senders.emplace_back([&, t] {
      start.arrive();
      const std::string mine = "thread " + std::to_string(t);
      try {
        for (int i = 0; i < notes_each; ++i) {
          note(target.in(), text.c_str());
          ++returned;
          peaks.sample(heap_base, gate.port(), before);
        }
        CORBA::String_var back = echo->echo_string(mine.c_str());
        if (mine != back.in()) {
          std::lock_guard<std::mutex> hold(raised_lock);
          failed += mine + " got \"" + back.in() + "\"; ";
        }
      } catch (const CORBA::Exception &e) {
        std::lock_guard<std::mutex> hold(raised_lock);
        failed += mine + " raised " + e._name() + "; ";
      }
    });
  // The queue holds the bound: the connect has had time enough to be seen
  // not to complete. The kernel sends its SYN again a second after the
  // first one.
  const bool bound_reached =
      eventually([&] { return returned.load() >= notes_to_bound; },
                 std::chrono::seconds(30));
  gate.open_gate();
  for (std::thread &t : senders)
    t.join();
  const int sent = returned.load();
  const bool all = sink.reached(sent);
  std::printf("%s: %d oneways returned, %d arrived; at most %zu KiB held "
              "and %zu connections opened while the connect was pending\n",
              c.name, sent, sink.arrived(), peaks.heap.load() / 1024,
              peaks.connections.load());
  std::fflush(stdout);
  target = Demo::Echo::_nil();
  echo = Demo::Echo::_nil();
  orb->destroy();
  server.destroy_and_join();
  if (!bound_reached)
    failed += "the queue never reached the bound; ";
  if (!all || sink.arrived() != sent)
    failed += std::to_string(sink.arrived()) + " of " + std::to_string(sent) +
              " oneways arrived; ";
  if (peaks.connections.load() > 1)
    failed += std::to_string(peaks.connections.load()) +
              " connections opened while the connect was pending; ";
  // The bound and a message per thread in the queue, and the client's
  // own stream buffers beside it.
  const size_t most = ZOT_Transport::default_output_backlog_bound +
                      static_cast<size_t>(c.threads) * 2 * note_size +
                      (size_t{1} << 20);
  if (peaks.heap.load() > most)
    failed += "the client held " + std::to_string(peaks.heap.load() / 1024) +
              " KiB while the connect was pending; ";
  return failed;
}

class Oneways_While_Connecting
    : public ::testing::TestWithParam<Connecting_Case> {};

TEST_P(Oneways_While_Connecting, WaitForTheOneConnection) {
  EXPECT_EQ("", qel_test::failures_in_child(
                    [&] { return connecting_floods(GetParam()); }));
}

INSTANTIATE_TEST_SUITE_P(
    Threads, Oneways_While_Connecting,
    ::testing::Values(
        Connecting_Case{"Two", "-ORBDefaultSyncScope none", nullptr, 2},
        Connecting_Case{"Eight", "-ORBDefaultSyncScope none", nullptr, 8},
        Connecting_Case{"EightOnOne", "-ORBDefaultSyncScope none",
                        "-ORBMuxedConnectionMax 1", 8},
        Connecting_Case{"EightRWOnOne",
                        "-ORBDefaultSyncScope none -ORBWaitStrategy RW",
                        "-ORBMuxedConnectionMax 1", 8}),
    [](const ::testing::TestParamInfo<Connecting_Case> &info) {
      return std::string(info.param.name);
    });

} // namespace oneway_flush_test
