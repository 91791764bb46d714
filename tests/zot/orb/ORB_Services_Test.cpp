// CORBA::ORB_init in fresh processes: the process-wide services set up
// once, "./svc.conf" and "-ORBSvcConf" in the process's gestalt or an
// ORB's own, ids, the initializer registry around the core's start-up, and
// ORBs made by many threads while the first one is still setting up.

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Test_Paths.h"
#include "support/Sanitizers.h"
#include "support/Test_Service.h"
#include "support/Arg_Vector.h"
#include "support/Expect_Raises.h"
#include "support/Forked_Test.h"
#include "support/Fresh_Process.h"
#include "support/Log_Capture.h"
#include "qel/Dynamic_Service_Base.h"
#include "qel/QEL.h"
#include "qel/Service_Config.h"
#include "zot/types/CORBA_String.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORBInitializer_Registry_Adapter.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/types/Debug.h"
#include "zot/orb/ORB_Init.h"
#include "zot/orb/ORB_Services.h"
#include "zot/orb/ORB_Table.h"
#include "zot/types/SystemException.h"

namespace {

struct Release_ORB {
  void operator()(CORBA::ORB_ptr orb) const { CORBA::release(orb); }
};
typedef std::unique_ptr<CORBA::ORB, Release_ORB> ORB_Ref;

// Stands in for the interceptor library's registry: records what start-up
// hands it.
class Recording_Registry : public ZOT::ORBInitializer_Registry_Adapter {
public:
  void
  register_orb_initializer(PortableInterceptor::ORBInitializer *i) override {
    registered.push_back(i);
  }
  size_t pre_init(ZOT_ORB_Core *core, int, char *[],
                  CORBA::ULong &slot_id) override {
    pre_core = core;
    pre_orb_made = core->orb() != nullptr;
    slot_id = 7;
    return 3;
  }
  void post_init(size_t count, ZOT_ORB_Core *core, int, char *[],
                 CORBA::ULong slot_id) override {
    post_count = count;
    post_slot = slot_id;
    post_orb_made = core->orb() != nullptr;
  }
  static std::vector<PortableInterceptor::ORBInitializer *> registered;
  static ZOT_ORB_Core *pre_core;
  static bool pre_orb_made, post_orb_made;
  static size_t post_count;
  static CORBA::ULong post_slot;
};
std::vector<PortableInterceptor::ORBInitializer *>
    Recording_Registry::registered;
ZOT_ORB_Core *Recording_Registry::pre_core = nullptr;
bool Recording_Registry::pre_orb_made = true;
bool Recording_Registry::post_orb_made = false;
size_t Recording_Registry::post_count = 0;
CORBA::ULong Recording_Registry::post_slot = 0;

QEL_Static_Svc_Descriptor recording_registry =
    zot_test::service_descriptor<Recording_Registry>("ORBInitializer_Registry");

// A service whose init holds the process-wide set-up until released.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
};
Gate &gate() {
  static Gate g;
  return g;
}
class Held_Service : public QEL_Service_Object {
public:
  int init(int, char *[]) override {
    std::unique_lock<std::mutex> lock(gate().mutex);
    gate().entered = true;
    gate().changed.notify_all();
    gate().changed.wait(lock, [] { return gate().open; });
    return 0;
  }
};
QEL_Static_Svc_Descriptor held_service =
    zot_test::service_descriptor<Held_Service>("Held_Service");

// The words of a command line, as ORB_init gets them.
struct Command {
  explicit Command(std::initializer_list<std::string> words) : args(words) {}
  explicit Command(std::vector<std::string> words) : args(std::move(words)) {}
  qel_test::Arg_Vector args;
  int argc = args.argc();
  char **argv() { return args.argv(); }
  std::vector<std::string> left() const {
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i)
      out.push_back(const_cast<Command *>(this)->args.argv()[i]);
    return out;
  }
};

bool has_service(QEL_Service_Gestalt *gestalt, const char *name) {
  return QEL_Dynamic_Service_Base::instance(gestalt, name, true) != nullptr;
}

ZOT_ORB_Core *bound(const char *id) {
  ZOT_ORB_Core_Auto_Ptr core(ZOT::ORB_Table::instance()->find(id));
  return core.get();
}

// Each test runs in a process where no other test started an ORB, in a
// child of its own in the test's temporary directory, so "./svc.conf" is
// the test's.
class ORB_Services_Test : public qel_test::Forked_Test {
protected:
  void write(const char *name, const std::string &text) {
    std::ofstream(file(name)) << text;
  }
  template <typename F> void in_fresh_process(F body) {
    if (!qel_test::fresh_run())
      return qel_test::expect_fresh_run_passes();
    const std::string where = dir();
    EXPECT_EQ(0, in_child([&] {
                ::unsetenv("POSIXLY_CORRECT");
                ASSERT_EQ(0, ::chdir(where.c_str()));
                body();
              }));
  }
};

TEST_F(ORB_Services_Test, TheFirstOrbRegistersTheDefaultServicesInOrder) {
  in_fresh_process([] {
    Command cmd{"prog"};
    ORB_Ref orb(CORBA::ORB_init(cmd.argc, cmd.argv()));
    ASSERT_FALSE((orb == nullptr));
    QEL_Service_Gestalt *const global = QEL_Service_Config::global();
    for (const char *name :
         {"Resource_Factory", "Client_Strategy_Factory",
          "Server_Strategy_Factory", "IIOP_Factory", "MCAST_Parser",
          "CORBANAME_Parser", "CORBALOC_Parser", "FILE_Parser", "DLL_Parser",
          "HTTP_Parser", "Default_Stub_Factory",
          "Default_Endpoint_Selector_Factory",
          "Default_Thread_Lane_Resources_Manager_Factory",
          "Default_Collocation_Resolver", "Time_Policy_Manager",
          "ZOT_SYSTEM_TIME_POLICY", "ZOT_HR_TIME_POLICY"})
      EXPECT_TRUE(has_service(global, name)) << name;
    EXPECT_EQ(6u, orb->orb_core()->parser_registry().parser_count());
  });
}

// Two names for one ORB; the id of a name given in the call wins over
// "-ORBid", which is then the core's to skip.
TEST_F(ORB_Services_Test, TheSameIdGivesTheSameOrb) {
  in_fresh_process([] {
    Command first{"prog"};
    ORB_Ref a(CORBA::ORB_init(first.argc, first.argv()));
    Command second{"prog", "-ORBid", ""};
    ORB_Ref b(CORBA::ORB_init(second.argc, second.argv()));
    ASSERT_FALSE((a == nullptr));
    EXPECT_EQ(a.get(), b.get());
    CORBA::String_var id(a->id());
    EXPECT_STREQ("", id.in());

    Command named{"prog", "-ORBid", "B"};
    ORB_Ref c(CORBA::ORB_init(named.argc, named.argv(), "A"));
    EXPECT_NE(nullptr, bound("A"));
    EXPECT_EQ(nullptr, bound("B"));

    Command joined{"prog", "-ORBidC"};
    ORB_Ref d(CORBA::ORB_init(joined.argc, joined.argv()));
    EXPECT_NE(nullptr, bound("C"));
    EXPECT_EQ(1, joined.argc);
  });
}

// An existing id is found before anything else is read.
TEST_F(ORB_Services_Test, AnExistingIdConsumesNoOtherOption) {
  in_fresh_process([] {
    Command first{"prog", "-ORBid", "x"};
    ORB_Ref a(CORBA::ORB_init(first.argc, first.argv()));
    Command again{"prog",        "-ORBid",      "x",
                  "-ORBGestalt", "bogus",       "-ORBDebugLevel",
                  "9",           "-ORBSvcConf", "missing.conf"};
    ORB_Ref b(CORBA::ORB_init(again.argc, again.argv()));
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ((std::vector<std::string>{"prog", "-ORBGestalt", "bogus",
                                        "-ORBDebugLevel", "9", "-ORBSvcConf",
                                        "missing.conf"}),
              again.left());
  });
}

TEST_F(ORB_Services_Test, AFailedStartUpRestoresTheGestaltAndBindsNothing) {
  in_fresh_process([] {
    Command good{"prog"};
    ORB_Ref a(CORBA::ORB_init(good.argc, good.argv()));
    QEL_Service_Gestalt *const before = QEL_Service_Config::current();
    qel_test::Quiet_Log log;
    Command bad{"prog", "-ORBGestalt", "LOCAL", "-ORBSvcConf", "missing.conf"};
    EXPECT_THROW(CORBA::ORB_init(bad.argc, bad.argv(), "bad"),
                 CORBA::INITIALIZE);
    EXPECT_EQ(before, QEL_Service_Config::current());
    EXPECT_EQ(nullptr, bound("bad"));
    Command unknown{"prog", "-ORBGestalt", "bogus"};
    zot_test::expect_raises<CORBA::BAD_PARAM>(0x5A4F0711u, [&] {
      CORBA::ORB_init(unknown.argc, unknown.argv(), "unknown");
    });
  });
}

TEST_F(ORB_Services_Test, TheInitializerRegistryRunsAroundTheCoresStartUp) {
  in_fresh_process([] {
    QEL_Service_Config::global()->process_directive(recording_registry, true);
    Command cmd{"prog"};
    ORB_Ref orb(CORBA::ORB_init(cmd.argc, cmd.argv()));
    EXPECT_EQ(orb->orb_core(), Recording_Registry::pre_core);
    EXPECT_FALSE(Recording_Registry::pre_orb_made);
    EXPECT_TRUE(Recording_Registry::post_orb_made);
    EXPECT_EQ(3u, Recording_Registry::post_count);
    EXPECT_EQ(7u, Recording_Registry::post_slot);
    auto *const initializer =
        reinterpret_cast<PortableInterceptor::ORBInitializer *>(&cmd);
    PortableInterceptor::register_orb_initializer(initializer);
    ASSERT_EQ(1u, Recording_Registry::registered.size());
    EXPECT_EQ(initializer, Recording_Registry::registered[0]);
  });
}

TEST_F(ORB_Services_Test, RegisteringAnInitializerReachesTheLoadedRegistry) {
  in_fresh_process([] {
    qel_test::Quiet_Log log;
    // libZOT_PI, found by its bare name, makes the registry: it refuses a
    // nil initializer. Some sanitizers' interposed loaders (gcc's) do not
    // find the library: then there is no registry.
    try {
      PortableInterceptor::register_orb_initializer(nullptr);
      ADD_FAILURE() << "a nil initializer registered";
    } catch (const CORBA::INV_OBJREF &e) {
      EXPECT_EQ(0x5A4F0011u, e.minor());
    } catch (const CORBA::INTERNAL &e) {
      EXPECT_TRUE(QEL_TEST_ASAN || QEL_TEST_TSAN);
      EXPECT_EQ(0u, e.minor());
      EXPECT_NE(std::string::npos,
                log.text().find("ERROR: ORBInitializer Registry unable to "
                                "find the ORBInitializer Registry instance"));
    }
  });
}

// A service of a real library, loaded by a dynamic directive: a parser of
// libZOT's under another name.
const std::string fixture_directive =
    "dynamic Fixture Service_Object * " + std::string(QEL_TEST_LIB_DIR) +
    "/libZOT.so:_make_ZOT_FILE_Parser() \"\"\n";

TEST_F(ORB_Services_Test, TheDefaultSvcConfIsReadByTheProcess) {
  write("svc.conf", fixture_directive);
  in_fresh_process([] {
    Command cmd{"prog"};
    ORB_Ref orb(CORBA::ORB_init(cmd.argc, cmd.argv()));
    EXPECT_TRUE(has_service(QEL_Service_Config::global(), "Fixture"));
  });
}

// The process's gestalt stays unopened; the ORB's own reads the file.
TEST_F(ORB_Services_Test, ALocalGestaltReadsTheDefaultSvcConfItself) {
  write("svc.conf", fixture_directive);
  in_fresh_process([] {
    Command cmd{"prog", "-ORBGestalt", "LOCAL"};
    ORB_Ref orb(CORBA::ORB_init(cmd.argc, cmd.argv()));
    ASSERT_FALSE((orb == nullptr));
    QEL_Service_Gestalt *const own = orb->orb_core()->configuration();
    EXPECT_NE(QEL_Service_Config::global(), own);
    EXPECT_TRUE(has_service(own, "Fixture"));
    EXPECT_FALSE(has_service(QEL_Service_Config::global(), "Fixture"));
    EXPECT_EQ(0, QEL_Service_Config::global()->is_opened());
    EXPECT_TRUE(has_service(QEL_Service_Config::global(), "Resource_Factory"));
  });
}

TEST_F(ORB_Services_Test, SvcConfFilesAndDirectivesOfTheFirstOrb) {
  write("extra.conf", fixture_directive);
  in_fresh_process([] {
    Command cmd{"prog", "-ORBSvcConf", "extra.conf", "-ORBSvcConfDirective",
                "dynamic Other Service_Object * " +
                    std::string(QEL_TEST_LIB_DIR) +
                    "/libZOT.so:_make_ZOT_DLL_Parser() \"\""};
    ORB_Ref orb(CORBA::ORB_init(cmd.argc, cmd.argv()));
    EXPECT_TRUE(has_service(QEL_Service_Config::global(), "Fixture"));
    EXPECT_TRUE(has_service(QEL_Service_Config::global(), "Other"));
    EXPECT_EQ(1, cmd.argc);
  });
}

// A file that cannot be opened fails the first ORB as a failed directive
// does: INITIALIZE, the process's services set up all the same (still
// without "./svc.conf", which the named file stands in for), and a later
// ORB with good words is made. The error line needs no debug level.
TEST_F(ORB_Services_Test, AMissingSvcConfFileOfTheFirstOrbRaisesInitialize) {
  write("svc.conf", fixture_directive);
  in_fresh_process([] {
    qel_test::Quiet_Log log;
    Command cmd{"prog", "-ORBSvcConf", "missing.conf"};
    zot_test::expect_raises<CORBA::INITIALIZE>(
        0x5A4F0700u, [&] { CORBA::ORB_init(cmd.argc, cmd.argv()); });
    EXPECT_NE(std::string::npos,
              log.text().find("Error, unable to open file <missing.conf>, "
                              "referenced by -ORBSvcConf option"));
    EXPECT_EQ(nullptr, bound(""));
    EXPECT_FALSE(has_service(QEL_Service_Config::global(), "Fixture"));
    Command later{"prog"};
    ORB_Ref orb(CORBA::ORB_init(later.argc, later.argv(), "later"));
    EXPECT_FALSE(CORBA::is_nil(orb.get()));
  });
}

TEST_F(ORB_Services_Test, AMissingSvcConfFileOfALaterOrbRaisesInitialize) {
  in_fresh_process([] {
    Command good{"prog"};
    ORB_Ref a(CORBA::ORB_init(good.argc, good.argv()));
    ASSERT_FALSE((a == nullptr));
    qel_test::Quiet_Log log;
    Command bad{"prog", "-ORBSvcConf", "missing.conf"};
    zot_test::expect_raises<CORBA::INITIALIZE>(
        0x5A4F0700u, [&] { CORBA::ORB_init(bad.argc, bad.argv(), "second"); });
    EXPECT_EQ(nullptr, bound("second"));
  });
}

// A service of the fixture library whose init fails ("fail"), throws a
// std::runtime_error ("throw") or throws an int ("throw-int").
std::string fixture_service(const char *outcome) {
  return "dynamic Fx Service_Object * " + std::string(QEL_FIXTURE_DIR) +
         "/libqel_fx_services.so:_make_Fx_Service() \"fx " + outcome + "\"";
}

// Directives that cannot be carried out: one that does not parse, one that
// names a service nobody registered, one whose library is not there (its
// failed load leaves ENOENT, as a missing "./svc.conf" does), and services
// that refuse to start.
const std::vector<std::string> failing_directives = {
    "bogus",
    "static No_Such_Service \"\"",
    "dynamic Nothing Service_Object * no_such_library:_make_X() \"\"",
    fixture_service("fail"),
    fixture_service("throw"),
    fixture_service("throw-int")};

// Where the first ORB's failing directive is given: by
// -ORBSvcConfDirective, in a -ORBSvcConf file, or in "./svc.conf".
enum class Given { as_directive, in_file, in_default_file };
const char *const given_names[] = {"", " (in a file)", " (in ./svc.conf)"};

// The first ORB of a process given a good directive and then `directive`,
// which fails: INITIALIZE, not a nil ORB that the program's next call
// dereferences, nor an exception of the service's own. The process-wide
// services are set up all the same, the good directive included: the ORB
// table holds nothing, the thread's gestalt is restored, and the next
// ORB_init with good words works, in the process's gestalt or its own.
void first_orb_with_failing(const std::string &directive, Given given) {
  QEL_Service_Gestalt *const before = QEL_Service_Config::current();
  {
    qel_test::Quiet_Log log;
    std::vector<std::string> words{"prog"};
    if (given != Given::as_directive) {
      const char *const file =
          given == Given::in_file ? "failing.conf" : "svc.conf";
      std::ofstream(file) << fixture_directive << directive << '\n';
      if (given == Given::in_file)
        words.insert(words.end(), {"-ORBSvcConf", file});
    } else {
      words.insert(words.end(), {"-ORBSvcConfDirective", fixture_directive,
                                 "-ORBSvcConfDirective", directive});
    }
    Command bad(words);
    try {
      zot_test::expect_raises<CORBA::INITIALIZE>(0x5A4F0700u, [&] {
        CORBA::release(CORBA::ORB_init(bad.argc, bad.argv()));
      });
    } catch (...) {
      ADD_FAILURE() << "the service's exception came out of ORB_init";
    }
    // An ORB of its own would read it again.
    std::remove("svc.conf");
    EXPECT_NE(std::string::npos,
              log.text().find("Unable to initialize the Service Configurator"));
  }
  EXPECT_EQ(before, QEL_Service_Config::current());
  EXPECT_EQ(nullptr, bound(""));
  EXPECT_TRUE(has_service(QEL_Service_Config::global(), "Fixture"));
  Command good{"prog"};
  ORB_Ref orb(CORBA::ORB_init(good.argc, good.argv()));
  ASSERT_FALSE(CORBA::is_nil(orb.get()));
  EXPECT_EQ(orb->orb_core(), bound(""));
  CORBA::Object_var manager(
      orb->resolve_initial_references("ORBPolicyManager"));
  EXPECT_FALSE(CORBA::is_nil(manager.in()));
  EXPECT_TRUE(has_service(QEL_Service_Config::global(), "IIOP_Factory"));
  Command local{"prog", "-ORBGestalt", "LOCAL"};
  ORB_Ref own(CORBA::ORB_init(local.argc, local.argv(), "local"));
  EXPECT_FALSE(CORBA::is_nil(own.get()));
}

// Each directive, in each form, in a process of its own: only the first
// ORB sets up.
TEST_F(ORB_Services_Test, AFailedDirectiveOfTheFirstOrbRaisesInitialize) {
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  const std::string where = dir();
  for (const Given given :
       {Given::as_directive, Given::in_file, Given::in_default_file}) {
    for (const std::string &directive : failing_directives) {
      SCOPED_TRACE(directive + given_names[static_cast<int>(given)]);
      const int status = in_child([&] {
        ASSERT_EQ(0, ::chdir(where.c_str()));
        first_orb_with_failing(directive, given);
      });
      EXPECT_EQ(0, status);
    }
  }
}

// An option of the service configuration without its value (the last
// word, or one before another option) is refused as an -ORBSvcConf file
// that cannot be opened is, by the first ORB and by a later one, each
// case in a process of its own.
TEST_F(ORB_Services_Test, AServiceOptionWithoutItsValueRaisesInitialize) {
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  const std::vector<std::vector<std::string>> cases = {
      {"prog", "-ORBSvcConfDirective"},
      {"prog", "-ORBSvcConfDirective", "-ORBDebugLevel", "0"},
      {"prog", "-ORBSvcConf"}};
  const std::string where = dir();
  for (const std::vector<std::string> &words : cases) {
    SCOPED_TRACE(words[1] + " " + std::to_string(words.size()));
    const int status = in_child([&] {
      ASSERT_EQ(0, ::chdir(where.c_str()));
      qel_test::Quiet_Log log;
      for (const char *id : {"first", "later"}) {
        Command bad(words);
        zot_test::expect_raises<CORBA::INITIALIZE>(
            0x5A4F0700u, [&] { CORBA::ORB_init(bad.argc, bad.argv(), id); });
        EXPECT_EQ(nullptr, bound(id));
        Command good{"prog"};
        ORB_Ref orb(CORBA::ORB_init(good.argc, good.argv()));
        EXPECT_FALSE(CORBA::is_nil(orb.get())) << id;
      }
    });
    EXPECT_EQ(0, status);
  }
}

// The same directives in an ORB's own gestalt.
TEST_F(ORB_Services_Test, AFailedDirectiveOfALocalGestaltRaisesInitialize) {
  in_fresh_process([] {
    Command good{"prog"};
    ORB_Ref first(CORBA::ORB_init(good.argc, good.argv()));
    ASSERT_FALSE(CORBA::is_nil(first.get()));
    qel_test::Quiet_Log log;
    for (const std::string &directive : failing_directives) {
      SCOPED_TRACE(directive);
      Command bad{"prog", "-ORBGestalt", "LOCAL", "-ORBSvcConfDirective",
                  directive};
      zot_test::expect_raises<CORBA::INITIALIZE>(0x5A4F0700u, [&] {
        CORBA::release(CORBA::ORB_init(bad.argc, bad.argv(), "local"));
      });
      EXPECT_EQ(nullptr, bound("local"));
    }
  });
}

// A directive that fails in the ORB's own gestalt fails the ORB, whatever
// errno the failure left behind (a failed load leaves ENOENT).
TEST_F(ORB_Services_Test, AFailedDirectiveOfTheOrbsGestaltRaisesInitialize) {
  write("bad.conf",
        "dynamic Nothing Service_Object * no_such_library:_make_X() \"\"\n");
  in_fresh_process([] {
    qel_test::Quiet_Log log;
    Command cmd{"prog", "-ORBGestalt", "LOCAL", "-ORBSvcConf", "bad.conf"};
    zot_test::expect_raises<CORBA::INITIALIZE>(
        0x5A4F0700u, [&] { CORBA::ORB_init(cmd.argc, cmd.argv(), "local"); });
    EXPECT_NE(std::string::npos,
              log.text().find("Unable to initialize the Service Configurator"));
  });
}

TEST_F(ORB_Services_Test, ACountOfZeroWithAProgramNameIsRefused) {
  Command cmd{"prog"};
  int zero = 0;
  zot_test::expect_raises<CORBA::BAD_PARAM>(
      0x5A4F0011u, [&] { CORBA::ORB_init(zero, cmd.argv()); });
}

// Eight threads make ORBs while a service of the first one's set-up holds
// it: none returns before the set-up ends, each gets its ORB.
TEST_F(ORB_Services_Test, OrbsMadeWhileTheFirstSetsUpWaitForIt) {
  in_fresh_process([] {
    QEL_Service_Config::global()->insert(&held_service);
    std::atomic<int> returned{0};
    std::vector<CORBA::ORB_ptr> orbs(8, nullptr);
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
      Command cmd{"prog", "-ORBSvcConfDirective", "static Held_Service \"\""};
      orbs[0] = CORBA::ORB_init(cmd.argc, cmd.argv(), "orb0");
      ++returned;
    });
    {
      std::unique_lock<std::mutex> lock(gate().mutex);
      gate().changed.wait(lock, [] { return gate().entered; });
    }
    for (int i = 1; i < 8; ++i)
      threads.emplace_back([&, i] {
        Command cmd{"prog"};
        const std::string id = "orb" + std::to_string(i);
        orbs[i] = CORBA::ORB_init(cmd.argc, cmd.argv(), id.c_str());
        ++returned;
      });
    EXPECT_EQ(0, returned.load());
    {
      std::lock_guard<std::mutex> lock(gate().mutex);
      gate().open = true;
    }
    gate().changed.notify_all();
    for (std::thread &t : threads)
      t.join();
    for (int i = 0; i < 8; ++i) {
      EXPECT_FALSE(CORBA::is_nil(orbs[i])) << i;
      CORBA::release(orbs[i]);
    }
  });
}

// A loader an application registered before its first ORB is started
// with no arguments.
class Counting_Loader : public QEL_Service_Object {
public:
  int init(int argc, char *argv[]) override {
    ++inits;
    given_argc = argc;
    given_argv = argv;
    return 0;
  }
  static int inits, given_argc;
  static char **given_argv;
};
int Counting_Loader::inits = 0;
int Counting_Loader::given_argc = -1;
char **Counting_Loader::given_argv = nullptr;
QEL_Static_Svc_Descriptor counting_loader =
    zot_test::service_descriptor<Counting_Loader>("BiDirGIOP_Loader");

TEST_F(ORB_Services_Test, RecordedFactoryDirectivesAndLoadersRunOnce) {
  in_fresh_process([] {
    QEL_Service_Config::global()->process_directive(counting_loader, true);
    const std::string entry = "dynamic Entry Service_Object * " +
                              std::string(QEL_TEST_LIB_DIR) +
                              "/libZOT.so:_make_ZOT_FILE_Parser() \"\"";
    ZOT::ORB::default_svc_conf_entries(entry.c_str(), nullptr, nullptr);
    Command first{"prog"};
    ORB_Ref a(CORBA::ORB_init(first.argc, first.argv()));
    Command second{"prog"};
    ORB_Ref b(CORBA::ORB_init(second.argc, second.argv(), "second"));
    EXPECT_TRUE(has_service(QEL_Service_Config::global(), "Entry"));
    EXPECT_EQ(1, Counting_Loader::inits);
    EXPECT_EQ(0, Counting_Loader::given_argc);
    EXPECT_EQ(nullptr, Counting_Loader::given_argv);
  });
}

// What the process-wide step and an ORB's own step take out of the
// arguments, and what they leave for the core.
TEST_F(ORB_Services_Test, TheServiceOptionsAreTakenOut) {
  in_fresh_process([] {
    Command words{"prog",
                  "-ORBDebugLevel",
                  "5",
                  "-ORBNegotiateCodesets",
                  "0",
                  "-ORBIgnoreDefaultSvcConfFile",
                  "-ORBServiceConfigLoggerKey",
                  "key",
                  "-ORBSkipServiceConfigOpen",
                  "-ORBDebug",
                  "-ORBDaemon",
                  "-ORBOther",
                  "x"};
    ASSERT_EQ(0, ZOT::ORB::open_global_services(words.argc, words.argv()));
    EXPECT_EQ(13, words.argc); // the process-wide step works on a copy
    EXPECT_EQ(5u, ZOT_debug_level);
    EXPECT_TRUE(QEL::debug());
    QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> global(
        QEL_Service_Config::global());
    ASSERT_EQ(0, ZOT::ORB::open_services(global, words.argc, words.argv()));
    EXPECT_EQ((std::vector<std::string>{"prog", "-ORBNegotiateCodesets", "0",
                                        "-ORBOther", "x"}),
              words.left());
    // Joined values count; a value that looks like an option is none.
    for (const char *joined : {"-ORBDebugLevel3", "-ORBDebugLevel 3"}) {
      Command level{"prog", joined};
      ASSERT_EQ(0, ZOT::ORB::open_services(global, level.argc, level.argv()));
      EXPECT_EQ(3u, ZOT_debug_level) << joined;
      EXPECT_EQ(1, level.argc);
    }
    Command missing{"prog", "-ORBDebugLevel", "-ORBOther"};
    ASSERT_EQ(0, ZOT::ORB::open_services(global, missing.argc, missing.argv()));
    EXPECT_EQ(3u, ZOT_debug_level);
    EXPECT_EQ((std::vector<std::string>{"prog", "-ORBOther"}), missing.left());
    QEL::debug(false);
  });
}

// Whether thread `tid` of this process is asleep (waiting on a lock or a
// condition), read from procfs.
bool asleep(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)),
                   std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() &&
         text[end + 2] == 'S';
}

// The default ORB asked for while the first ORB is still setting up: the
// asker waits for the set-up without keeping the lock the set-up needs.
TEST_F(ORB_Services_Test, TheDefaultOrbWaitsForASetUpInProgress) {
  in_fresh_process([] {
    QEL_Service_Config::global()->insert(&held_service);
    ORB_Ref first;
    std::thread setting_up([&] {
      Command cmd{"prog", "-ORBSvcConfDirective", "static Held_Service \"\""};
      first.reset(CORBA::ORB_init(cmd.argc, cmd.argv(), "first"));
    });
    {
      std::unique_lock<std::mutex> lock(gate().mutex);
      gate().changed.wait(lock, [] { return gate().entered; });
    }
    std::atomic<pid_t> asker_tid{0};
    ZOT_ORB_Core *default_core = nullptr;
    std::thread asker([&] {
      asker_tid = static_cast<pid_t>(::syscall(SYS_gettid));
      default_core = ZOT_ORB_Core_instance();
    });
    // Generous: only a hang would take this long.
    for (int i = 0; i < 600000 && (asker_tid == 0 || !asleep(asker_tid)); ++i)
      std::this_thread::yield();
    {
      std::lock_guard<std::mutex> lock(gate().mutex);
      gate().open = true;
    }
    gate().changed.notify_all();
    setting_up.join();
    asker.join();
    EXPECT_NE(nullptr, first.get());
    // The first ORB bound is the default: either of the two.
    ASSERT_NE(nullptr, default_core);
    EXPECT_EQ(default_core, ZOT_ORB_Core_instance());
    EXPECT_NE(nullptr, bound(""));
  });
}

} // namespace
