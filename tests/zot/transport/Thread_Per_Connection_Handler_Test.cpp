// A connection served by a thread of its own: the thread reads with
// blocking reads and the time-out the ORB was started with, looks at the
// ORB's shut-down after every read and leaves after it, or leaves when the
// peer closes; either way the task's end closes the connection once.
//
// Starting an ORB changes process-wide state: each case runs in a child
// process whose ORB core is started with "-ORBThreadPerConnectionTimeout"
// given to its server strategy factory.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <future>
#include <string>

#include "qel/Dynamic_Service_T.h"
#include "qel/OS_NS_sys_time.h"
#include "qel/Service_Config.h"
#include "support/Arg_Vector.h"
#include "support/Broker_CDR.h"
#include "support/Child_Process.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Recording_Reactor_Impl.h"
#include "support/GIOP_Stream.h"
#include "support/Log_Capture.h"
#include "support/Socket_Connection_Handler.h"
#include "support/Socket_Pair.h"
#include "zot/types/Debug.h"
#include "zot/url/CORBALOC_Parser.h"
#include "zot/orb/Default_Client_Strategy_Factory.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/orb/Default_Server_Strategy_Factory.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/orb/ORB_Core.h"
#include "zot/transport/Thread_Per_Connection_Handler.h"

namespace {

using qel_test::Socket_Connection_Handler;

// Runs body(core) in a child with a core started from its options, whose
// server strategy factory gives connection threads `msec`; the child's
// assertions fail the test.
void with_orb(const char *msec, std::function<void(ZOT_ORB_Core &)> body) {
  EXPECT_EQ(
      0, qel_test::run_in_child([&] {
        qel_test::Recording_Reactor_Impl impl;
        QEL_Reactor reactor(&impl, false);
        zot_test::next_lane_reactor() = &reactor;
        QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
            new QEL_Service_Gestalt(16, true, true));
        for (QEL_Static_Svc_Descriptor *d :
             {&qel_svc_desc_ZOT_Default_Resource_Factory,
              &qel_svc_desc_ZOT_Default_Server_Strategy_Factory,
              &qel_svc_desc_ZOT_Default_Client_Strategy_Factory,
              &qel_svc_desc_ZOT_CORBALOC_Parser})
          gestalt->process_directive(*d, true);
        qel_test::Arg_Vector options({"-ORBThreadPerConnectionTimeout", msec});
        QEL_Dynamic_Service<ZOT_Server_Strategy_Factory>::instance(
            gestalt.get(), "Server_Strategy_Factory")
            ->init(options.argc(), options.argv());
        QEL_Service_Config_Guard only_ours(gestalt.get());
        ZOT_ORB_Core_Auto_Ptr core(zot_test::make_core("tpc", gestalt));
        int argc = 0;
        char *argv[] = {nullptr};
        EXPECT_EQ(0, core->init(argc, argv));
        body(*core);
        core->shutdown(true);
        return ::testing::Test::HasFailure() ? 1 : 0;
      }));
}

void write_request(int handle) {
  const qel_test::Bytes request =
      qel_test::Giop_Writer{}.with_id(qel_test::giop_request, 7);
  ASSERT_EQ(static_cast<ssize_t>(request.size()),
            ::write(handle, request.data(), request.size()));
}

// An accepted connection served by its own thread, which has served one
// request (with blocking reads) when serve() returns.
class Served_Connection {
public:
  explicit Served_Connection(ZOT_ORB_Core &core) : core_(core) {
    handler_ = new Socket_Connection_Handler(sp_[0], &core, parts_);
    held_ = handler_;
    handler_->transport()->opened_as(ZOT_SERVER_ROLE);
    // As accepted connections are: the thread must make its reads block.
    ::fcntl(sp_[0], F_SETFL, ::fcntl(sp_[0], F_GETFL) | O_NONBLOCK);
    handler_->socket_transport().messaging().on_dispatch =
        [this](const qel_test::Dispatched &) {
          blocking_.set_value((::fcntl(sp_[0], F_GETFL) & O_NONBLOCK) == 0);
        };
  }

  void serve() {
    auto *task = new ZOT_Thread_Per_Connection_Handler(handler_, &core_);
    ASSERT_EQ(0, task->open(nullptr));
    ASSERT_EQ(0, task->activate(THR_NEW_LWP | THR_JOINABLE));
    write_request(sp_[1]);
    auto seen = blocking_.get_future();
    ASSERT_EQ(std::future_status::ready,
              seen.wait_for(std::chrono::seconds(30)));
    EXPECT_TRUE(seen.get());
  }
  // Waits for the thread (the time-out only detects a hang).
  void wait_for_thread() {
    const QEL_Time_Value deadline = QEL_OS::gettimeofday() + QEL_Time_Value(30);
    ASSERT_EQ(0, core_.thr_mgr()->wait(&deadline));
  }

  ZOT_ORB_Core &core_;
  qel_test::Socket_Pair sp_;
  ZOT_Transport::Parts parts_;
  Socket_Connection_Handler *handler_;
  QEL_Event_Handler_var held_;
  std::promise<bool> blocking_;
};

// The ORB shuts down while the thread waits for input: its next time-out
// lets it see that and leave; the task's end closes the connection.
TEST(Thread_Per_Connection, LeavesAfterTheShutdown) {
  with_orb("50", [](ZOT_ORB_Core &core) {
    Served_Connection c(core);
    c.serve();
    // Nothing to read: the thread waits out its time-outs.
    EXPECT_EQ(1u, core.thr_mgr()->count_threads());
    core.shutdown(false);
    c.wait_for_thread();
    EXPECT_EQ(1, c.handler_->closings.load());
    EXPECT_TRUE(c.handler_->is_closed());
  });
}

// The peer closes: the read fails and the thread leaves at once.
TEST(Thread_Per_Connection, LeavesWhenThePeerCloses) {
  with_orb("INFINITE", [](ZOT_ORB_Core &core) {
    Served_Connection c(core);
    c.serve();
    c.sp_.close(1);
    c.wait_for_thread();
    EXPECT_EQ(1, c.handler_->closings.load());
    EXPECT_FALSE(core.has_shutdown());
  });
}

// What svc_i logs at level 1, with a hook on each record.
class Loop_Log : public qel_test::Log_Capture {
public:
  void log(QEL_Log_Record &record) override {
    Log_Capture::log(record);
    if (on_record)
      on_record(texts.back());
  }
  bool saw(const char *text) const {
    for (const std::string &t : texts)
      if (t.find(text) != std::string::npos)
        return true;
    return false;
  }
  std::function<void(const std::string &)> on_record;
};

// A connection whose loop runs on the test's thread, logging at level 1.
struct Logged_Loop {
  explicit Logged_Loop(ZOT_ORB_Core &core)
      : handler(new Socket_Connection_Handler(sp[0], &core,
                                              ZOT_Transport::Parts())),
        held(handler) {}
  int svc_i() {
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &log);
    qel_test::Debug_Level level(1);
    return handler->svc_i();
  }

  qel_test::Socket_Pair sp;
  Socket_Connection_Handler *handler;
  QEL_Event_Handler_var held;
  Loop_Log log;
};

// Each pass of the loop says its time-out in milliseconds; a failed read
// ends the loop with -1.
TEST(Thread_Per_Connection_Loop, LogsTheTimeoutInMilliseconds) {
  with_orb("1500", [](ZOT_ORB_Core &core) {
    Logged_Loop loop(core);
    write_request(loop.sp[1]);
    loop.sp.close(1); // the second read fails: one pass, then the end
    EXPECT_EQ(-1, loop.svc_i());
    EXPECT_TRUE(loop.log.saw("loop <1500> shutdown = 0"));
    EXPECT_FALSE(loop.log.saw("svc_i - end"));
  });
}

// A read that times out only looks at the shut-down again: the loop goes
// on, and ends with 0 once the ORB has shut down.
TEST(Thread_Per_Connection_Loop, ATimedOutReadIsNoFailure) {
  with_orb("10", [](ZOT_ORB_Core &core) {
    Logged_Loop loop(core);
    int passes = 0;
    loop.log.on_record = [&](const std::string &text) {
      if (text.find("loop <10>") != std::string::npos && ++passes == 2)
        core.shutdown(false);
    };
    EXPECT_EQ(0, loop.svc_i());
    EXPECT_EQ(2, passes);
    EXPECT_TRUE(loop.log.saw("svc_i - end"));
    EXPECT_FALSE(loop.handler->is_closed());
  });
}

} // namespace
