/*
 * Checks how settings given at thread creation reach the new thread. A parameterised test starts a
 * thread with various cancellation flags and has it report the settings it sees. A second test
 * installs logger hooks that record their thread and data in globals, and checks that attributes
 * filled in by the creator arrive in the new thread. It does so in a forked child, which reports
 * through its exit code.
 */
#include "qel/OS_Thread_Adapter.h"

#include <cerrno>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

struct Cancel_Settings {
  // Neither field can be -1 once the thread has filled it in, so a thread that never ran is
  // noticed.
  int state = -1;
  int type = -1;
};

extern "C" void *read_cancel_settings(void *arg) {
  auto *out = static_cast<Cancel_Settings *>(arg);
  // Setting a value returns the previous one; put it back unchanged.
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &out->state);
  pthread_setcancelstate(out->state, nullptr);
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &out->type);
  pthread_setcanceltype(out->type, nullptr);
  return nullptr;
}

struct Cancel_Case {
  const char *name;
  long flags;
  int state;
  int type;
};

class Cancel_Flags_Test : public ::testing::TestWithParam<Cancel_Case> {};

TEST_P(Cancel_Flags_Test, OnlyAFlagGivenAloneTakesEffect) {
  const Cancel_Case &c = GetParam();
  Cancel_Settings seen;
  QEL_hthread_t handle{};
  ASSERT_EQ(0, QEL_OS::thr_create(read_cancel_settings, &seen, c.flags, nullptr,
                                  &handle));
  // The thread writes into a variable on this stack, so it must be joined before the values are
  // read or go out of scope.
  ASSERT_EQ(0, QEL_OS::thr_join(handle, nullptr));
  EXPECT_EQ(c.state, seen.state);
  EXPECT_EQ(c.type, seen.type);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, Cancel_Flags_Test,
    ::testing::Values(
        Cancel_Case{"NoFlagsKeepDefaults", 0, PTHREAD_CANCEL_ENABLE,
                    PTHREAD_CANCEL_DEFERRED},
        Cancel_Case{"Disable", THR_CANCEL_DISABLE, PTHREAD_CANCEL_DISABLE,
                    PTHREAD_CANCEL_DEFERRED},
        Cancel_Case{"BothStatesKeepDefault",
                    THR_CANCEL_DISABLE | THR_CANCEL_ENABLE,
                    PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DEFERRED},
        Cancel_Case{"Asynchronous", THR_CANCEL_ASYNCHRONOUS,
                    PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_ASYNCHRONOUS},
        Cancel_Case{"BothTypesKeepDefault",
                    THR_CANCEL_ASYNCHRONOUS | THR_CANCEL_DEFERRED,
                    PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DEFERRED},
        Cancel_Case{"DisableAndAsynchronous",
                    THR_CANCEL_DISABLE | THR_CANCEL_ASYNCHRONOUS,
                    PTHREAD_CANCEL_DISABLE, PTHREAD_CANCEL_ASYNCHRONOUS}),
    [](const ::testing::TestParamInfo<Cancel_Case> &info) {
      // The name becomes part of the test's name, so it must be unique and made of letters, digits
      // and underscores.
      return std::string(info.param.name);
    });

// Logger hooks, recorded by thread so that the test can tell where each ran.
pthread_t init_thread;
pthread_t inherit_thread;
unsigned long inherited_mask = 0;
bool inherited_restart = false;
// The odd starting value tells a null descriptor passed by the hook apart from a hook that never
// ran.
QEL_OS_Thread_Descriptor *inherited_desc =
    reinterpret_cast<QEL_OS_Thread_Descriptor *>(1);

// Runs in the creating thread. The mask set here travels in the attributes to inherit_hook, which
// reads it in the new thread.
void init_hook(QEL_OS_Log_Msg_Attributes &attributes) {
  init_thread = pthread_self();
  attributes.priority_mask_ = 0x80;
}

void inherit_hook(QEL_OS_Thread_Descriptor *desc,
                  QEL_OS_Log_Msg_Attributes &attributes) {
  inherit_thread = pthread_self();
  inherited_mask = attributes.priority_mask_;
  inherited_restart = attributes.restart_;
  inherited_desc = desc;
}

// Returning the argument lets thr_join show that both the argument and the exit status pass
// through the adapter unchanged.
extern "C" void *adapted_return_argument(void *arg) {
  return arg;
}

TEST(OS_Thread_Adapter, CreatorSettingsReachTheNewThreadThroughHooks) {
  // The hooks are process-wide: install them in a child process only.
  pid_t pid = fork();
  ASSERT_NE(-1, pid);
  // Test assertions made in the child would not reach the parent's results, so each failing step
  // ends the child with its own code, 10 to 15. _exit also skips the exit handlers copied from the
  // parent.
  if (pid == 0) {
    QEL_Base_Thread_Adapter::set_log_msg_hooks(init_hook, inherit_hook, nullptr,
                                               nullptr, nullptr);
    int marker = 0;
    QEL_hthread_t handle{};
    if (QEL_OS::thr_create(adapted_return_argument, &marker, 0, nullptr,
                           &handle) != 0)
      _exit(10);
    void *status = nullptr;
    if (QEL_OS::thr_join(handle, &status) != 0 || status != &marker)
      _exit(11);
    if (!pthread_equal(init_thread, pthread_self()))
      _exit(12);
    if (!pthread_equal(inherit_thread, handle))
      _exit(13);
    // The mask is the one init_hook stored, while restart is true because fresh attributes start
    // that way.
    if (inherited_mask != 0x80 || !inherited_restart ||
        inherited_desc != nullptr)
      _exit(14);
    // Without hooks the class-wide helpers do nothing.
    QEL_Base_Thread_Adapter::set_log_msg_hooks(nullptr, nullptr, nullptr,
                                               nullptr, nullptr);
    if (QEL_Base_Thread_Adapter::close_log_msg() != 0 ||
        QEL_Base_Thread_Adapter::thr_desc_log_msg() != nullptr)
      _exit(15);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  // The exit code means something only if the child ended normally, so a death by signal is ruled
  // out first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(OS_Thread_Adapter, FreshAttributesAreEmptyButRestart) {
  QEL_OS_Log_Msg_Attributes attributes;
  EXPECT_EQ(nullptr, attributes.ostream_);
  EXPECT_EQ(nullptr, attributes.ostream_refcount_);
  EXPECT_EQ(0ul, attributes.priority_mask_);
  EXPECT_FALSE(attributes.tracing_enabled_);
  EXPECT_TRUE(attributes.restart_);
  EXPECT_EQ(0, attributes.trace_depth_);
}

} // namespace
