#include "qel/Monitor_Admin.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <pthread.h>
#include <memory>

#include <gtest/gtest.h>

#include "qel/Dynamic_Service_T.h"
#include "qel/Monitor_Admin_Manager.h"
#include "qel/Monitor_Base.h"
#include "qel/Monitor_Point_Registry.h"
#include "qel/Reactor.h"
#include "qel/Timer_Queue_T.h"
#include "support/Log_Capture.h"
#include "support/Service_Scope.h"

namespace {

using namespace QEL::Monitor_Control;
using namespace QEL::Monitor_Control::Monitor_Control_Types;

// Counts its updates and notes its deletion.
class Polled_Point : public Monitor_Base {
public:
  Polled_Point(const char *name, int &updates, bool &deleted)
      : Monitor_Base(name, IT_NUMERIC_1), updates_(updates), deleted_(deleted) {
    updates_ = 0;
    deleted_ = false;
  }
  ~Polled_Point() override { deleted_ = true; }
  void update() override { receive(static_cast<double>(++updates_)); }

private:
  int &updates_;
  bool &deleted_;
};

// Runs the reactor until `done()` or a generous time-out.
template <class F> void run_until(QEL_Reactor &reactor, F done) {
  const auto limit =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < limit) {
    QEL_Time_Value wait(1);
    reactor.handle_events(wait);
  }
}

// The manager of the calling thread's current configuration: a test's own
// scope, so that the process's configuration keeps no service of it.
Monitor_Admin_Manager *admin_manager() {
  if (Monitor_Admin_Manager::Initializer() != 0)
    return nullptr;
  return QEL_Dynamic_Service<Monitor_Admin_Manager>::instance(
      "MC_ADMINMANAGER");
}

TEST(Monitor_Admin, TheServiceDescriptor) {
  EXPECT_STREQ("MC_ADMINMANAGER", qel_svc_desc_MC_ADMINMANAGER.name);
  EXPECT_EQ(266, qel_svc_desc_MC_ADMINMANAGER.type);
  EXPECT_EQ(3u, qel_svc_desc_MC_ADMINMANAGER.flags);
  EXPECT_EQ(0, qel_svc_desc_MC_ADMINMANAGER.active);
  gobbler gobble = nullptr;
  void *made = _make_MC_ADMINMANAGER(&gobble);
  ASSERT_NE(nullptr, made);
  EXPECT_NE(nullptr, dynamic_cast<Monitor_Admin_Manager *>(
                         static_cast<QEL_Service_Object *>(made)));
  ASSERT_EQ(&_gobble_MC_ADMINMANAGER, gobble);
  gobble(made);
  _gobble_MC_ADMINMANAGER(nullptr);
}

TEST(Monitor_Admin, AutoUpdateRunsUntilThePointIsRemoved) {
  // The manager goes with the scope, before the reactor it uses.
  QEL_Reactor reactor;
  qel_test::Service_Scope scope;
  Monitor_Admin_Manager *manager = admin_manager();
  ASSERT_NE(nullptr, manager);
  manager->admin().reactor(&reactor);

  int updates = 0;
  bool deleted = false;
  Monitor_Base *point = new Polled_Point("polled", updates, deleted);
  point->add_to_registry(QEL_Time_Value(0, 50000));
  run_until(reactor, [&] { return updates >= 3; });
  EXPECT_GE(updates, 3);
  EXPECT_EQ(static_cast<size_t>(updates), point->count());

  EXPECT_TRUE(point->remove_from_registry());
  EXPECT_TRUE(reactor.timer_queue()->is_empty());
  // The creator's reference is the last one.
  EXPECT_EQ(1, point->refcount());
  point->remove_ref();
  EXPECT_TRUE(deleted);
}

TEST(Monitor_Admin, PointRemovedBehindTheAdminsBackStopsAtItsNextTimer) {
  QEL_Reactor reactor;
  int updates = 0;
  bool deleted = false;
  Monitor_Base *point = new Polled_Point("behind", updates, deleted);
  {
    Monitor_Admin admin;
    admin.reactor(&reactor);
    ASSERT_TRUE(admin.monitor_point(point, QEL_Time_Value(0, 50000)));
    run_until(reactor, [&] { return updates >= 1; });
    // Through the registry alone: the admin finds out on the next expiry
    // and neither updates the point nor keeps its timer.
    ASSERT_TRUE(Monitor_Point_Registry::instance()->remove("behind"));
    const int before = updates;
    run_until(reactor, [&] { return reactor.timer_queue()->is_empty(); });
    EXPECT_TRUE(reactor.timer_queue()->is_empty());
    EXPECT_EQ(before, updates);
    EXPECT_EQ(1, point->refcount());
  }
  point->remove_ref();
  EXPECT_TRUE(deleted);
}

TEST(Monitor_Admin, DestructionCancelsOnlyItsOwnTimers) {
  QEL_Reactor reactor;
  int updates = 0;
  bool deleted = false;
  Monitor_Base *point = new Polled_Point("owned", updates, deleted);
  {
    Monitor_Admin admin;
    admin.reactor(&reactor);
    ASSERT_TRUE(admin.monitor_point(point, QEL_Time_Value(60)));
    EXPECT_FALSE(reactor.timer_queue()->is_empty());
    EXPECT_EQ(3, point->refcount());
    point->remove_ref();
  }
  // The timer's and the registry's references are gone with the admin.
  EXPECT_TRUE(reactor.timer_queue()->is_empty());
  EXPECT_TRUE(deleted);
  // The process's reactor was left alone.
  EXPECT_NE(nullptr, QEL_Reactor::instance());
}

// Counts its updates for another thread to read.
class Threaded_Point : public Monitor_Base {
public:
  Threaded_Point(const char *name, std::atomic<int> &updates)
      : Monitor_Base(name, IT_NUMERIC_1), updates_(updates) {}
  void update() override { receive(static_cast<double>(++updates_)); }

private:
  std::atomic<int> &updates_;
};

TEST(Monitor_Admin, RemovalWhileAnotherThreadRunsTheReactor) {
  QEL_Reactor reactor;
  qel_test::Service_Scope scope;
  Monitor_Admin_Manager *manager = admin_manager();
  ASSERT_NE(nullptr, manager);
  manager->admin().reactor(&reactor);
  std::atomic<int> updates{0};
  std::atomic<bool> stop{false};
  Monitor_Base *point = new Threaded_Point("threaded", updates);
  point->add_to_registry(QEL_Time_Value(0, 1000));
  std::thread runner([&] {
    reactor.owner(pthread_self());
    while (!stop) {
      QEL_Time_Value wait(0, 100000);
      reactor.handle_events(wait);
    }
  });
  const auto limit =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (updates < 5 && std::chrono::steady_clock::now() < limit)
    std::this_thread::yield();
  EXPECT_GE(updates.load(), 5);
  EXPECT_TRUE(point->remove_from_registry());
  // Whatever expiry was on its way, the point keeps the only reference.
  point->remove_ref();
  stop = true;
  runner.join();
  EXPECT_TRUE(reactor.timer_queue()->is_empty());
}

TEST(Monitor_Admin, RefusedRegistrationIsLogged) {
  qel_test::Quiet_Log quiet;
  // Outlive the admin, whose destruction deletes the registered point.
  int updates = 0;
  bool deleted = false;
  Monitor_Admin admin;
  Monitor_Base *first = new Polled_Point("twice", updates, deleted);
  Monitor_Base *second = new Polled_Point("twice", updates, deleted);
  EXPECT_TRUE(admin.monitor_point(first, QEL_Time_Value::zero));
  EXPECT_FALSE(admin.monitor_point(second, QEL_Time_Value::zero));
  EXPECT_EQ("registration of twice failed\n", quiet.text());
  Monitor_Base *found = admin.monitor_point("twice");
  EXPECT_EQ(first, found);
  found->remove_ref();
  second->remove_ref();
  first->remove_ref();
}

} // namespace
