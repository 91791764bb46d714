#include "qel/Service_Config.h"

#include <gtest/gtest.h>

#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Service_Gestalt.h"
#include "qel/Sig_Adapter.h"
#include "qel/Static_Svc_Descriptor.h"
#include "support/Child_Process.h"
#include <thread>

namespace {

QEL_Static_Svc_Descriptor make_descriptor(const char *name) {
  return QEL_Static_Svc_Descriptor{name, SVC_OBJ_T, nullptr,
                                   DELETE_OBJECT | DELETE_SELF, 0};
}

TEST(Service_Config, EveryThreadStartsInTheGlobalGestalt) {
  QEL_Service_Gestalt *global = QEL_Service_Config::current();
  ASSERT_NE(nullptr, global);

  QEL_Service_Gestalt own;
  EXPECT_EQ(&own, QEL_Service_Config::current(&own));
  EXPECT_EQ(&own, QEL_Service_Config::current());
  // Another thread that never chose one gets the global gestalt.
  QEL_Service_Gestalt *elsewhere = nullptr;
  std::thread([&] { elsewhere = QEL_Service_Config::current(); }).join();
  EXPECT_EQ(global, elsewhere);

  QEL_Service_Config::current(global);
  EXPECT_EQ(global, QEL_Service_Config::current());
}

extern "C" void *report_current(void *out) {
  *static_cast<QEL_Service_Gestalt **>(out) = QEL_Service_Config::current();
  return nullptr;
}

TEST(Service_Config, AFrameworkThreadTakesItsCreatorsGestalt) {
  QEL_Service_Gestalt *global = QEL_Service_Config::current();
  QEL_Service_Gestalt own;
  QEL_Service_Config::current(&own);

  QEL_Service_Gestalt *seen = nullptr;
  QEL_hthread_t handle{};
  ASSERT_EQ(0, QEL_OS::thr_create(report_current, &seen, THR_JOINABLE, nullptr,
                                  &handle));
  ASSERT_EQ(0, QEL_OS::thr_join(handle, nullptr));
  EXPECT_EQ(&own, seen);

  QEL_Service_Config::current(global);
}

TEST(Service_Config, StaticServicesAreListedOnceInTheCurrentGestalt) {
  QEL_Service_Gestalt *global = QEL_Service_Config::current();
  QEL_Service_Gestalt own;
  QEL_Service_Config::current(&own);

  QEL_Static_Svc_Descriptor first = make_descriptor("First");
  QEL_Static_Svc_Descriptor namesake = make_descriptor("First");
  EXPECT_EQ(0, QEL_Service_Config::insert(&first));
  EXPECT_EQ(1, QEL_Service_Config::insert(&first));
  // Identity, not the name, makes a descriptor the same.
  EXPECT_EQ(0, own.insert(&namesake));

  QEL_Static_Svc_Descriptor *found = nullptr;
  EXPECT_EQ(0, own.find_static_svc_descriptor("First", &found));
  EXPECT_EQ(&first, found);
  EXPECT_EQ(-1, own.find_static_svc_descriptor("Second"));
  EXPECT_EQ(-1, own.find_static_svc_descriptor(nullptr));
  EXPECT_EQ(-1, global->find_static_svc_descriptor("First"));

  QEL_Service_Config::current(global);
}

TEST(Service_Config, TheStartUpSignalAdapterAsksForReconfiguration) {
  ASSERT_NE(nullptr, QEL_Service_Config::signal_handler_);
  QEL_Service_Config::reconfig_occurred(false);
  EXPECT_FALSE(QEL_Service_Config::reconfig_occurred());
  EXPECT_EQ(0, QEL_Service_Config::signal_handler_->handle_signal(SIGHUP));
  EXPECT_TRUE(QEL_Service_Config::reconfig_occurred());
  QEL_Service_Config::reconfig_occurred(false);
}

TEST(Service_Config, CloseDestroysTheConfiguratorAndItsGestalt) {
  const pid_t pid = qel_test::spawn([] {
    static QEL_Static_Svc_Descriptor descriptor = make_descriptor("Closed");
    if (QEL_Service_Config::insert(&descriptor) != 0)
      return 1;
    if (QEL_Service_Config::fini_svcs() != 0 ||
        QEL_Service_Config::close() != 0)
      return 2;
    // A new configurator starts with an empty global gestalt.
    return QEL_Service_Config::current()->find_static_svc_descriptor(
               "Closed") == -1
               ? 0
               : 3;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

TEST(Service_Gestalt, TheLastReferenceDeletesIt) {
  // ASan reports the gestalt if a reference is lost.
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> first(new QEL_Service_Gestalt);
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> second(first);
  QEL_Static_Svc_Descriptor descriptor = make_descriptor("Shared");
  EXPECT_EQ(0, second->insert(&descriptor));
  first.reset();
  EXPECT_EQ(0, second->find_static_svc_descriptor("Shared"));
  EXPECT_EQ(0, second->is_opened());
  EXPECT_EQ(0, second->close()); // not open: nothing to do
}

} // namespace
