#include "qel/Object_Manager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Base_Thread_Adapter.h"
#include "qel/Framework_Component_T.h"
#include "qel/Framework_Repository.h"
#include "qel/Null_Mutex.h"
#include "qel/QEL.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Thread_Mutex.h"
#include "support/Child_Process.h"
#include "support/Temp_Dir.h"

namespace {

using qel_test::Channel;

// Where the hooks of a child report, in the order they run.
Channel *events = nullptr;

void put_object_id(void *object, void * /* param */) {
  events->put(*static_cast<int *>(object));
}

// Everything a child reported until it exited.
std::vector<int> drain(Channel &channel) {
  channel.close_write();
  std::vector<int> seen;
  for (int v = channel.get(); v != Channel::no_value; v = channel.get())
    seen.push_back(v);
  return seen;
}

// Runs body in a child that then exits through the C library, so the
// library's static destructors finalise the managers; returns what the
// child's hooks reported and its exit status.
template <class F> std::vector<int> at_exit_of_child(F body, int *status) {
  Channel channel;
  events = &channel;
  const pid_t pid = qel_test::spawn([&] {
    channel.close_read();
    body();
    std::exit(0);
    return 0;
  });
  std::vector<int> seen = drain(channel);
  *status = qel_test::wait_child(pid);
  events = nullptr;
  return seen;
}

int object_ids[] = {1, 2, 3, 4};

// ------------------------------------------------------------- exit order

void register_during_shutdown(void *object, void *param) {
  put_object_id(object, param);
  const int r = QEL_Object_Manager::at_exit(&object_ids[3], put_object_id,
                                            nullptr, "late");
  events->put(r == -1 && errno == EAGAIN ? 1000 : 2000);
}

void os_manager_hook() {
  events->put(100);
}

// A framework singleton: its repository entry closes it after the hooks.
struct Framework_Singleton {
  static void close_singleton() {
    if (events != nullptr)
      events->put(20);
  }
};

int logger_close_hook() {
  events->put(50);
  return 0;
}

TEST(Object_Manager, ExitHooksRunNewestFirstThenTheFrameworkCloses) {
  int status = -1;
  const std::vector<int> seen = at_exit_of_child(
      [] {
        QEL_OS_Object_Manager::instance()->at_exit(os_manager_hook, "os");
        static Framework_Singleton singleton;
        QEL_Framework_Repository::instance()->register_component(
            new QEL_Framework_Component_T<Framework_Singleton>(
                &singleton, "QEL", "Framework_Singleton"));
        QEL_Base_Thread_Adapter::set_log_msg_hooks(
            nullptr, nullptr, logger_close_hook, nullptr, nullptr);
        QEL_Object_Manager::at_exit(&object_ids[0], put_object_id, nullptr,
                                    "one");
        QEL_Object_Manager::at_exit(&object_ids[1], register_during_shutdown,
                                    nullptr, "two");
        QEL_Object_Manager::at_exit(&object_ids[2], put_object_id, nullptr,
                                    nullptr);
      },
      &status);
  EXPECT_EQ(0, status);
  // Hooks newest first (a registration from inside one is refused), then
  // the framework's singletons, the per-thread clean-up, and last the
  // operating-system manager's own list.
  EXPECT_EQ((std::vector<int>{3, 2, 1000, 1, 20, 50, 100}), seen);
}

void never_run(void *, void *) {
  events->put(-1);
}

TEST(Object_Manager, DuplicateAndRemovedRegistrations) {
  int status = -1;
  const std::vector<int> seen = at_exit_of_child(
      [] {
        int results[] = {
            QEL_Object_Manager::at_exit(&object_ids[0], never_run, nullptr),
            QEL_Object_Manager::at_exit(&object_ids[0], put_object_id, nullptr),
            errno,
            QEL_Object_Manager::remove_at_exit(&object_ids[0]),
            QEL_Object_Manager::remove_at_exit(&object_ids[0]),
            QEL_Object_Manager::at_exit(&object_ids[1], put_object_id,
                                        nullptr)};
        for (int r : results)
          events->put(r);
      },
      &status);
  EXPECT_EQ(0, status);
  // The removed hook never runs; the surviving one runs at exit.
  EXPECT_EQ((std::vector<int>{0, -1, EEXIST, 1, 0, 0, 2}), seen);
}

TEST(Object_Manager, ExitOnAnotherThreadDoesNotFinalise) {
  int status = -1;
  const std::vector<int> seen = at_exit_of_child(
      [] {
        QEL_Object_Manager::at_exit(&object_ids[0], put_object_id, nullptr);
        std::thread([] { std::exit(0); }).join();
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_TRUE(seen.empty());
}

TEST(Object_Manager, InitAndFiniAreCounted) {
  const pid_t pid = qel_test::spawn([] {
    if (QEL::fini() != -1) // nothing to undo yet
      return 1;
    if (QEL::init() != 1 || QEL::init() != 1) // already initialised
      return 2;
    if (QEL::fini() != 1 || QEL_Object_Manager::starting_up() ||
        QEL_Object_Manager::shutting_down())
      return 3;
    if (QEL::fini() != 0) // the count reached 0: finalised
      return 4;
    if (QEL::fini() != -1)
      return 5;
    // No manager now: both report the process as not live.
    if (!QEL_Object_Manager::starting_up() ||
        !QEL_Object_Manager::shutting_down())
      return 6;
    return 0;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

// ------------------------------------------------------------ singleton locks

TEST(Object_Manager, SingletonLocksOfALiveManagerArePreallocated) {
  ASSERT_FALSE(QEL_Object_Manager::starting_up());
  QEL_Recursive_Thread_Mutex *recursive = nullptr;
  ASSERT_EQ(0, QEL_Object_Manager::get_singleton_lock(recursive));
  EXPECT_EQ(QEL_Object_Manager::preallocated_lock<QEL_Recursive_Thread_Mutex>(
                QEL_Object_Manager::QEL_SINGLETON_RECURSIVE_LOCK),
            recursive);
  QEL_Null_Mutex *null_lock = nullptr;
  ASSERT_EQ(0, QEL_Object_Manager::get_singleton_lock(null_lock));
  EXPECT_EQ(QEL_Object_Manager::preallocated_lock<QEL_Null_Mutex>(
                QEL_Object_Manager::QEL_SINGLETON_NULL_LOCK),
            null_lock);

  // A per-singleton lock is made once and then kept.
  static QEL_Thread_Mutex *own_lock = nullptr;
  ASSERT_EQ(0, QEL_Object_Manager::get_singleton_lock(own_lock));
  QEL_Thread_Mutex *first = own_lock;
  ASSERT_NE(nullptr, first);
  ASSERT_EQ(0, QEL_Object_Manager::get_singleton_lock(own_lock));
  EXPECT_EQ(first, own_lock);
  EXPECT_EQ(0, own_lock->acquire());
  EXPECT_EQ(0, own_lock->release());
}

TEST(Object_Manager, EveryPreallocatedSlotButTheReservedOnesIsFilled) {
  for (int id = 0; id < QEL_Object_Manager::QEL_PREALLOCATED_OBJECTS; ++id) {
    const bool reserved = id == QEL_Object_Manager::QEL_RESERVED_LOCK_8 ||
                          id == QEL_Object_Manager::QEL_RESERVED_LOCK_9;
    EXPECT_EQ(reserved, QEL_Object_Manager::preallocated_object[id] == nullptr)
        << id;
  }
  for (void *native : QEL_OS_Object_Manager::preallocated_object)
    EXPECT_NE(nullptr, native);
}

TEST(Object_Manager, LocksOutsideTheLiveStateAreTheManagersOwn) {
  const pid_t pid = qel_test::spawn([] {
    QEL::init();
    QEL::fini(); // the instance is gone
    QEL_Recursive_Thread_Mutex *lock = nullptr;
    if (QEL_Object_Manager::get_singleton_lock(lock) != 0 || lock == nullptr)
      return 1;
    // Made by a new manager outside the preallocated table.
    if (lock ==
        QEL_Object_Manager::preallocated_lock<QEL_Recursive_Thread_Mutex>(
            QEL_Object_Manager::QEL_SINGLETON_RECURSIVE_LOCK))
      return 2;
    return lock->acquire() == 0 && lock->release() == 0 ? 0 : 3;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

TEST(Object_Manager, StaticObjectLockIsTheRecursiveSlotWhileLive) {
  QEL_Recursive_Thread_Mutex *lock = QEL_Static_Object_Lock::instance();
  EXPECT_EQ(QEL_Object_Manager::preallocated_lock<QEL_Recursive_Thread_Mutex>(
                QEL_Object_Manager::QEL_STATIC_OBJECT_LOCK),
            lock);
  ASSERT_NE(nullptr, lock);
  EXPECT_EQ(0, lock->acquire());
  EXPECT_EQ(0, lock->acquire()); // recursive
  EXPECT_EQ(0, lock->release());
  EXPECT_EQ(0, lock->release());
}

// ----------------------------------------------------- a manager of one's own

std::vector<int> *local_events = nullptr;

void record_locally(void *object, void *) {
  local_events->push_back(*static_cast<int *>(object));
}

TEST(Object_Manager, AnApplicationsManagerRunsOnlyItsOwnList) {
  std::vector<int> seen;
  local_events = &seen;
  {
    QEL_Object_Manager own;
    EXPECT_NE(QEL_Object_Manager::instance(), &own);
    ASSERT_EQ(0, own.at_exit_i(&object_ids[0], record_locally, nullptr, "a"));
    ASSERT_EQ(0, own.at_exit_i(&object_ids[1], record_locally, nullptr, "b"));
    EXPECT_EQ(0, own.fini());
    EXPECT_EQ(1, own.fini());
    EXPECT_EQ((std::vector<int>{2, 1}), seen);
    // Closed managers take no more registrations.
    EXPECT_EQ(-1, own.at_exit_i(&object_ids[2], record_locally, nullptr, "c"));
    EXPECT_EQ(EAGAIN, errno);
  }
  // The process's manager is untouched.
  EXPECT_FALSE(QEL_Object_Manager::starting_up());
  EXPECT_FALSE(QEL_Object_Manager::shutting_down());
  EXPECT_EQ((std::vector<int>{2, 1}), seen);
  local_events = nullptr;
}

// ------------------------------------------------------- the at-exit list

class Counting_Cleanup : public QEL_Cleanup {
public:
  explicit Counting_Cleanup(std::vector<int> *log) : log_(log) {}
  void cleanup(void *param) override {
    log_->push_back(param == nullptr ? 0 : *static_cast<int *>(param));
  }

private:
  std::vector<int> *log_;
};

QEL_OS_Exit_Info *growing_list = nullptr;

void grow_once(void *object, void *param) {
  record_locally(object, param);
  if (*static_cast<int *>(object) == 2)
    growing_list->at_exit_i(&object_ids[3], record_locally, nullptr, "grown");
}

int marker_hook_calls = 0;
void marker_hook() {
  ++marker_hook_calls;
}

TEST(OS_Exit_Info, RunsNewestFirstAndMayGrowWhileRunning) {
  std::vector<int> seen;
  local_events = &seen;
  QEL_OS_Exit_Info list;
  growing_list = &list;
  Counting_Cleanup cleanup(&seen);
  int param = 7;
  ASSERT_EQ(0, list.at_exit_i(&object_ids[0], grow_once, nullptr, "one"));
  ASSERT_EQ(0,
            list.at_exit_i(&cleanup, qel_cleanup_destroyer, &param, nullptr));
  ASSERT_EQ(0, list.at_exit_i(&object_ids[1], grow_once, nullptr, "two"));
  ASSERT_EQ(0, list.at_exit_i(marker_hook, "marker"));
  marker_hook_calls = 0;
  list.call_hooks();
  // 4 was added by 2's hook and so ran right after it.
  EXPECT_EQ((std::vector<int>{2, 4, 7, 1}), seen);
  EXPECT_EQ(1, marker_hook_calls);
  EXPECT_FALSE(list.find(&object_ids[0]));
  growing_list = nullptr;
  local_events = nullptr;
}

TEST(OS_Exit_Info, FindAndRemoveAnywhereInTheList) {
  std::vector<int> seen;
  local_events = &seen;
  QEL_OS_Exit_Info list;
  for (int &id : object_ids)
    ASSERT_EQ(0, list.at_exit_i(&id, record_locally, nullptr, "x"));
  EXPECT_TRUE(list.find(&object_ids[2]));
  EXPECT_EQ(1, list.remove(&object_ids[3])); // head
  EXPECT_EQ(1, list.remove(&object_ids[0])); // tail
  EXPECT_EQ(1, list.remove(&object_ids[2])); // middle
  EXPECT_EQ(0, list.remove(&object_ids[2]));
  EXPECT_FALSE(list.find(&object_ids[2]));
  list.call_hooks();
  EXPECT_EQ((std::vector<int>{2}), seen);
  // Nodes left at destruction are freed without running (checked by ASan).
  ASSERT_EQ(0, list.at_exit_i(&object_ids[0], never_run, nullptr, "left"));
  local_events = nullptr;
}

TEST(Cleanup_Info_Node, EqualityIgnoresLinksAndName) {
  QEL_Cleanup_Info_Node a, b;
  a.object = b.object = &object_ids[0];
  a.cleanup_hook = b.cleanup_hook = record_locally;
  b.name = nullptr;
  EXPECT_TRUE(a == b);
  b.param = &object_ids[1];
  EXPECT_TRUE(a != b);
}

// ------------------------------------------------------------ error report

TEST(OS_Object_Manager, PrintErrorMessageNamesLineLockAndSystemError) {
  qel_test::TempDir dir;
  const std::string path = dir.file("stderr");
  std::fflush(stderr);
  const int saved = dup(2);
  FILE *file = std::fopen(path.c_str(), "w+");
  ASSERT_NE(nullptr, file);
  dup2(fileno(file), 2);
  errno = EBUSY;
  QEL_OS_Object_Manager::print_error_message(42, "QEL_OS_MONITOR_LOCK");
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  char text[256] = {};
  std::rewind(file);
  const size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  EXPECT_EQ(std::string("Object_Manager_Base, line 42: QEL_OS_MONITOR_LOCK "
                        "failed: ") +
                std::strerror(EBUSY) + "\n",
            std::string(text, n));
}

TEST(OS_Object_Manager, DefaultMaskHoldsEverySignal) {
  sigset_t *mask = QEL_OS_Object_Manager::default_mask();
  ASSERT_NE(nullptr, mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    // glibc keeps its two internal signals out of any set it fills.
    if (sig == 32 || sig == 33)
      continue;
    EXPECT_EQ(1, sigismember(mask, sig)) << sig;
  }
}

} // namespace
