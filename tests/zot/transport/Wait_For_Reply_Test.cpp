// A twoway call whose wait ended with its time-out on a muxed connection:
// unbinding its reply dispatcher tells whether the reply may still come.
// When the dispatcher is gone from the table, a reading thread took it to
// dispatch a reply, or a closing connection took it to say so; its event
// decides: a reply -> success, a closed connection -> the lost-connection
// path (CORBA::COMM_FAILURE without a retry state), neither yet -> the
// call's time-out, CORBA::TIMEOUT 0x5A4F05BE. Each row sets up the table
// and the event as the race leaves them and then waits with no time left,
// which ends the wait with ETIME at once: no racing thread, no timing.
// The connection is real (to a scripted server that never answers, serving
// from a std::thread of its own), the client's multiplexing strategy
// "MUXED".

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

#include "support/GIOP_Script_Server.h"
#include "zot/invocation/Bind_Dispatcher_Guard.h"
#include "zot/cdr/InputCDR.h"
#include "zot/transport/LF_Event.h"
#include "zot/transport/Leader_Follower.h"
#include "zot/transport/Muxed_TMS.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/Object.h"
#include "zot/requests/Operation_Details.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/invocation/Profile_Transport_Resolver.h"
#include "zot/invocation/Synch_Invocation.h"
#include "zot/invocation/Synch_Reply_Dispatcher.h"
#include "zot/types/SystemException.h"
#include "zot/transport/Transport.h"
#include "zot/transport/Transport_Mux_Strategy.h"

namespace {

using zot_test::GIOP_Script_Server;
using zot_test::Script_Reply;

// The step under test, open to the test.
class Waiting_Invocation : public ZOT::Synch_Twoway_Invocation {
public:
  using Synch_Twoway_Invocation::Synch_Twoway_Invocation;
  using Synch_Twoway_Invocation::wait_for_reply;
};

// The processor time the calling thread has used.
double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Drops a reply dispatcher reference.
struct Release {
  void operator()(ZOT_Synch_Reply_Dispatcher *rd) const {
    ZOT_Reply_Dispatcher::intrusive_remove_ref(rd);
  }
};

// What happened to the bound dispatcher before the waiter unbinds.
struct Setting {
  ZOT_Transport_Mux_Strategy &tms;
  CORBA::ULong request_id;
  ZOT_Synch_Reply_Dispatcher &rd;
  ZOT_Leader_Follower &lf;
};

// A reading thread dispatched the reply.
void reply_dispatched(Setting &s) {
  ZOT_InputCDR body(static_cast<size_t>(0));
  ZOT_Pluggable_Reply_Params params(s.tms.transport());
  params.request_id_ = s.request_id;
  params.input_cdr_ = &body;
  ASSERT_EQ(s.tms.dispatch_reply(params), 1);
}

// The connection closed: the table emptied, every dispatcher told.
void connection_closed(Setting &s) {
  s.tms.connection_closed();
}

// The table emptied by a closing (or dispatching) thread that has not
// told this dispatcher yet, and never does.
void taken_untold(Setting &s) {
  ASSERT_EQ(s.tms.unbind_dispatcher(s.request_id), 0);
}

// The waiter's time-out ended its wait as a follower (which marks the
// event timed out), and then a reading thread dispatched the reply.
void timed_out_then_dispatched(Setting &s) {
  {
    QEL_Guard<QEL_Thread_Mutex> guard(s.lf.lock());
    s.rd.set_state(ZOT_LF_Event::LFS_TIMEOUT);
  }
  reply_dispatched(s);
}

// Still bound: the reply has not come.
void nothing(Setting &) {}

struct Row {
  const char *name;
  std::function<void(Setting &)> before;
  const char *exception; // repository id; null: success
  CORBA::ULong minor;
  bool connection_kept;
};

const char *const timeout_id = "IDL:omg.org/CORBA/TIMEOUT:1.0";
const char *const comm_failure_id = "IDL:omg.org/CORBA/COMM_FAILURE:1.0";

const Row rows[] = {
    {"still bound", nothing, timeout_id, 0x5A4F05BE, true},
    {"reply dispatched", reply_dispatched, nullptr, 0, true},
    // The lost-connection path: 0x5A4F0300 or-ed with EPIPE's code (4).
    {"connection closed", connection_closed, comm_failure_id, 0x5A4F0304,
     false},
    // Given up after a generous second of sleeping on the event.
    {"taken, never told", taken_untold, timeout_id, 0x5A4F05BE, true},
};

// The waiter's own time-out is final for its event: the reply that a
// reading thread dispatched a moment later cannot show, and the event
// says "error". Taken for a lost connection, that would close a healthy
// connection other calls share and raise COMM_FAILURE for a call whose
// reply came: it is the call's time-out (TIMEOUT 0x5A4F05BE, connection
// kept).
const Row timed_out_rows[] = {
    {"timed out, then dispatched", timed_out_then_dispatched, timeout_id,
     0x5A4F05BE, true},
};

class Wait_For_Reply : public ::testing::Test {
protected:
  Wait_For_Reply()
      : server_([](const qel_test::giop::Message &) {
          Script_Reply r;
          r.action = Script_Reply::SILENT;
          return r;
        }) {
    std::vector<std::string> args = {
        "wait_for_reply", "-ORBGestalt", "LOCAL", "-ORBSvcConfDirective",
        "static Client_Strategy_Factory \"-ORBTransportMuxStrategy MUXED\""};
    std::vector<char *> argv;
    for (std::string &a : args)
      argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    orb_ = CORBA::ORB_init(argc, argv.data(), "wait_for_reply");
  }
  ~Wait_For_Reply() override {
    orb_->destroy();
    CORBA::release(orb_);
  }

  // The rows of `table`, each with a transport resolved anew.
  template <size_t N> void run(const Row (&table)[N]);

  GIOP_Script_Server server_;
  CORBA::ORB_ptr orb_;
};

template <size_t N> void Wait_For_Reply::run(const Row (&table)[N]) {
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    CORBA::Object_var obj =
        orb_->string_to_object(server_.corbaloc("1.2", "key").c_str());
    ZOT::Profile_Transport_Resolver resolver(obj.in(), obj->_stubobj());
    resolver.resolve(nullptr);
    ZOT_Transport *const transport = resolver.transport();
    ASSERT_NE(transport, nullptr);
    ASSERT_NE(dynamic_cast<ZOT_Muxed_TMS *>(transport->tms()), nullptr);
    ZOT_Transport_Mux_Strategy &tms = *transport->tms();
    ZOT_Operation_Details details("op", 2);
    Waiting_Invocation invocation(obj.in(), resolver, details);

    ZOT_ORB_Core &core = *orb_->orb_core();
    // The call's reference, as the invocation holds it.
    std::unique_ptr<ZOT_Synch_Reply_Dispatcher, Release> holder(
        new ZOT_Synch_Reply_Dispatcher(&core, details.reply_service_info()));
    ZOT_Synch_Reply_Dispatcher &rd = *holder;
    const CORBA::ULong id = tms.request_id();
    ZOT_Bind_Dispatcher_Guard bound(id, &rd, &tms);
    ASSERT_EQ(bound.status(), 0);
    Setting setting{tms, id, rd, *core.leader_follower()};
    row.before(setting);

    QEL_Time_Value no_time_left = QEL_Time_Value::zero;
    std::string raised;
    CORBA::ULong minor = 0;
    CORBA::CompletionStatus completed = CORBA::COMPLETED_NO;
    ZOT::Invocation_Status status = ZOT::ZOT_INVOKE_FAILURE;
    const double cpu_before = thread_cpu_seconds();
    try {
      status = invocation.wait_for_reply(&no_time_left, rd, bound);
    } catch (const CORBA::SystemException &ex) {
      raised = ex._rep_id();
      minor = ex.minor();
      completed = ex.completed();
    }
    // Waiting for an event that is never told sleeps: it does not spin.
    EXPECT_LT(thread_cpu_seconds() - cpu_before, 0.5);
    if (row.exception == nullptr) {
      EXPECT_EQ(raised, "");
      EXPECT_EQ(status, ZOT::ZOT_INVOKE_SUCCESS);
    } else {
      EXPECT_EQ(raised, row.exception);
      EXPECT_EQ(minor, row.minor);
      EXPECT_EQ(completed, CORBA::COMPLETED_MAYBE);
    }
    EXPECT_EQ(transport->is_connected(), row.connection_kept);
  }
}

TEST_F(Wait_For_Reply, AfterAFailedUnbindTheDispatchersEventDecides) {
  run(rows);
}

TEST_F(Wait_For_Reply, TheWaitersOwnTimeOutIsTheCallsTimeOut) {
  run(timed_out_rows);
}

} // namespace
