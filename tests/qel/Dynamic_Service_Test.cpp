// Finding services by name and type: a gestalt's own services before the
// global ones, suspended services found too, and a dependency that keeps a
// service's library loaded after the service is gone.
#include "qel/Dynamic_Service_T.h"

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Recorder.h"
#include "qel/Dynamic_Service_Dependency.h"
#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/QEL.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Service_Repository.h"
#include "qel/Static_Svc_Descriptor.h"
#include "support/Library_Mapped.h"
#include "support/Child_Process.h"
#include "support/Log_Capture.h"

namespace {

class Private_Kind : public QEL_Service_Object {};
class Global_Kind : public QEL_Service_Object {};

} // namespace

QEL_FACTORY_DEFINE(Private_Kind)
QEL_FACTORY_DEFINE(Global_Kind)

namespace {

typedef QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> Gestalt_Ptr;

QEL_Static_Svc_Descriptor private_kind = {"Shared_Name", SVC_OBJ_T,
                                          _make_Private_Kind,
                                          DELETE_OBJECT | DELETE_SELF, 1};
QEL_Static_Svc_Descriptor global_kind = {"Shared_Name", SVC_OBJ_T,
                                         _make_Global_Kind,
                                         DELETE_OBJECT | DELETE_SELF, 1};

// "Shared_Name" as a Global_Kind in the global gestalt and as a
// Private_Kind in `own`.
bool register_namesakes(QEL_Service_Gestalt &own) {
  return QEL_Service_Config::global()->process_directive(global_kind) == 0 &&
         own.process_directive(private_kind) == 0;
}

// A lookup reads the record it found while another thread's remove or
// replacing directive deletes it: what the lookup gives must be taken
// while the repository still holds the record.
TEST(Dynamic_Service, LookupsRaceWithRemovalAndReplacement) {
  Gestalt_Ptr own(new QEL_Service_Gestalt(16, true, true));
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    started = true;
    do {
      void *object =
          QEL_Dynamic_Service_Base::instance(own.get(), "Shared_Name", true);
      // Only the pointer may be looked at: the object may be gone.
      (void)object;
    } while (!done);
  });
  while (!started)
    std::this_thread::yield();
  constexpr int ROUNDS = 20000;
  int failures = 0;
  for (int round = 1; round <= ROUNDS; ++round) {
    // Each replaces its namesake, which is deleted. A removal leaves an
    // empty slot for good, so only every hundredth round removes.
    failures += own->process_directive(private_kind, true) != 0;
    if (round % 100 == 0)
      failures += own->remove("Shared_Name") != 0;
  }
  done = true;
  reader.join();
  EXPECT_EQ(0, failures);
  EXPECT_EQ(nullptr,
            QEL_Dynamic_Service_Base::instance(own.get(), "Shared_Name", true));
}

// The global gestalt is the process's: each case runs in a child, which
// exits with the number of the first check that failed.
TEST(Dynamic_Service, APrivateServiceHidesTheGlobalNamesake) {
  const int status = qel_test::run_in_child([] {
    Gestalt_Ptr own(new QEL_Service_Gestalt(16, true, true));
    if (!register_namesakes(*own))
      return 1;

    if (QEL_Dynamic_Service<Private_Kind>::instance(own.get(), "Shared_Name") ==
            nullptr ||
        QEL_Dynamic_Service<Global_Kind>::instance(own.get(), "Shared_Name") !=
            nullptr)
      return 2;
    // The calling thread's current gestalt is the default.
    QEL_Service_Config_Guard current(own.get());
    if (QEL_Dynamic_Service<Private_Kind>::instance("Shared_Name") == nullptr)
      return 3;

    // Suspended, it is still found.
    if (own->suspend("Shared_Name") != 0 ||
        QEL_Dynamic_Service<Private_Kind>::instance("Shared_Name") == nullptr)
      return 4;

    // Gone from the private gestalt, the global one answers, unless asked
    // not to.
    if (own->remove("Shared_Name") != 0 ||
        QEL_Dynamic_Service<Global_Kind>::instance("Shared_Name") == nullptr ||
        QEL_Dynamic_Service<Global_Kind>::instance(own.get(), "Shared_Name",
                                                   true) != nullptr)
      return 5;
    if (QEL_Dynamic_Service<QEL_Service_Object>::instance("No_Such") != nullptr)
      return 6;
    return 0;
  });
  EXPECT_EQ(0, status);
}

TEST(Dynamic_Service, AFinalisedServiceSendsTheSearchToTheGlobalGestalt) {
  const int status = qel_test::run_in_child([] {
    Gestalt_Ptr own(new QEL_Service_Gestalt(16, true, true));
    if (!register_namesakes(*own))
      return 1;
    // Finalised, the private record stays but is not found.
    if (own->current_service_repository()->fini() != 0)
      return 2;
    if (QEL_Dynamic_Service<Global_Kind>::instance(own.get(), "Shared_Name") ==
        nullptr)
      return 3;
    // The lookup is logged, naming where it was found.
    QEL::debug(true);
    qel_test::Quiet_Log quiet;
    QEL_Dynamic_Service_Base::instance(own.get(), "Shared_Name");
    QEL::debug(false);
    return quiet.text().find("name=Shared_Name") != std::string::npos &&
                   quiet.text().find("[in repo=") != std::string::npos
               ? 0
               : 4;
  });
  EXPECT_EQ(0, status);
}

const std::string services_library =
    std::string(QEL_FIXTURE_DIR) + "/qel_fx_services";
const std::string services_file =
    std::string(QEL_FIXTURE_DIR) + "/libqel_fx_services.so";

using qel_test::mapped;

TEST(Dynamic_Service, ADependencyKeepsTheLibraryOfARemovedService) {
  ASSERT_FALSE(mapped(services_file));
  Gestalt_Ptr own(new QEL_Service_Gestalt(16, true, true));
  ASSERT_EQ(0, own->process_directive(("dynamic Fx Service_Object * " +
                                       services_library +
                                       ":_make_Fx_Service() \"fx\"")
                                          .c_str()));
  {
    QEL_Dynamic_Service_Dependency dependency(own.get(), "Fx");
    EXPECT_TRUE(dependency.holds_library());
    // The service and what its library registered while loading go.
    EXPECT_EQ(0, own->process_directive("remove Fx remove Fx_Loaded"));
    EXPECT_EQ(nullptr, QEL_Dynamic_Service_Base::instance(own.get(), "Fx"));
    EXPECT_TRUE(mapped(services_file));
  }
  EXPECT_FALSE(mapped(services_file));

  // No such service: no library is held.
  QEL_Dynamic_Service_Dependency nothing(own.get(), "No_Such_Service");
  EXPECT_FALSE(nothing.holds_library());
  qel_fx_clear();
}

} // namespace
