/*
 * Checks what a new thread takes over from the thread that creates it: the current service context
 * and the logger's output stream. The thread functions write what they see through their void *
 * argument into a local of the test, so the test reads those locals only after the thread has been
 * joined.
 */
#include "qel/Thread_Adapter.h"

#include <cerrno>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "qel/Log_Msg.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Thread_Manager.h"
#include "support/Log_Capture.h"

namespace {

extern "C" void *return_nothing(void *) {
  return nullptr;
}

extern "C" void *note_current_gestalt(void *arg) {
  *static_cast<QEL_Service_Gestalt **>(arg) = QEL_Service_Config::current();
  return nullptr;
}

TEST(Thread_Adapter, ManagedThreadsStartInTheProcessWideContext) {
  QEL_Service_Gestalt *global = nullptr;
  // A std::thread bypasses the framework's own thread creation, so it reports the context a thread
  // has when none was handed to it.
  std::thread([&] { global = QEL_Service_Config::current(); }).join();
  ASSERT_NE(nullptr, global);

  QEL_Service_Gestalt private_context;
  QEL_Service_Gestalt *previous = QEL_Service_Config::current();
  QEL_Service_Config::current(&private_context);

  QEL_Thread_Manager manager;
  QEL_Service_Gestalt *managed = nullptr;
  QEL_Service_Gestalt *plain = nullptr;
  QEL_hthread_t handle;
  const int spawned = manager.spawn(note_current_gestalt, &managed);
  const int created = QEL_OS::thr_create(note_current_gestalt, &plain,
                                         THR_JOINABLE, nullptr, &handle);
  // Restored before the first ASSERT, because a failing ASSERT returns at once and would leave a
  // destroyed local as the current context.
  QEL_Service_Config::current(previous);

  ASSERT_NE(-1, spawned);
  ASSERT_EQ(0, created);
  EXPECT_EQ(0, manager.wait());
  EXPECT_EQ(0, QEL_OS::thr_join(handle, nullptr));
  EXPECT_EQ(global, managed);
  EXPECT_EQ(&private_context, plain);
}

// A stream whose end the test can see.
class Watched_Stream : public std::ostringstream {
public:
  explicit Watched_Stream(bool &gone) : gone_(gone) {}
  ~Watched_Stream() override { gone_ = true; }

private:
  bool &gone_;
};

extern "C" void *note_stream(void *arg) {
  *static_cast<std::ostream **>(arg) = QEL_Log_Msg::instance()->msg_ostream();
  return nullptr;
}

TEST(Thread_Adapter, ThreadsShareTheCreatorsStreamAndAFailedOneGivesItBack) {
  qel_test::Logger_State state(QEL_Log_Msg::OSTREAM);
  bool gone = false;
  Watched_Stream *stream = new Watched_Stream(gone);
  // With true the logger takes over the stream, so the test does not delete it and watches gone
  // instead.
  state.logger()->msg_ostream(stream, true);

  QEL_Thread_Manager manager;
  std::ostream *seen = nullptr;
  ASSERT_NE(-1, manager.spawn(note_stream, &seen));
  // Joins the thread: its logger (and its reference) is gone after this.
  ASSERT_EQ(0, manager.wait());
  EXPECT_EQ(stream, seen);

  // No thread (a scheduling class this platform lacks): the reference
  // taken for it goes back with its adapter.
  errno = 0;
  EXPECT_EQ(-1, manager.spawn(return_nothing, nullptr,
                              THR_JOINABLE | THR_SCHED_RR | THR_SCHED_IO));
  EXPECT_EQ(ENOSYS, errno);
  EXPECT_EQ(0u, manager.count_threads());

  std::ostringstream other;
  // Replacing the stream drops the logger's own reference, so gone turns true only if no ended
  // thread or failed spawn still holds one.
  state.logger()->msg_ostream(&other);
  EXPECT_TRUE(gone);
}

} // namespace
