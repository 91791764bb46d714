// A connection served by a thread of its own: the thread reads with
// blocking reads, looks at the ORB's shut-down once per time-out and
// leaves after it, or leaves when the peer closes; either way the task's
// end closes the connection once.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <functional>
#include <string>

#include "qel/Dynamic_Service_T.h"
#include "qel/OS_NS_sys_time.h"
#include "support/Arg_Vector.h"
#include "support/GIOP_Stream.h"
#include "support/Log_Capture.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Socket_Connection_Handler.h"
#include "support/Socket_Pair.h"
#include "zot/Debug.h"
#include "zot/Default_Server_Strategy_Factory.h"
#include "zot/ORB_Core_Auto_Ptr.h"
#include "zot/Thread_Per_Connection_Handler.h"

namespace {

using qel_test::Socket_Connection_Handler;

// A running core whose connection threads read with this time-out.
ZOT_ORB_Core *core_with_timeout(const char *id, const char *msec) {
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
      new QEL_Service_Gestalt(16, true, true));
  gestalt->process_directive(qel_svc_desc_ZOT_Default_Server_Strategy_Factory,
                             true);
  ZOT_Server_Strategy_Factory *const factory =
      QEL_Dynamic_Service<ZOT_Server_Strategy_Factory>::instance(
          gestalt.get(), "Server_Strategy_Factory");
  qel_test::Arg_Vector args({"-ORBThreadPerConnectionTimeout", msec});
  EXPECT_EQ(0, factory->init(args.argc(), args.argv()));
  return zot_test::make_core(id, gestalt);
}

class Thread_Per_Connection : public ::testing::Test {
protected:
  Thread_Per_Connection() : core_(core_with_timeout("tpc", "50")) {
    handler_ = new Socket_Connection_Handler(sp_[0], core_.get(), parts_);
    handler_->transport()->opened_as(ZOT_SERVER_ROLE);
    // As accepted connections are: the thread must make its reads block.
    ::fcntl(sp_[0], F_SETFL, ::fcntl(sp_[0], F_GETFL) | O_NONBLOCK);
    handler_->socket_transport().messaging().on_dispatch =
        [this](const qel_test::Dispatched &) {
          blocking_.set_value((::fcntl(sp_[0], F_GETFL) & O_NONBLOCK) == 0);
        };
  }
  ~Thread_Per_Connection() override { held_ = nullptr; }

  void start() {
    held_ = handler_;
    auto *task = new ZOT_Thread_Per_Connection_Handler(handler_, core_.get());
    ASSERT_EQ(0, task->open(nullptr));
    ASSERT_EQ(0, task->activate(THR_NEW_LWP | THR_JOINABLE));
  }
  // Serves one request: its reads block.
  void serve_one() {
    const qel_test::Bytes request =
        qel_test::Giop_Writer{}.with_id(qel_test::giop_request, 7);
    ASSERT_EQ(static_cast<ssize_t>(request.size()),
              ::write(sp_[1], request.data(), request.size()));
    auto seen = blocking_.get_future();
    ASSERT_EQ(std::future_status::ready,
              seen.wait_for(std::chrono::seconds(30)));
    EXPECT_TRUE(seen.get());
  }
  // Waits for the task's thread (the time-out only detects a hang).
  void wait_for_thread() {
    const QEL_Time_Value deadline = QEL_OS::gettimeofday() + QEL_Time_Value(30);
    ASSERT_EQ(0, core_->thr_mgr()->wait(&deadline));
  }

  qel_test::Socket_Pair sp_;
  ZOT_ORB_Core_Auto_Ptr core_;
  ZOT_Transport::Parts parts_;
  Socket_Connection_Handler *handler_;
  QEL_Event_Handler_var held_;
  std::promise<bool> blocking_;
};

// The ORB shuts down while the thread waits for input: its next time-out
// lets it see that and leave; the task's end closes the connection.
TEST_F(Thread_Per_Connection, LeavesAfterTheShutdown) {
  start();
  serve_one();
  // Nothing to read: the thread waits out its time-outs.
  EXPECT_EQ(1u, core_->thr_mgr()->count_threads());
  core_->shutdown(false);
  wait_for_thread();
  EXPECT_EQ(1, handler_->closings.load());
  EXPECT_TRUE(handler_->is_closed());
  EXPECT_EQ(1u, handler_->socket_transport().messaging().dispatched().size());
}

// The peer closes: the read fails and the thread leaves at once.
TEST_F(Thread_Per_Connection, LeavesWhenThePeerCloses) {
  start();
  serve_one();
  sp_.close(1);
  wait_for_thread();
  EXPECT_EQ(1, handler_->closings.load());
  EXPECT_FALSE(core_->has_shutdown());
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

// Runs svc_i on this thread, logging at level 1.
int logged_svc_i(ZOT_Connection_Handler &handler, Loop_Log &log) {
  const unsigned int level = ZOT_debug_level;
  ZOT_debug_level = 1;
  int result;
  {
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &log);
    result = handler.svc_i();
  }
  ZOT_debug_level = level;
  return result;
}

// Each pass of the loop says its time-out in milliseconds; a failed read
// ends the loop with -1.
TEST(Thread_Per_Connection_Loop, LogsTheTimeoutInMilliseconds) {
  ZOT_ORB_Core_Auto_Ptr core(core_with_timeout("tpc_log", "1500"));
  qel_test::Socket_Pair sp;
  auto *handler =
      new Socket_Connection_Handler(sp[0], core.get(), ZOT_Transport::Parts());
  QEL_Event_Handler_var held(handler);
  const qel_test::Bytes request =
      qel_test::Giop_Writer{}.with_id(qel_test::giop_request, 7);
  ASSERT_EQ(static_cast<ssize_t>(request.size()),
            ::write(sp[1], request.data(), request.size()));
  sp.close(1); // the second read fails: one pass, then the end
  Loop_Log log;
  EXPECT_EQ(-1, logged_svc_i(*handler, log));
  EXPECT_TRUE(log.saw("loop <1500> shutdown = 0"));
  EXPECT_FALSE(log.saw("svc_i - end"));
}

// A read that times out only looks at the shut-down again: the loop goes
// on, and ends with 0 once the ORB has shut down.
TEST(Thread_Per_Connection_Loop, ATimedOutReadIsNoFailure) {
  ZOT_ORB_Core_Auto_Ptr core(core_with_timeout("tpc_timeout", "10"));
  qel_test::Socket_Pair sp;
  auto *handler =
      new Socket_Connection_Handler(sp[0], core.get(), ZOT_Transport::Parts());
  QEL_Event_Handler_var held(handler);
  Loop_Log log;
  int passes = 0;
  log.on_record = [&](const std::string &text) {
    if (text.find("loop <10>") != std::string::npos && ++passes == 2)
      core->shutdown(false);
  };
  EXPECT_EQ(0, logged_svc_i(*handler, log));
  EXPECT_EQ(2, passes);
  EXPECT_TRUE(log.saw("svc_i - end"));
  EXPECT_FALSE(handler->is_closed());
}

} // namespace
