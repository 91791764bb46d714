// The ORB core's costs beside what they wrap:
// - perform_work with a zero time-out over one ready handler, against the
//   same reactor's handle_events called directly;
// - create_object for a remote reference with 1 and 16 ORBs in the table
//   (none of them serving it), against making the plain object directly.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "qel/Event_Handler.h"
#include "qel/Pipe.h"
#include "qel/Reactor.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Ratio_Report.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/orb/ORB_Table.h"
#include "zot/invocation/Stub.h"

namespace {

// Times an ORB operation and the bare operation beneath it over identical fixtures, so that the
// difference between the two is the ORB's share. Ready_Loop ties one reactor, with a handle that
// stays readable, to a core; Bound_Orbs fills the process's ORB table and makes the stub that both
// object benchmarks wrap. Fixtures are built and torn down outside the timed loops, and main hands
// the pairs over for the ratios.
const double min_time = 0.2;

// Always ready: the byte is never read.
class Ready_Handler : public QEL_Event_Handler {
public:
  explicit Ready_Handler(int handle) : handle_(handle) {}
  int get_handle() const override { return handle_; }
  int handle_input(int) override { return 0; }

private:
  int handle_;
};

struct Ready_Loop {
  // The comma expression opens the pipe before its read handle is taken. This relies on pipe being
  // declared ahead of handler, since members are initialized in declaration order.
  Ready_Loop() : handler((pipe.open(), pipe.read_handle())) {
    // This one byte is left in the pipe, so the read handle stays readable and each pass finds
    // exactly one handler to dispatch.
    ssize_t written = ::write(pipe.write_handle(), "x", 1);
    (void)written;
    reactor.register_handler(&handler, QEL_Event_Handler::READ_MASK);
    // The reactor is offered only while this core and its lanes are set up; clearing the pointer
    // afterwards keeps a later core from picking up a reactor that dies with this fixture.
    zot_test::next_lane_reactor() = &reactor;
    core.reset(zot_test::make_core("bench"));
    zot_test::lanes_of(*core);
    zot_test::next_lane_reactor() = nullptr;
  }
  ~Ready_Loop() {
    // The core goes first, while the reactor it was given still exists. DONT_CALL then removes the
    // handler without a handle_close callback.
    core.reset();
    reactor.remove_handler(&handler, QEL_Event_Handler::ALL_EVENTS_MASK |
                                         QEL_Event_Handler::DONT_CALL);
  }

  QEL_Reactor reactor;
  QEL_Pipe pipe;
  Ready_Handler handler;
  ZOT_ORB_Core_Auto_Ptr core;
};

void BM_ZOT_ORB_Core_perform_work(benchmark::State &state) {
  Ready_Loop loop;
  for (auto _ : state) {
    // The time-out is passed by pointer, so each pass starts from a fresh zero rather than from
    // whatever the last call left there.
    QEL_Time_Value tv = QEL_Time_Value::zero;
    benchmark::DoNotOptimize(loop.core->run(&tv, 1));
  }
}
BENCHMARK(BM_ZOT_ORB_Core_perform_work)->MinTime(min_time);

void BM_reactor_handle_events(benchmark::State &state) {
  // The core is built here too although it is not called, so both loops run on a reactor set up
  // the same way.
  Ready_Loop loop;
  for (auto _ : state) {
    QEL_Time_Value tv = QEL_Time_Value::zero;
    benchmark::DoNotOptimize(loop.reactor.handle_events(&tv));
  }
}
BENCHMARK(BM_reactor_handle_events)->MinTime(min_time);

// `orbs` cores in the process's table, none serving the reference.
struct Bound_Orbs {
  explicit Bound_Orbs(int orbs) {
    for (int i = 0; i < orbs; ++i) {
      const std::string id = "orb" + std::to_string(i);
      cores.emplace_back(
          new ZOT_ORB_Core_Auto_Ptr(zot_test::make_core(id.c_str())));
      zot_test::lanes_of(*cores.back()->get()).endpoints.insert("iiop://" + id);
      ZOT::ORB_Table::instance()->bind(id.c_str(), cores.back()->get());
    }
    profiles.give_profile(new zot_test::Named_Profile("iiop://remote:1"));
    stub = cores.front()->get()->create_stub("IDL:T:1.0", profiles);
  }
  ~Bound_Orbs() {
    // Gives up the fixture's own reference to the stub before the cores, one of which created it,
    // are destroyed.
    stub->_decr_refcnt();
    for (auto &core : cores)
      (*core)->destroy();
  }

  std::vector<std::unique_ptr<ZOT_ORB_Core_Auto_Ptr>> cores;
  ZOT_MProfile profiles{1};
  ZOT_Stub *stub = nullptr;
};

void create_objects(benchmark::State &state, int orbs) {
  Bound_Orbs bound(orbs);
  ZOT_ORB_Core &core = *bound.cores.front()->get();
  for (auto _ : state) {
    bound.stub->_incr_refcnt(); // the object takes one over
    CORBA::Object_ptr const object = core.create_object(bound.stub);
    benchmark::DoNotOptimize(object);
    CORBA::release(object);
  }
}

void BM_ZOT_ORB_Core_create_object_1(benchmark::State &state) {
  create_objects(state, 1);
}
BENCHMARK(BM_ZOT_ORB_Core_create_object_1)->MinTime(min_time);

void BM_ZOT_ORB_Core_create_object_16(benchmark::State &state) {
  create_objects(state, 16);
}
BENCHMARK(BM_ZOT_ORB_Core_create_object_16)->MinTime(min_time);

void BM_plain_object(benchmark::State &state) {
  Bound_Orbs bound(1);
  for (auto _ : state) {
    bound.stub->_incr_refcnt();
    // Takes over one stub reference just as create_object does, so the release below balances the
    // increment and the stub outlives the loop.
    CORBA::Object_ptr const object = new CORBA::Object(bound.stub);
    benchmark::DoNotOptimize(object);
    CORBA::release(object);
  }
}
BENCHMARK(BM_plain_object)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_ZOT_ORB_Core_perform_work", "BM_reactor_handle_events"},
    {"BM_ZOT_ORB_Core_create_object_1", "BM_plain_object"},
    {"BM_ZOT_ORB_Core_create_object_16", "BM_plain_object"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "operation");
}
