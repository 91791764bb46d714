// Servers whose servants relay each call to the next server of a ring
// (support/Relay_Ring.h): while a thread waits for the reply to its
// servant's call it serves what arrives, its own chain's requests and
// unrelated ones, each upcall stacked on the last. The servers run on
// threads with small stacks so that a stack would run out within a few
// dozen nested upcalls: no server may crash, and every call either returns
// its result or raises TRANSIENT (the client may retry). Chains that fit
// still complete. Each load runs in a child process (a server that crashes
// takes only the child with it) and prints its figures: the deepest
// nesting a server thread reached and the stack one nested upcall takes.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include <sys/resource.h>

#include "support/Child_Process.h"
#include "support/Empty_Proc.h"
#include "support/Relay_Ring.h"
#include "support/Sanitizers.h"

namespace {

using zot_test::Ring_Load;
using zot_test::Ring_Outcome;

constexpr size_t kib = 1024;
// Sanitized frames are several times larger, and ThreadSanitizer's thread
// data takes some 400 KiB at the top of a thread's stack.
constexpr size_t scale = QEL_TEST_ASAN || QEL_TEST_TSAN ? 4 : 1;

struct Child_Outcome {
  int status; // the child's: 128 + signal when one ended it
  Ring_Outcome ring;
};

// Runs `load` in a child, after `prepare()` (false: the child ends with 77,
// nothing measured).
template <class Prepare>
Child_Outcome run_in_child(const Ring_Load &load, Prepare prepare) {
  qel_test::Channel channel;
  Child_Outcome out;
  out.status = qel_test::run_in_child([&] {
    channel.close_read();
    if (!prepare())
      return 77;
    const Ring_Outcome ring = zot_test::run_ring_load(load);
    for (long value : {long(ring.returned), long(ring.transient),
                       long(ring.other), long(ring.after), long(ring.deepest),
                       ring.bytes_per_level, long(ring.again_returned)})
      channel.put(static_cast<int>(value));
    return 0;
  });
  channel.close_write();
  out.ring.returned = channel.get();
  out.ring.transient = channel.get();
  out.ring.other = channel.get();
  out.ring.after = channel.get();
  out.ring.deepest = channel.get();
  out.ring.bytes_per_level = channel.get();
  out.ring.again_returned = channel.get();
  std::printf("[ figures  ] %s: status %d; %d returned, %d TRANSIENT, %d "
              "other; deepest nesting %d, %ld octets of stack per nested "
              "upcall\n",
              load.name, out.status, out.ring.returned, out.ring.transient,
              out.ring.other, out.ring.deepest, out.ring.bytes_per_level);
  std::fflush(stdout); // before the next child copies the buffer
  return out;
}

Child_Outcome run_in_child(const Ring_Load &load) {
  return run_in_child(load, [] { return true; });
}

// No server crashed, every call returned its result or raised TRANSIENT,
// and the servers serve on.
void expect_served_or_refused(const Ring_Load &load, const Child_Outcome &out) {
  EXPECT_EQ(0, out.status) << load.name;
  if (out.status != 0)
    return; // nothing was measured
  EXPECT_EQ(0, out.ring.other) << load.name;
  EXPECT_EQ(load.clients * load.calls, out.ring.returned + out.ring.transient)
      << load.name;
  EXPECT_EQ(1, out.ring.after) << load.name;
}

// More than the servers' stacks hold: no server crashes, every call
// returns its result or raises TRANSIENT, and the servers serve on.
TEST(Nested_Upcalls, DeepNestingEndsInTransientNotACrash) {
  const size_t small = 256 * kib * scale;
  const Ring_Load loads[] = {
      {"one chain of depth 400, A <-> B", 2, 1, small, 1, 1, 400, "1.2"},
      {"the same in GIOP 1.0", 2, 1, small, 1, 1, 400, "1.0"},
      {"the same in GIOP 1.1", 2, 1, small, 1, 1, 400, "1.1"},
      {"16 clients, chains of depth 40, A <-> B", 2, 1, small, 16, 2, 40,
       "1.2"},
      {"16 clients, depth 60, ring of 3, 4 threads each", 3, 4, small, 16, 2,
       60, "1.2"},
  };
  for (const Ring_Load &load : loads)
    expect_served_or_refused(load, run_in_child(load));
}

// A servant's own frames count against its thread's stack: one that puts a
// large buffer on the stack before its nested call may not leave the next
// arrival too little stack to be refused. Thread sizes around 1 MiB, where
// the stack left at the last admission falls anywhere within one upcall's.
TEST(Nested_Upcalls, ServantsWithLargeFramesEndInTransientNotACrash) {
  struct Case {
    size_t stack; // of each server's thread in run()
    size_t frame; // the servant's buffer
  };
  std::vector<Case> cases = {{8192 * kib, 256 * kib},
                             {8192 * kib, 200 * kib},
                             {8192 * kib, 100 * kib},
                             {1024 * kib, 64 * kib}};
  for (size_t stack = 1028 * kib; stack <= 1100 * kib; stack += 4 * kib)
    for (size_t frame : {56 * kib, 64 * kib})
      cases.push_back({stack, frame});
  for (const Case &c : cases) {
    const std::string name = std::to_string(c.stack / kib) + " KiB threads, " +
                             std::to_string(c.frame / kib) + " KiB frames";
    Ring_Load load = {name.c_str(), 2, 1, c.stack * scale, 1, 1, 400, "1.2"};
    load.servant_frame = c.frame;
    expect_served_or_refused(load, run_in_child(load));
  }
  // The main thread, on its stack of `ulimit -s`, and many chains at once.
  Ring_Load on_main = {"main thread and 8 MiB threads, 200 KiB frames",
                       2,
                       1,
                       8192 * kib * scale,
                       1,
                       1,
                       400,
                       "1.2"};
  on_main.servant_frame = 200 * kib;
  on_main.first_on_calling_thread = true;
  expect_served_or_refused(on_main, run_in_child(on_main));
  Ring_Load many = {"16 clients, depth 40, 1 MiB threads, 64 KiB frames",
                    2,
                    1,
                    1024 * kib * scale,
                    16,
                    2,
                    40,
                    "1.2"};
  many.servant_frame = 64 * kib;
  expect_served_or_refused(many, run_in_child(many));
}

// Without /proc the main thread's stack bounds cannot be read: its run()
// is bounded all the same, by its limit: 1 MiB, which a chain of depth 400
// between two servers would outgrow, and that of the test (8 MiB as a
// rule) under 64 such chains at once.
TEST(Nested_Upcalls, MainThreadWithoutProcEndsInTransientNotACrash) {
  if (!qel_test::can_hide_proc())
    GTEST_SKIP() << "this process may not make a mount namespace";
  struct Case {
    size_t limit; // of the main thread's stack; 0: the test's
    int clients;
  };
  // Sanitized, a thousand nested upcalls on 8 MiB take ThreadSanitizer
  // half a minute: there 16 chains outgrow a limit of 2 MiB instead.
  const Case many =
      QEL_TEST_ASAN || QEL_TEST_TSAN ? Case{2048 * kib, 16} : Case{0, 64};
  for (const Case &c : {Case{1024 * kib, 1}, many}) {
    const std::string name =
        "main thread of " +
        (c.limit == 0 ? std::string("the test's limit")
                      : std::to_string(c.limit / kib) + " KiB") +
        " without /proc, " + std::to_string(c.clients) + " chain" +
        (c.clients == 1 ? "" : "s") + " of depth 400";
    Ring_Load load = {name.c_str(), 2, 1,   8192 * kib * scale,
                      c.clients,    1, 400, "1.2"};
    load.first_on_calling_thread = true;
    const Child_Outcome out = run_in_child(load, [&c] {
      const rlimit limit = {c.limit, c.limit};
      return qel_test::hide_proc() &&
             (c.limit == 0 || ::setrlimit(RLIMIT_STACK, &limit) == 0);
    });
    expect_served_or_refused(load, out);
    EXPECT_GT(out.ring.transient, 0) << name;
  }
}

// Chains that fit complete, however their upcalls interleave: more threads
// or larger stacks give each chain room.
TEST(Nested_Upcalls, ChainsWithinTheBoundComplete) {
  const Ring_Load loads[] = {
      {"one chain of depth 20 on small stacks", 2, 1, 256 * kib * scale, 1, 3,
       20, "1.2"},
      {"8 clients, chains of depth 10, ring of 3", 3, 1, 2048 * kib * scale, 8,
       4, 10, "1.2"},
      {"8 clients, chains of depth 30, A <-> B, 4 threads each", 2, 4,
       2048 * kib * scale, 8, 2, 30, "1.0"},
  };
  for (const Ring_Load &load : loads) {
    const Child_Outcome out = run_in_child(load);
    EXPECT_EQ(0, out.status) << load.name;
    if (out.status != 0)
      continue;
    EXPECT_EQ(load.clients * load.calls, out.ring.returned) << load.name;
    EXPECT_EQ(1, out.ring.after) << load.name;
  }
}

// Clients that vanish in the middle of their chains leave their servers
// replies nobody reads: the servers serve the others on.
TEST(Nested_Upcalls, ClientsVanishingMidChain) {
  Ring_Load load = {"500 clients vanishing beside 4 calling, depth 5",
                    2,
                    1,
                    0,
                    4,
                    50,
                    5,
                    "1.2"};
  load.vanishing = 500;
  const Child_Outcome out = run_in_child(load);
  ASSERT_EQ(0, out.status);
  EXPECT_EQ(load.clients * load.calls, out.ring.returned);
  EXPECT_EQ(1, out.ring.after);
}

// TRANSIENT says the servant did not run: a client that sends the call
// again once the servers have unwound gets its result (a chain that fits
// the stacks on its own).
TEST(Nested_Upcalls, CallsRefusedSucceedWhenSentAgain) {
  Ring_Load load = {"16 clients, depth 20, A <-> B, sent again",
                    2,
                    1,
                    256 * kib * scale,
                    16,
                    2,
                    20,
                    "1.2"};
  load.again_after = true;
  const Child_Outcome out = run_in_child(load);
  ASSERT_EQ(0, out.status);
  EXPECT_EQ(out.ring.transient, out.ring.again_returned);
}

} // namespace
