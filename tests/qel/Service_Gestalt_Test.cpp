// The service gestalt: static and dynamic services driven through the
// directive nodes (as a parse applies them), loading from a real fixture
// library, the order of finalisation, opening and the default file.
#include "qel/Service_Gestalt.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Recorder.h"
#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/Object_Manager.h"
#include "qel/Parse_Node.h"
#include "qel/QEL.h"
#include "qel/Service_Config.h"
#include "qel/Service_Repository.h"
#include "qel/Service_Type.h"
#include "qel/Service_Type_Impl.h"
#include "qel/Static_Svc_Descriptor.h"
#include "qel/Svc_Conf_Param.h"
#include "support/Library_Mapped.h"
#include "support/Child_Process.h"
#include "support/Log_Capture.h"
#include "support/Temp_Dir.h"

namespace {

class Local_Service : public qel_fx::Recording_Service {
public:
  Local_Service() : Recording_Service("local") {}
};

// What the last Reentrant_Service's process_file gave.
int reentry_result = -2;

// Processes, from its init, the file its first parameter names: the file
// that loads it, in the test below.
class Reentrant_Service : public QEL_Service_Object {
public:
  int init(int argc, char *argv[]) override {
    if (argc > 0)
      reentry_result = QEL_Service_Config::current()->process_file(argv[0]);
    return 0;
  }
};

} // namespace

QEL_FACTORY_DEFINE(Local_Service)
QEL_FACTORY_DEFINE(Reentrant_Service)

namespace {

typedef QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> Gestalt_Ptr;

const std::string services_library =
    std::string(QEL_FIXTURE_DIR) + "/qel_fx_services";
const std::string services_file =
    std::string(QEL_FIXTURE_DIR) + "/libqel_fx_services.so";
const std::string singleton_user_library =
    std::string(QEL_FIXTURE_DIR) + "/qel_fx_singleton_user";

using qel_test::mapped;

// A gestalt with a repository of its own, as the broker makes for an ORB.
Gestalt_Ptr private_gestalt() {
  return Gestalt_Ptr(new QEL_Service_Gestalt(256, true, true));
}

// Applies a directive's node as a parse does, with the gestalt current;
// the errors it counted.
int apply(const Gestalt_Ptr &gestalt, QEL_Parse_Node &node) {
  QEL_Service_Config_Guard current(gestalt.get());
  int errors = 0;
  node.apply(gestalt.get(), errors);
  return errors;
}

// "dynamic <name> Service_Object * <fixture>:<function>() "<parameters>"".
std::unique_ptr<QEL_Parse_Node>
dynamic(const char *name, const char *parameters,
        const char *function = "_make_Fx_Service") {
  return std::make_unique<QEL_Dynamic_Node>(
      new QEL_Service_Type_Factory(
          name, SVC_OBJ_T,
          new QEL_Function_Node(services_library.c_str(), function), true),
      parameters);
}

// find() of the gestalt's repository, suspended services ignored or not.
int lookup(const Gestalt_Ptr &gestalt, const char *name,
           bool ignore_suspended = true, QEL_Service_Type **record = nullptr) {
  return gestalt->current_service_repository()->find(name, record,
                                                     ignore_suspended);
}

QEL_Static_Svc_Descriptor local_descriptor(const char *name) {
  return QEL_Static_Svc_Descriptor{name, SVC_OBJ_T, _make_Local_Service,
                                   DELETE_OBJECT | DELETE_SELF, 0};
}

// Opens without touching the default file, the logger's name or masks.
int quiet_open(const Gestalt_Ptr &gestalt) {
  return gestalt->open_i(nullptr, nullptr, true, true, true);
}

class Service_Gestalt_Test : public ::testing::Test {
protected:
  void SetUp() override {
    qel_fx_clear();
    // Load-time registration is only seen on a fresh load.
    ASSERT_FALSE(mapped(services_file));
  }
  void TearDown() override { EXPECT_FALSE(mapped(services_file)); }
};

TEST_F(Service_Gestalt_Test, StaticAndDynamicServicesLiveAndDieInOrder) {
  Gestalt_Ptr gestalt = private_gestalt();
  ASSERT_EQ(0, quiet_open(gestalt));
  QEL_Static_Svc_Descriptor descriptor = local_descriptor("Static_One");
  ASSERT_EQ(0, gestalt->insert(&descriptor));
  ASSERT_EQ(0, gestalt->load_static_svcs());
  EXPECT_EQ(-2, lookup(gestalt, "Static_One")); // registered, not yet active

  QEL_Static_Node static_one("Static_One", "stat a b");
  EXPECT_EQ(0, apply(gestalt, static_one));
  EXPECT_EQ(0, apply(gestalt, *dynamic("Dyn_One", "dyn x y")));
  EXPECT_STREQ("stat:init,a,b dyn:init,x,y ", qel_fx_events());
  EXPECT_TRUE(mapped(services_file));
  EXPECT_EQ(0, lookup(gestalt, "Static_One"));
  EXPECT_EQ(0, lookup(gestalt, "Dyn_One"));

  QEL_Suspend_Node suspend("Dyn_One");
  EXPECT_EQ(0, apply(gestalt, suspend));
  EXPECT_EQ(-2, lookup(gestalt, "Dyn_One"));
  QEL_Resume_Node resume("Dyn_One");
  EXPECT_EQ(0, apply(gestalt, resume));
  EXPECT_EQ(0, lookup(gestalt, "Dyn_One"));

  EXPECT_EQ(0, apply(gestalt, *dynamic("Dyn_Two", "dyn2")));
  QEL_Remove_Node remove("Dyn_Two");
  EXPECT_EQ(0, apply(gestalt, remove));
  EXPECT_EQ(-1, lookup(gestalt, "Dyn_Two"));
  EXPECT_EQ(1, apply(gestalt, remove)); // gone already
  EXPECT_STREQ("stat:init,a,b dyn:init,x,y dyn:suspend dyn:resume dyn2:init "
               "dyn2:fini dyn2:dtor ",
               qel_fx_events());

  // Closing finalises the services last to first, each once; "Fx_Loaded",
  // made while the library loaded, came before Dyn_One and was never
  // initialised, so it is only destroyed. With it goes the last reference
  // to the library, which is unloaded (destroying the object it exports).
  qel_fx_clear();
  EXPECT_EQ(0, gestalt->close());
  EXPECT_EQ(nullptr, gestalt->current_service_repository());
  EXPECT_STREQ("dyn:fini dyn:dtor loaded:dtor fx:dtor stat:fini stat:dtor ",
               qel_fx_events());
  EXPECT_FALSE(mapped(services_file));
  gestalt.reset();
  EXPECT_STREQ("dyn:fini dyn:dtor loaded:dtor fx:dtor stat:fini stat:dtor ",
               qel_fx_events());
}

TEST_F(Service_Gestalt_Test, StaticInitialiserRegistersIntoTheCurrentGestalt) {
  Gestalt_Ptr gestalt = private_gestalt();
  QEL_Service_Gestalt *global = QEL_Service_Config::global();
  ASSERT_NE(nullptr, global);
  ASSERT_NE(gestalt.get(), global);

  EXPECT_EQ(0, apply(gestalt, *dynamic("Dyn_One", "dyn")));
  QEL_Service_Type *loaded = nullptr;
  EXPECT_EQ(0, lookup(gestalt, "Fx_Loaded", false, &loaded));
  EXPECT_EQ(0, gestalt->find_static_svc_descriptor("Fx_Loaded"));
  EXPECT_NE(nullptr, gestalt->find_processed_static_svc("Fx_Loaded"));
  EXPECT_EQ(-1, global->find_static_svc_descriptor("Fx_Loaded"));
  EXPECT_EQ(nullptr, global->find_processed_static_svc("Fx_Loaded"));
  EXPECT_EQ(-1, global->current_service_repository()->find("Fx_Loaded"));
  // The current gestalt came back after the load.
  EXPECT_EQ(global, QEL_Service_Config::current());

  // The service made while loading holds the library too.
  ASSERT_NE(nullptr, loaded);
  EXPECT_NE(nullptr, loaded->dll().get_handle());
  EXPECT_EQ(0, gestalt->remove("Dyn_One"));
  EXPECT_TRUE(mapped(services_file));
  EXPECT_EQ(0, gestalt->remove("Fx_Loaded"));
  EXPECT_FALSE(mapped(services_file));
}

namespace {

// What the service of the next test does in the middle of its init: has
// another thread register a service of its own into the same gestalt.
QEL_Service_Gestalt *bystanders_gestalt = nullptr;
int bystanders_result = -2;

void register_bystander(const char *event) {
  if (std::strcmp(event, "paused:init") != 0)
    return;
  static QEL_Static_Svc_Descriptor bystander = local_descriptor("Bystander");
  std::thread other([] {
    bystanders_result = bystanders_gestalt->process_directive(bystander);
  });
  other.join();
}

} // namespace

// A load holds no lock of the repository while its library's service
// starts, so another thread registers meanwhile; only the services the
// loading thread registered take a reference to the library. (In a child:
// a lock held across the load would deadlock it until the alarm.)
TEST_F(Service_Gestalt_Test, ALoadRelocatesOnlyWhatItsOwnThreadRegistered) {
  const int status = qel_test::run_in_child([] {
    Gestalt_Ptr gestalt = private_gestalt();
    bystanders_gestalt = gestalt.get();
    qel_fx_on_record(register_bystander);
    if (apply(gestalt, *dynamic("Dyn_Paused", "paused")) != 0 ||
        bystanders_result != 0)
      return 1;
    QEL_Service_Type *loaded = nullptr, *bystander = nullptr;
    if (lookup(gestalt, "Fx_Loaded", false, &loaded) != 0 ||
        lookup(gestalt, "Bystander", false, &bystander) != 0)
      return 2;
    if (loaded->dll().get_handle() == nullptr ||
        bystander->dll().get_handle() != nullptr)
      return 3;
    return 0;
  });
  EXPECT_EQ(0, status);
}

TEST_F(Service_Gestalt_Test, AFailedServiceLeavesWhatItsLibraryRegistered) {
  Gestalt_Ptr gestalt = private_gestalt();
  EXPECT_EQ(1, apply(gestalt, *dynamic("Dyn_Bad", "bad fail")));
  EXPECT_EQ(-1, lookup(gestalt, "Dyn_Bad"));
  EXPECT_STREQ("bad:init,fail bad:dtor ", qel_fx_events());
  // Fx_Loaded's code is in the library: the library stays while it does.
  EXPECT_EQ(-2, lookup(gestalt, "Fx_Loaded"));
  EXPECT_TRUE(mapped(services_file));
  gestalt.reset();
  EXPECT_STREQ("bad:init,fail bad:dtor loaded:dtor fx:dtor ", qel_fx_events());
}

// A service whose init throws fails its directive as one returning -1
// does, in each form a directive takes: nothing of it stays registered,
// its object is destroyed, the error names what it threw, and the file
// that held it is processed again (it was not left in progress).
TEST_F(Service_Gestalt_Test, AServiceWhoseInitThrowsFailsItsDirective) {
  struct Case {
    const char *argument;
    const char *logged;
  };
  const Case cases[] = {
      {"throw", "init of 'T' threw: fixture service refused to start"},
      {"throw-int", "init of 'T' threw an exception"}};
  qel_test::TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.argument);
    qel_fx_clear();
    const std::string directive =
        "dynamic T Service_Object * " + services_library +
        ":_make_Fx_Service() \"t " + c.argument + "\"\n";
    const std::string path =
        dir.file((std::string(c.argument) + ".conf").c_str());
    FILE *f = std::fopen(path.c_str(), "w");
    std::fputs((directive + "dynamic Good Service_Object * " +
                services_library + ":_make_Fx_Service() \"good\"\n")
                   .c_str(),
               f);
    std::fclose(f);
    QEL_Static_Svc_Descriptor descriptor = local_descriptor("T");
    Gestalt_Ptr gestalt = private_gestalt();
    qel_test::Log_Capture capture;
    {
      qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
      errno = 0;
      EXPECT_EQ(1, gestalt->process_directive(directive.c_str()));
      EXPECT_EQ(EINVAL, errno);
      EXPECT_EQ(-1, lookup(gestalt, "T", false));
      for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(1, gestalt->process_file(path.c_str())) << round;
        EXPECT_EQ(0, lookup(gestalt, "Good")) << round;
      }
      ASSERT_EQ(0, gestalt->process_directive(descriptor));
      const std::string parameters = std::string("s ") + c.argument;
      QEL_Static_Node init_static("T", parameters.c_str());
      EXPECT_EQ(1, apply(gestalt, init_static));
      EXPECT_EQ(-1, lookup(gestalt, "T", false));
    }
    const std::string thrown = std::string(",") + c.argument;
    EXPECT_EQ("t:init" + thrown + " t:dtor t:init" + thrown +
                  " t:dtor good:init t:init" + thrown +
                  " t:dtor good:fini good:dtor good:init s:init" + thrown +
                  " s:dtor ",
              qel_fx_events());
    size_t logged = 0;
    for (const std::string &text : capture.texts)
      logged += text.find(c.logged) != std::string::npos;
    EXPECT_EQ(4u, logged);
    gestalt.reset();
  }
}

TEST_F(Service_Gestalt_Test, MissingLibraryOrFactoryCountsOneError) {
  Gestalt_Ptr gestalt = private_gestalt();
  QEL_Dynamic_Node no_library(
      new QEL_Service_Type_Factory(
          "Nowhere", SVC_OBJ_T,
          new QEL_Function_Node("qel_fx_no_such_library", "_make_X"), true),
      nullptr);
  EXPECT_EQ(1, apply(gestalt, no_library));
  EXPECT_EQ(1, apply(gestalt, *dynamic("No_Factory", "x", "_make_Nothing")));
  EXPECT_EQ(-1, lookup(gestalt, "No_Factory"));
  gestalt.reset();
  EXPECT_STREQ("loaded:dtor fx:dtor ", qel_fx_events());
}

TEST_F(Service_Gestalt_Test, DynamicReplacesAnActiveNamesakeButNotASuspended) {
  Gestalt_Ptr gestalt = private_gestalt();
  EXPECT_EQ(0, apply(gestalt, *dynamic("Dyn", "old")));
  // The old service is finalised before the new one is made.
  EXPECT_EQ(0, apply(gestalt, *dynamic("Dyn", "new")));
  EXPECT_STREQ("old:init old:fini old:dtor new:init ", qel_fx_events());

  // A suspended namesake stays while the new service is tried; when that
  // fails it is still there, and finalised in its turn.
  QEL_Suspend_Node suspend("Dyn");
  EXPECT_EQ(0, apply(gestalt, suspend));
  EXPECT_EQ(1, apply(gestalt, *dynamic("Dyn", "bad fail")));
  QEL_Service_Type *kept = nullptr;
  EXPECT_EQ(-2, lookup(gestalt, "Dyn", true, &kept));
  ASSERT_NE(nullptr, kept);
  qel_fx_clear();
  gestalt.reset();
  EXPECT_STREQ("new:fini new:dtor loaded:dtor fx:dtor ", qel_fx_events());
}

TEST_F(Service_Gestalt_Test, ObjectLocationLeavesTheObjectToItsLibrary) {
  Gestalt_Ptr gestalt = private_gestalt();
  QEL_Dynamic_Node object(
      new QEL_Service_Type_Factory("Obj", SVC_OBJ_T,
                                   new QEL_Object_Node(services_library.c_str(),
                                                       "qel_fx_object_service"),
                                   true),
      "obj");
  EXPECT_EQ(0, apply(gestalt, object));
  EXPECT_EQ(0, gestalt->remove("Obj"));
  // Finalised, not destroyed: the object is the library's.
  EXPECT_STREQ("obj:init obj:fini ", qel_fx_events());
  gestalt.reset();
}

TEST_F(Service_Gestalt_Test, StaticFunctionLocationUsesTheGestaltsDescriptors) {
  Gestalt_Ptr gestalt = private_gestalt();
  QEL_Static_Svc_Descriptor descriptor = local_descriptor("Local_Factory");
  QEL_Static_Svc_Descriptor no_factory = {"Empty", SVC_OBJ_T, nullptr, 3, 0};
  gestalt->insert(&descriptor);
  gestalt->insert(&no_factory);

  QEL_Dynamic_Node made(new QEL_Service_Type_Factory(
                            "Via_Static", SVC_OBJ_T,
                            new QEL_Static_Function_Node("Local_Factory"),
                            true),
                        "via p");
  EXPECT_EQ(0, apply(gestalt, made));
  EXPECT_EQ(0, lookup(gestalt, "Via_Static"));

  int errors = 0;
  QEL_Static_Function_Node unknown("Unknown");
  EXPECT_EQ(nullptr, unknown.symbol(gestalt.get(), errors));
  EXPECT_EQ(1, errors);
  errors = 0;
  QEL_Static_Function_Node empty("Empty");
  EXPECT_EQ(nullptr, empty.symbol(gestalt.get(), errors));
  EXPECT_EQ(2, errors);
  gestalt.reset();
  EXPECT_STREQ("via:init,p via:fini via:dtor ", qel_fx_events());
}

TEST_F(Service_Gestalt_Test, StaticDirectiveInitialisesOrRemovesTheService) {
  Gestalt_Ptr gestalt = private_gestalt();
  QEL_Static_Svc_Descriptor good = local_descriptor("Good");
  QEL_Static_Svc_Descriptor bad = local_descriptor("Bad");
  EXPECT_EQ(0, gestalt->process_directive(good));
  EXPECT_EQ(0, gestalt->process_directive(bad));

  QEL_Static_Node init_good("Good", "good");
  EXPECT_EQ(0, apply(gestalt, init_good));
  EXPECT_EQ(0, lookup(gestalt, "Good"));

  qel_test::Log_Capture capture;
  {
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    QEL_Static_Node init_bad("Bad", "bad fail");
    EXPECT_EQ(1, apply(gestalt, init_bad));
    QEL_Static_Node unknown("Unknown", nullptr);
    EXPECT_EQ(1, apply(gestalt, unknown));
  }
  // A failing service is removed.
  EXPECT_EQ(-1, lookup(gestalt, "Bad", false));
  EXPECT_STREQ("good:init bad:init,fail bad:dtor ", qel_fx_events());
  // The gestalt made no services of its static descriptors: a hint
  // follows the missing one.
  ASSERT_EQ(3u, capture.texts.size());
  EXPECT_NE(std::string::npos,
            capture.texts[0].find("ERROR: SG::initialize - static init of "
                                  "'Bad' failed (error: "));
  EXPECT_NE(std::string::npos,
            capture.texts[1].find("ERROR: SG::initialize - service "
                                  "'Unknown' was not located.\n"));
  EXPECT_NE(std::string::npos,
            capture.texts[2].find("hint: static services are made only when "
                                  "the option -y is given\n"));
}

TEST_F(Service_Gestalt_Test, StaticDirectiveBringsAGlobalServiceOver) {
  const pid_t pid = qel_test::spawn([] {
    static QEL_Static_Svc_Descriptor descriptor =
        local_descriptor("Global_Svc");
    QEL_Service_Gestalt *global = QEL_Service_Config::global();
    if (global->process_directive(descriptor) != 0)
      return 1;
    Gestalt_Ptr gestalt = private_gestalt();
    QEL_Static_Node init("Global_Svc", "gs p");
    if (apply(gestalt, init) != 0 || lookup(gestalt, "Global_Svc") != 0)
      return 2;
    // The global one is not touched; a second directive initialises the
    // local one again.
    if (global->current_service_repository()->find("Global_Svc") != -2)
      return 3;
    if (apply(gestalt, init) != 0)
      return 4;
    return std::string(qel_fx_events()) == "gs:init,p gs:init,p " ? 0 : 5;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

// Without -y the descriptors are declared but no service is made of them:
// the error says where to look.
TEST_F(Service_Gestalt_Test, AMissingStaticServiceHintsAtTheStaticsOption) {
  Gestalt_Ptr gestalt = private_gestalt();
  for (const bool no_statics : {true, false}) {
    SCOPED_TRACE(no_statics);
    gestalt->no_static_svcs(no_statics);
    qel_test::Log_Capture capture;
    {
      qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
      EXPECT_EQ(1, gestalt->process_directive("static Nowhere"));
    }
    std::vector<std::string> expected = {
        "ERROR: SG::initialize - service 'Nowhere' was not located.\n"};
    if (no_statics)
      expected.push_back("hint: static services are made only when the "
                         "option -y is given\n");
    // The syntax of the directive was fine: these are its only messages.
    ASSERT_EQ(expected.size(), capture.texts.size());
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_NE(std::string::npos, capture.texts[i].find(expected[i]))
          << capture.texts[i];
  }
}

// A library's static initialiser declares and processes static services on
// the thread that loads it, while other threads look them up.
TEST_F(Service_Gestalt_Test, StaticServiceListsServeLookupsDuringDeclarations) {
  constexpr int COUNT = 100;
  std::vector<std::string> names;
  std::vector<QEL_Static_Svc_Descriptor> descriptors;
  for (int i = 0; i < COUNT; ++i)
    names.push_back("Declared_" + std::to_string(i));
  for (const std::string &name : names)
    descriptors.push_back(local_descriptor(name.c_str()));
  const char *last = names.back().c_str();

  Gestalt_Ptr gestalt = private_gestalt();
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    started = true;
    do {
      QEL_Static_Svc_Descriptor *found = nullptr;
      gestalt->find_static_svc_descriptor(last, &found);
      gestalt->find_processed_static_svc(last);
    } while (!done);
  });
  while (!started)
    std::this_thread::yield();
  for (QEL_Static_Svc_Descriptor &descriptor : descriptors) {
    EXPECT_EQ(0, gestalt->insert(&descriptor));
    EXPECT_EQ(0, gestalt->process_directive(descriptor));
  }
  done = true;
  reader.join();

  QEL_Static_Svc_Descriptor *found = nullptr;
  EXPECT_EQ(0, gestalt->find_static_svc_descriptor(last, &found));
  EXPECT_EQ(&descriptors.back(), found);
  EXPECT_EQ(&descriptors.back(), gestalt->find_processed_static_svc(last));
}

// A service whose init processes the file that is loading it gets 0 and a
// warning instead of recursing until the stack runs out; the file is free
// again once done.
TEST_F(Service_Gestalt_Test, AFileIsNotProcessedAgainFromWithinItself) {
  qel_test::TempDir dir;
  const std::string path = dir.file("reentrant.conf");
  FILE *f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "static Reentrant \"%s\"\n", path.c_str());
  std::fclose(f);
  static QEL_Static_Svc_Descriptor descriptor = {
      "Reentrant", SVC_OBJ_T, _make_Reentrant_Service,
      DELETE_OBJECT | DELETE_SELF, 0};

  Gestalt_Ptr gestalt = private_gestalt();
  ASSERT_EQ(0, gestalt->process_directive(descriptor));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    reentry_result = -2;
    qel_test::Log_Capture capture;
    {
      qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
      EXPECT_EQ(0, gestalt->process_file(path.c_str()));
    }
    EXPECT_EQ(0, reentry_result);
    ASSERT_EQ(1u, capture.texts.size());
    EXPECT_NE(std::string::npos,
              capture.texts[0].find("Configuration file " + path +
                                    " is currently being processed. Ignoring "
                                    "recursive process_file().\n"));
  }
}

TEST_F(Service_Gestalt_Test, ForwardDeclaredNameRefusesADynamicDirective) {
  Gestalt_Ptr gestalt = private_gestalt();
  ASSERT_EQ(0, gestalt->current_service_repository()->insert(
                   new QEL_Service_Type("Fwd", nullptr, QEL_DLL(), false)));
  qel_test::Log_Capture capture;
  {
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    EXPECT_EQ(1, apply(gestalt, *dynamic("Fwd", "fwd")));
  }
  EXPECT_NE(std::string::npos,
            capture.last().find("name=Fwd - forward-declared;  recursive "
                                "initialization requests are ignored.\n"));
  EXPECT_STREQ("", qel_fx_events());
}

TEST_F(Service_Gestalt_Test, ParseArgsQueuesAndCopies) {
  Gestalt_Ptr gestalt = private_gestalt();
  char words[][16] = {"prog", "-k",    "host:7",   "-ny", "-S",
                      "   ",  "plain", "-fa.conf", "-n"};
  char *argv[9];
  for (int i = 0; i < 9; ++i)
    argv[i] = words[i];
  bool ignore_default = false;
  EXPECT_EQ(0, gestalt->parse_args_i(9, argv, ignore_default));
  EXPECT_TRUE(ignore_default);
  EXPECT_TRUE(gestalt->no_static_svcs());
  // The caller's vector may go away: the key was copied.
  std::memset(words, 'x', sizeof words);
  EXPECT_STREQ("host:7", gestalt->logger_key());

  Gestalt_Ptr other = private_gestalt();
  EXPECT_STREQ(QEL_Service_Gestalt::DEFAULT_LOGGER_KEY, other->logger_key());
  char prog[] = "prog", yes[] = "-y", k[] = "-k";
  char *more[] = {prog, yes, k};
  EXPECT_EQ(0, other->parse_args(3, more)); // -k without its key is passed
  EXPECT_FALSE(other->no_static_svcs());
  EXPECT_STREQ(QEL_Service_Gestalt::DEFAULT_LOGGER_KEY, other->logger_key());
  EXPECT_EQ(0, other->parse_args(0, nullptr));
}

TEST_F(Service_Gestalt_Test, TextAndFilesCountFailuresOrFail) {
  qel_test::TempDir dir;
  const std::string blank = dir.file("blank.conf");
  const std::string full = dir.file("full.conf");
  FILE *f = std::fopen(blank.c_str(), "w");
  std::fputs("  \n\t\n", f);
  std::fclose(f);
  f = std::fopen(full.c_str(), "w");
  std::fputs("dynamic X Service_Object * x:_make_X() \"\"\n", f);
  std::fclose(f);

  Gestalt_Ptr gestalt = private_gestalt();
  EXPECT_EQ(0, gestalt->process_directive("  "));
  EXPECT_EQ(0, gestalt->process_file(blank.c_str()));
  {
    qel_test::Log_Capture capture;
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    errno = 0;
    EXPECT_EQ(1, gestalt->process_file(full.c_str()));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(1, gestalt->process_directive("remove X"));
    EXPECT_EQ(EINVAL, errno);

    // The errors a record already counted are the result.
    QEL_Svc_Conf_Param param(gestalt.get(), "");
    param.yyerrno = 3;
    EXPECT_EQ(3, gestalt->process_directives_i(&param));
  }
  EXPECT_EQ(-1, gestalt->process_file(dir.file("missing.conf").c_str()));
  EXPECT_EQ(ENOENT, errno);

  // A file whose name is a live service is taken to be in progress.
  const QEL_DLL none;
  ASSERT_EQ(0, gestalt->current_service_repository()->insert(
                   new QEL_Service_Type(full.c_str(), nullptr, none, true)));
  qel_test::Log_Capture capture;
  {
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    EXPECT_EQ(0, gestalt->process_file(full.c_str()));
  }
  EXPECT_NE(std::string::npos,
            capture.last().find("is currently being processed. Ignoring "
                                "recursive process_file().\n"));
}

// Opening changes the logger's state and reads the working directory: each
// case runs in a child, which exits with the number of the first check
// that failed.
TEST_F(Service_Gestalt_Test, OpeningOnceAndTheDefaultFile) {
  qel_test::TempDir dir;
  const pid_t pid = qel_test::spawn([&dir] {
    if (::chdir(dir.path().c_str()) != 0)
      return 100;
    static QEL_Static_Svc_Descriptor descriptor = local_descriptor("Statics");

    // Nothing given and no ./svc.conf: ENOENT, after the static services.
    Gestalt_Ptr g1 = private_gestalt();
    g1->insert(&descriptor);
    errno = 0;
    if (g1->open_i("prog", nullptr, false, false, true) != -1 ||
        errno != ENOENT)
      return 1;
    if (lookup(g1, "Statics") != -2)
      return 2;
    // Opened again: counted only; two closes release the repository.
    if (g1->open_i("prog") != 0 || g1->is_opened() != 2)
      return 3;
    g1->close();
    if (g1->current_service_repository() == nullptr)
      return 4;
    g1->close();
    if (g1->current_service_repository() != nullptr || g1->close() != 0)
      return 5;

    // Only -S: the default file is not queued, the directive runs.
    Gestalt_Ptr g2 = private_gestalt();
    char prog[] = "prog", S[] = "-S", blank[] = " ", f[] = "-f",
         missing[] = "missing.conf";
    char *only_s[] = {prog, S, blank};
    if (g2->parse_args(3, only_s) != 0 || g2->open_i("prog") != 0)
      return 6;

    // A named file that is missing: -1 with ENOENT.
    Gestalt_Ptr g3 = private_gestalt();
    char *named[] = {prog, f, missing};
    errno = 0;
    if (g3->parse_args(3, named) != 0 || g3->open_i("prog") != -1 ||
        errno != ENOENT)
      return 7;

    // With ./svc.conf present it goes first, then the named file; named
    // itself it is read once. The load guard of each file names it.
    for (const char *name : {"svc.conf", "a.conf"}) {
      FILE *file = std::fopen(name, "w");
      if (file == nullptr)
        return 8;
      std::fclose(file);
    }
    QEL::debug(true);
    qel_test::Log_Capture capture;
    {
      qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
      Gestalt_Ptr g4 = private_gestalt();
      char a[] = "a.conf", self[] = "./svc.conf";
      char *with_a[] = {prog, f, a};
      if (g4->parse_args(3, with_a) != 0 ||
          g4->open_i("prog", nullptr, true, false, true) != 0)
        return 9;
      Gestalt_Ptr g5 = private_gestalt();
      char *with_self[] = {prog, f, self};
      if (g5->parse_args(3, with_self) != 0 ||
          g5->open_i("prog", nullptr, true, false, true) != 0)
        return 10;
    }
    QEL::debug(false);
    std::string files;
    for (const std::string &text : capture.texts)
      if (text.find("STDG::<ctor>") != std::string::npos)
        files +=
            text.substr(text.find("name=") + 5,
                        text.find(" - beginning") - text.find("name=") - 5) +
            " ";
    return files == "./svc.conf a.conf ./svc.conf " ? 0 : 11;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

// At process exit the framework finalises the process-wide services; what
// they report leaves the child through a pipe.
int exit_report = -1;

class Exit_Service : public QEL_Service_Object {
public:
  ~Exit_Service() override { report("dtor "); }
  int fini() override { return report("fini "); }

private:
  static int report(const char *what) {
    return ::write(exit_report, what, std::strlen(what)) > 0 ? 0 : -1;
  }
};

} // namespace

QEL_FACTORY_DEFINE(Exit_Service)

namespace {

TEST_F(Service_Gestalt_Test, ProcessExitFinalisesTheProcessWideServices) {
  int fd[2];
  ASSERT_EQ(0, ::pipe(fd));
  const pid_t pid = qel_test::spawn([&fd] {
    ::close(fd[0]);
    exit_report = fd[1];
    static QEL_Static_Svc_Descriptor descriptor = {
        "Exit_Svc", SVC_OBJ_T, _make_Exit_Service, DELETE_OBJECT | DELETE_SELF,
        0};
    QEL_Service_Gestalt *global = QEL_Service_Config::global();
    if (global->process_directive(descriptor) != 0 ||
        global->initialize("Exit_Svc", nullptr) != 0)
      return 1;
    std::exit(0);
  });
  ::close(fd[1]);
  const std::string reported = qel_test::read_all(fd[0]);
  ::close(fd[0]);
  EXPECT_EQ(0, qel_test::wait_child(pid));
  EXPECT_EQ("fini dtor ", reported);
}

} // namespace

namespace {

// At exit the process-wide services are finalised after the main thread's
// thread-local objects are gone, and closing a service's library records
// the loader's answer about it (the library's own unload policy, missing
// here): that must not write into freed memory. The thread has a long
// loader error already, so a freed text would be reused.
TEST_F(Service_Gestalt_Test, ProcessExitClosesLoadedLibrariesSafely) {
  const int status = qel_test::run_in_child([] {
    QEL_Service_Gestalt *global = QEL_Service_Config::global();
    qel_test::Quiet_Log quiet;
    const std::string missing =
        "dynamic Gone Service_Object * " + std::string(QEL_FIXTURE_DIR) +
        "/no_such_library_with_a_long_name_indeed:_make_Gone() \"\"";
    if (global->process_directive(missing.c_str()) != 1)
      return 1;
    const std::string loaded = "dynamic Fx Service_Object * " +
                               singleton_user_library +
                               ":_make_Fx_Singleton_User() \"\"";
    if (global->process_directive(loaded.c_str()) != 0)
      return 2;
    std::exit(0);
  });
  EXPECT_EQ(0, status);
}

} // namespace

namespace {

// The initialiser of a library loaded by a directive makes a process-wide
// object under the static-object lock and declares a service, while
// another thread takes that lock too: the loader runs under no library
// record's lock (taken after it, as shut-down does when it closes the
// libraries) and not under the repository's. ThreadSanitizer checks the
// order of every lock taken, shut-down included.
TEST_F(Service_Gestalt_Test,
       LoadingALibraryThatMakesSingletonsKeepsTheLockOrder) {
  const int status = qel_test::run_in_child([] {
    QEL_Service_Gestalt *global = QEL_Service_Config::global();
    std::thread other([] {
      for (int i = 0; i < 100; ++i) {
        QEL_Static_Object_Guard guard;
        QEL_Service_Config::current();
      }
    });
    const std::string directive =
        "dynamic Fx_Singleton_User Service_Object * " + singleton_user_library +
        ":_make_Fx_Singleton_User() \"su\"";
    const int result = global->process_directive(directive.c_str());
    other.join();
    if (result != 0)
      return 1;
    if (global->current_service_repository()->find("Fx_Singleton_User_Static",
                                                   nullptr, false) != 0)
      return 2;
    std::exit(0);
  });
  EXPECT_EQ(0, status);
}

} // namespace
