// The POA's strategy factories found by name: which strategy each policy
// value gets, which objects are shared and which are made per POA, how a
// missing service is reported, and that a service registered under a
// strategy's name replaces the built-in one.

#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Log_Msg.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Svc_Conf_Tokens.h"
#include "support/Child_Process.h"
#include "support/Failing_Nothrow_New.h"
#include "support/Log_Capture.h"
#include "support/Service_Scope.h"
#include "zot/portable_server/IdAssignmentStrategies.h"
#include "zot/portable_server/IdUniquenessStrategies.h"
#include "zot/portable_server/ImplicitActivationStrategies.h"
#include "zot/portable_server/LifespanStrategyPersistent.h"
#include "zot/portable_server/LifespanStrategyTransient.h"
#include "zot/portable_server/StrategyFactories.h"
#include "zot/portable_server/Strategy_Services.h"
#include "zot/portable_server/ThreadStrategyORBControl.h"
#include "zot/portable_server/ThreadStrategySingle.h"
#include "zot/types/Debug.h"

namespace PS = ZOT::Portable_Server;
using namespace PortableServer;

namespace {

// A request processing factory that only records what it was asked.
class Recording_RP_Factory : public PS::RequestProcessingStrategyFactory {
public:
  // Returns null for every pair of values, so a caller gets no strategy from this factory. What a
  // test looks at afterwards is the list of questions, not the result.
  PS::RequestProcessingStrategy *
  create(RequestProcessingPolicyValue rp,
         ServantRetentionPolicyValue sr) override {
    // Appends, so the index in the list is the order of the calls, and a repeated question is
    // stored again instead of being merged.
    asked.push_back({rp, sr});
    return nullptr;
  }
  // Nothing to free, because create never makes an object.
  void destroy(PS::RequestProcessingStrategy *) override {}

  // In each pair the first member is the request processing value and the second the retention
  // value, the same order as the parameters of create.
  std::vector<
      std::pair<RequestProcessingPolicyValue, ServantRetentionPolicyValue>>
      asked;
};

// A thread strategy an application registers in place of the shared one.
class Application_Thread_Strategy : public PS::ThreadStrategy {
public:
  // The comma operator runs the increment first and then yields 0, so the count goes up while the
  // caller still sees a result of 0.
  int enter() override { return ++entered, 0; }
  int exit() override { return 0; }
  // Reports the value whose shared strategy this class stands in for, matching the service name it
  // is registered under below.
  ThreadPolicyValue type() const override { return ORB_CTRL_MODEL; }
  // Starts at zero and is raised by enter alone, so a test can tell from it that a call made
  // through the base class arrived at this very object.
  int entered = 0;
};

} // namespace

// These lines stand between the two unnamed namespaces: after the classes they are given, and
// before the descriptors, which use the _make_ functions they provide.
QEL_FACTORY_DEFINE(Recording_RP_Factory)
QEL_FACTORY_DEFINE(Application_Thread_Strategy)

namespace {

// This descriptor and the next share one make function but differ in name, so each service gets a
// recorder of its own and the two lists of questions stay apart.
QEL_Static_Svc_Descriptor activator_recorder = {
    "RequestProcessingStrategyServantActivatorFactory", SVC_OBJ_T,
    _make_Recording_RP_Factory, DELETE_OBJECT | DELETE_SELF, 0};
QEL_Static_Svc_Descriptor locator_recorder = {
    "RequestProcessingStrategyServantLocatorFactory", SVC_OBJ_T,
    _make_Recording_RP_Factory, DELETE_OBJECT | DELETE_SELF, 0};
// The name is the same as that of the library's shared strategy. Lookup goes by name, so this is
// what lets the object take the built-in one's place.
QEL_Static_Svc_Descriptor application_orb_control = {
    "ThreadStrategyORBControl", SVC_OBJ_T, _make_Application_Thread_Strategy,
    DELETE_OBJECT | DELETE_SELF, 0};

// A private configuration holding the 25 services, all but `except`.
class Strategy_Services {
public:
  // The comparison is with the service name, not the class name. A name that matches no service
  // leaves nothing out, so a misspelt one would make a test of a missing service run with the full
  // set.
  explicit Strategy_Services(const char *except = "") {
// Expands to one registration per entry of the list. The check is EXPECT and not ASSERT because a
// fatal assertion returns from its function in a way a constructor does not allow; the service
// name in the message tells which entry failed.
#define ZOT_ADD(CLS, NAME)                                                     \
  if (std::string(NAME) != except) {                                           \
    EXPECT_EQ(0, scope.add(qel_svc_desc_##CLS)) << NAME;                       \
  }
    ZOT_POA_STRATEGY_SERVICES(ZOT_ADD)
#undef ZOT_ADD
  }

  // T is the type the caller wants to see the service as, usually an interface but sometimes a
  // concrete test class. A service of another class under that name does not count as found, so
  // callers that go on to use the pointer depend on the right T.
  template <class T> T *top(const char *name) {
    return scope.find<T>(name);
  }

  // Public because tests add further descriptors to it once the constructor has registered the
  // library's own.
  qel_test::Service_Scope scope;
};

// The services are registered process-wide too when the library loads: a
// test of a missing one runs in a child that removes it there as well.
template <class F> void without_service(const char *name, F body) {
  // The child's exit value is the way its failures reach the parent: 1 if a check failed, 0 if
  // not. An ASSERT inside body leaves just that body, so the HasFailure line still runs and
  // reports it.
  EXPECT_EQ(0, qel_test::run_in_child([&] {
              // A forked process tells its logger its own id.
              QEL_Log_Msg::instance()->sync(nullptr);
              // Happens in the child, so the parent's process-wide services stay whole and the
              // next case starts from the full set.
              QEL_Service_Config::global()->remove(name);
              // The same name is left out of the private configuration too. Were it missing from
              // just one of the two places, the lookup could still find it in the other.
              Strategy_Services services(name);
              body(services);
              return ::testing::Test::HasFailure() ? 1 : 0;
            }));
}

// Builds the process and thread id that start a logged line, for example "(120|121) " for process
// 120 and thread 121. It has to be called in the process that logs: a value worked out before the
// fork would carry the parent's id and never match the child's line.
std::string prefix() {
  return "(" + std::to_string(::getpid()) + "|" +
         std::to_string(static_cast<int>(QEL_OS::thr_gettid())) + ") ";
}

} // namespace

// Takes one strategy from a factory twice and compares addresses: equal means shared, different
// means made per POA. The second half gives the objects back and then uses the shared ones again.
TEST(Strategy_Factories, SharedStrategiesAreTheServiceObjectsPerPOAOnesAreNew) {
  Strategy_Services services;
  auto *thread =
      services.top<PS::ThreadStrategyFactory>("ThreadStrategyFactory");
  auto *assignment = services.top<PS::IdAssignmentStrategyFactory>(
      "IdAssignmentStrategyFactory");
  auto *uniqueness = services.top<PS::IdUniquenessStrategyFactory>(
      "IdUniquenessStrategyFactory");
  auto *implicit = services.top<PS::ImplicitActivationStrategyFactory>(
      "ImplicitActivationStrategyFactory");
  auto *lifespan =
      services.top<PS::LifespanStrategyFactory>("LifespanStrategyFactory");
  // Fatal, because each of the five pointers is dereferenced below without another check.
  ASSERT_TRUE(thread && assignment && uniqueness && implicit && lifespan);

  // Shared: both POAs get the registered object itself.
  auto *orb_ctrl = thread->create(ORB_CTRL_MODEL);
  EXPECT_EQ(orb_ctrl, thread->create(ORB_CTRL_MODEL));
  // Equality between two calls would also hold for an object the factory keeps to itself.
  // Comparing with the service found by name shows that it is the registered one.
  EXPECT_EQ(orb_ctrl,
            services.top<PS::ThreadStrategy>("ThreadStrategyORBControl"));
  auto *system = assignment->create(SYSTEM_ID);
  EXPECT_EQ(system, assignment->create(SYSTEM_ID));
  EXPECT_TRUE(system->has_system_id());
  auto *user = assignment->create(USER_ID);
  EXPECT_FALSE(user->has_system_id());
  // has_system_id shows just the behaviour; the cast pins down the class as well.
  EXPECT_NE(nullptr, dynamic_cast<PS::IdAssignmentStrategyUser *>(user));
  auto *multiple = uniqueness->create(MULTIPLE_ID);
  EXPECT_EQ(multiple, uniqueness->create(MULTIPLE_ID));
  EXPECT_TRUE(
      implicit->create(IMPLICIT_ACTIVATION)->allow_implicit_activation());
  EXPECT_FALSE(
      implicit->create(NO_IMPLICIT_ACTIVATION)->allow_implicit_activation());

  // Per POA: two POAs, two objects, each of its value's class.
  PS::ThreadStrategy *single[] = {thread->create(SINGLE_THREAD_MODEL),
                                  thread->create(SINGLE_THREAD_MODEL)};
  PS::IdUniquenessStrategy *unique[] = {uniqueness->create(UNIQUE_ID),
                                        uniqueness->create(UNIQUE_ID)};
  PS::LifespanStrategy *transient[] = {lifespan->create(TRANSIENT),
                                       lifespan->create(TRANSIENT)};
  PS::LifespanStrategy *persistent = lifespan->create(PERSISTENT);
  // Both objects of a pair are still alive here, which is what makes the comparison sound. Had the
  // first been destroyed before the second was made, the allocator could have reused its address.
  EXPECT_NE(single[0], single[1]);
  EXPECT_NE(unique[0], unique[1]);
  EXPECT_NE(transient[0], transient[1]);
  EXPECT_NE(nullptr, dynamic_cast<PS::ThreadStrategySingle *>(single[0]));
  EXPECT_NE(nullptr, dynamic_cast<PS::IdUniquenessStrategyUnique *>(unique[0]));
  EXPECT_NE(nullptr,
            dynamic_cast<PS::LifespanStrategyTransient *>(transient[0]));
  EXPECT_NE(nullptr,
            dynamic_cast<PS::LifespanStrategyPersistent *>(persistent));

  // Giving back: per-POA objects are deleted (LeakSanitizer sees the rest),
  // shared ones stay registered and usable.
  for (auto *s : single)
    thread->destroy(s);
  for (auto *s : unique)
    uniqueness->destroy(s);
  for (auto *s : transient)
    lifespan->destroy(s);
  // Each strategy goes back to the top-level factory it came from, although a second-level factory
  // did the making.
  lifespan->destroy(persistent);
  // For a shared strategy destroy must leave the object alone. If it were deleted here, the
  // lookups and calls below would touch freed memory.
  thread->destroy(orb_ctrl);
  uniqueness->destroy(multiple);
  assignment->destroy(system);
  EXPECT_EQ(orb_ctrl,
            services.top<PS::ThreadStrategy>("ThreadStrategyORBControl"));
  // Calls through the pointer obtained before destroy, so it shows that the object itself still
  // works and not merely that its name is still registered.
  EXPECT_EQ(0, orb_ctrl->enter());
  EXPECT_TRUE(multiple->allow_multiple_activations());
  EXPECT_EQ(multiple, uniqueness->create(MULTIPLE_ID));
}

TEST(Strategy_Factories, ServantManagerFactoryFollowsRetention) {
  Strategy_Services services;
  // The built-in factories already hold these two names, and adding the recorders afterwards puts
  // them in their place. The other order would leave the built-in ones to answer.
  ASSERT_EQ(0, services.scope.add(activator_recorder));
  ASSERT_EQ(0, services.scope.add(locator_recorder));
  auto *top = services.top<PS::RequestProcessingStrategyFactory>(
      "RequestProcessingStrategyFactory");
  ASSERT_NE(nullptr, top);
  // The results are dropped since the recorders return null. The counts are uneven on purpose of
  // the check: one NON_RETAIN and two RETAIN calls must give 1 and 2, so swapped factories would
  // show up as 2 and 1.
  top->create(USE_SERVANT_MANAGER, NON_RETAIN);
  top->create(USE_SERVANT_MANAGER, RETAIN);
  top->create(USE_SERVANT_MANAGER, RETAIN);

  // Asking for the recorder's own class also proves the replacement took place, since a built-in
  // factory under this name would not be found as that type.
  auto *activator = services.top<Recording_RP_Factory>(
      "RequestProcessingStrategyServantActivatorFactory");
  auto *locator = services.top<Recording_RP_Factory>(
      "RequestProcessingStrategyServantLocatorFactory");
  ASSERT_TRUE(activator && locator);
  // Fatal, because the next line reads element 0, which does not exist in an empty list.
  ASSERT_EQ(1u, locator->asked.size());
  EXPECT_EQ(NON_RETAIN, locator->asked[0].second);
  ASSERT_EQ(2u, activator->asked.size());
  // Index 1 is the second RETAIN call, so the values are shown to be passed on afresh for a
  // repeated question.
  EXPECT_EQ(USE_SERVANT_MANAGER, activator->asked[1].first);
  EXPECT_EQ(RETAIN, activator->asked[1].second);
}

TEST(Strategy_Factories, ApplicationServiceReplacesTheSharedThreadStrategy) {
  // A bare scope, not Strategy_Services: that one's constructor registers the library's thread
  // strategy, and this test needs the application's to be there first.
  qel_test::Service_Scope scope;
  // Registered before the library's own: registering those later keeps it.
  ASSERT_EQ(0, scope.add(application_orb_control));
  // Must return 0 even though the name is taken: finding the name in use is no error, and the
  // object registered earlier stays.
  ASSERT_EQ(0, scope.gestalt()->process_directive(
                   qel_svc_desc_ThreadStrategyORBControl, false));
  // No second-level factory is needed for ORB_CTRL_MODEL, because the top-level factory looks the
  // shared strategy up directly by its name.
  ASSERT_EQ(0, scope.gestalt()->process_directive(
                   qel_svc_desc_ThreadStrategyFactoryImpl, false));
  auto *top = scope.find<PS::ThreadStrategyFactory>("ThreadStrategyFactory");
  ASSERT_NE(nullptr, top);
  auto *strategy = top->create(ORB_CTRL_MODEL);
  // A null result here would mean that the library's own strategy had won the name.
  auto *own = dynamic_cast<Application_Thread_Strategy *>(strategy);
  ASSERT_NE(nullptr, own);
  EXPECT_EQ(strategy, top->create(ORB_CTRL_MODEL));
  // Called through the interface, while the count is read through the derived pointer. A count of
  // 1 shows that both lead to the same object.
  strategy->enter();
  EXPECT_EQ(1, own->entered);
}

// A service of the right name but another class is no service at all.
TEST(Strategy_Factories, ServiceOfAnotherClassCountsAsMissing) {
  Strategy_Services services;
  // The make function builds a request processing factory, while the name belongs to a thread
  // strategy. The name lookup therefore succeeds and the type is what fails.
  QEL_Static_Svc_Descriptor impostor = {"ThreadStrategyORBControl", SVC_OBJ_T,
                                        _make_Recording_RP_Factory,
                                        DELETE_OBJECT | DELETE_SELF, 0};
  ASSERT_EQ(0, services.scope.add(impostor));
  // Declared before the logger state, which is given its address. Locals are destroyed in reverse
  // order, so the capture outlives the state pointing to it.
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  auto *top = services.top<PS::ThreadStrategyFactory>("ThreadStrategyFactory");
  EXPECT_EQ(nullptr, top->create(ORB_CTRL_MODEL));
  ASSERT_EQ(1u, capture.texts.size());
  // Position 0 means that the text starts with this line. The rest is errno's text, which varies,
  // so the whole string is not compared.
  EXPECT_EQ(0u,
            capture.texts[0].find(
                prefix() + "ERROR, Unable to get ThreadStrategyORBControl: "))
      << capture.texts[0];
}

// Each top-level factory whose second-level service is gone: its line, and
// no strategy.
TEST(Strategy_Factories, MissingSecondLevelServiceIsLoggedByThePolicysRule) {
  struct Case {
    // The service name handed to without_service, which takes it out of both the process-wide and
    // the private configuration.
    const char *missing;
    // Returns void pointers so that strategies with different interfaces fit into one table. A
    // null strategy pointer stays null in the conversion, and null is all that is checked.
    std::function<void *(Strategy_Services &)> create;
    // Empty: nothing logged. A text ending in ": " is followed by errno's.
    std::string line;
  };
  const std::vector<Case> cases = {
      {"ThreadStrategySingleFactory",
       [](Strategy_Services &s) -> void * {
         // SINGLE_THREAD_MODEL is the value that needs the factory taken away here; ORB_CTRL_MODEL
         // would go to the shared strategy and not miss it.
         return s.top<PS::ThreadStrategyFactory>("ThreadStrategyFactory")
             ->create(SINGLE_THREAD_MODEL);
       },
       "ERROR, Unable to get ThreadStrategySingleFactory: "},
      {"IdUniquenessStrategyMultiple",
       [](Strategy_Services &s) -> void * {
         // For MULTIPLE_ID the missing service is the shared strategy itself, not a factory. The
         // same holds for the SYSTEM_ID and IMPLICIT_ACTIVATION cases that follow.
         return s
             .top<PS::IdUniquenessStrategyFactory>(
                 "IdUniquenessStrategyFactory")
             ->create(MULTIPLE_ID);
       },
       "ERROR, Unable to get IdUniquenessStrategyMultiple: "},
      {"IdAssignmentStrategySystem",
       [](Strategy_Services &s) -> void * {
         return s
             .top<PS::IdAssignmentStrategyFactory>(
                 "IdAssignmentStrategyFactory")
             ->create(SYSTEM_ID);
       },
       "ERROR, Unable to get IdAssignmentStrategySystem\n"},
      {"ImplicitActivationStrategyImplicit",
       [](Strategy_Services &s) -> void * {
         return s
             .top<PS::ImplicitActivationStrategyFactory>(
                 "ImplicitActivationStrategyFactory")
             ->create(IMPLICIT_ACTIVATION);
       },
       "ERROR, Unable to get ImplicitActivationStrategyImplicit\n"},
      {"LifespanStrategyTransientFactory",
       [](Strategy_Services &s) -> void * {
         return s.top<PS::LifespanStrategyFactory>("LifespanStrategyFactory")
             ->create(TRANSIENT);
       },
       "ERROR, Unable to get LifespanStrategyTransientFactory\n"},
      {"RequestProcessingStrategyDefaultServantFactory",
       [](Strategy_Services &s) -> void * {
         // The line expected here carries the name of the top-level factory, not that of the
         // missing service, unlike the other logged cases in the table.
         return s
             .top<PS::RequestProcessingStrategyFactory>(
                 "RequestProcessingStrategyFactory")
             ->create(USE_DEFAULT_SERVANT, RETAIN);
       },
       "ERROR, Unable to get RequestProcessingStrategyFactory: "},
      // Quiet unless the broker is talkative.
      {"ServantRetentionStrategyNonRetainFactory",
       [](Strategy_Services &s) -> void * {
         return s
             .top<PS::ServantRetentionStrategyFactory>(
                 "ServantRetentionStrategyFactory")
             ->create(NON_RETAIN);
       },
       ""},
  };
  // Each case forks its own child, so a service removed for one case is present again for the
  // next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.missing);
    without_service(c.missing, [&](Strategy_Services &services) {
      qel_test::Log_Capture capture;
      qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
      // Runs in the child, where a failed check is printed; the parent learns of it through the
      // exit value.
      EXPECT_EQ(nullptr, c.create(services));
      if (c.line.empty()) {
        EXPECT_TRUE(capture.texts.empty()) << capture.last();
        // Leaves the body alone, after which without_service still works out the child's result.
        // It also keeps an empty line away from back() below, which is undefined for an empty
        // string.
        return;
      }
      ASSERT_EQ(1u, capture.texts.size());
      // A line ending in a newline is complete and is compared whole. One ending in ": " goes on
      // with errno's text, so just its start is compared.
      if (c.line.back() == '\n')
        EXPECT_EQ(prefix() + c.line, capture.texts[0]);
      else
        EXPECT_EQ(0u, capture.texts[0].find(prefix() + c.line))
            << capture.texts[0];
      // Entry 0 of types belongs to entry 0 of texts. The cast gives the enumerator the type the
      // capture stores.
      EXPECT_EQ(static_cast<unsigned long>(LM_ERROR), capture.types[0]);
    });
  }
}

TEST(Strategy_Factories, MissingRetentionServiceIsLoggedWhenTalkative) {
  without_service(
      "ServantRetentionStrategyRetainFactory", [](Strategy_Services &services) {
        // Set inside the child, so the level ends with that process and needs no restoring. It
        // must come before create, which is the call expected to log.
        ZOT_debug_level = 2;
        qel_test::Log_Capture capture;
        qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
        EXPECT_EQ(nullptr, services
                               .top<PS::ServantRetentionStrategyFactory>(
                                   "ServantRetentionStrategyFactory")
                               ->create(RETAIN));
        ASSERT_EQ(1u, capture.texts.size());
        // Without the raised level this family of factories stays silent, as the last case of the
        // table above shows for NON_RETAIN.
        EXPECT_EQ(prefix() + "ERROR, Unable to get "
                             "ServantRetentionStrategyRetainFactory\n",
                  capture.texts[0]);
      });
}

// What every per-value factory does with its own value, the other value of
// the enumeration, and a value outside it.
TEST(Strategy_Factories, PerValueFactoriesRefuseOtherValues) {
  Strategy_Services services;
  // MADE is an object and no log, NOTHING is null and no log, WRONG_TYPE is null and one error
  // line. The trace below prints them as 0, 1 and 2.
  enum Outcome { MADE, NOTHING, WRONG_TYPE };
  struct Case {
    const char *service;
    std::function<void *(Strategy_Services &)> create;
    Outcome outcome;
  };
// Variadic because request processing factories take two policy values and the others one. The
// strategy is destroyed before its address is returned, so the loop may compare the result with
// null but must not dereference it.
#define ZOT_CASE(SERVICE, FACTORY, STRATEGY, OUTCOME, ...)                     \
  Case {                                                                       \
    SERVICE,                                                                   \
        [](Strategy_Services &s) -> void * {                                   \
          auto *f = s.top<PS::FACTORY>(SERVICE);                               \
          PS::STRATEGY *made = f->create(__VA_ARGS__);                         \
          if (made != nullptr)                                                 \
            f->destroy(made);                                                  \
          return made;                                                         \
        },                                                                     \
        OUTCOME                                                                \
  }
  // A value outside the enumeration usually gives NOTHING, such as 2 for the thread policy.
  // Request processing differs: value 7 gives WRONG_TYPE from the active-object-map factory, which
  // on the other hand accepts its own value with NON_RETAIN. The activator and locator factories
  // look at both values: with USE_SERVANT_MANAGER the opposite retention is WRONG_TYPE, while a
  // retention of 2 or 3 is NOTHING.
  const std::vector<Case> cases = {
      ZOT_CASE("ThreadStrategySingleFactory", ThreadStrategyFactory,
               ThreadStrategy, MADE, SINGLE_THREAD_MODEL),
      ZOT_CASE("ThreadStrategySingleFactory", ThreadStrategyFactory,
               ThreadStrategy, WRONG_TYPE, ORB_CTRL_MODEL),
      ZOT_CASE("ThreadStrategySingleFactory", ThreadStrategyFactory,
               ThreadStrategy, NOTHING, static_cast<ThreadPolicyValue>(2)),
      ZOT_CASE("IdUniquenessStrategyUniqueFactory", IdUniquenessStrategyFactory,
               IdUniquenessStrategy, MADE, UNIQUE_ID),
      ZOT_CASE("IdUniquenessStrategyUniqueFactory", IdUniquenessStrategyFactory,
               IdUniquenessStrategy, WRONG_TYPE, MULTIPLE_ID),
      ZOT_CASE("IdUniquenessStrategyUniqueFactory", IdUniquenessStrategyFactory,
               IdUniquenessStrategy, NOTHING,
               static_cast<IdUniquenessPolicyValue>(9)),
      ZOT_CASE("LifespanStrategyTransientFactory", LifespanStrategyFactory,
               LifespanStrategy, MADE, TRANSIENT),
      ZOT_CASE("LifespanStrategyTransientFactory", LifespanStrategyFactory,
               LifespanStrategy, WRONG_TYPE, PERSISTENT),
      ZOT_CASE("LifespanStrategyPersistentFactory", LifespanStrategyFactory,
               LifespanStrategy, MADE, PERSISTENT),
      ZOT_CASE("LifespanStrategyPersistentFactory", LifespanStrategyFactory,
               LifespanStrategy, WRONG_TYPE, TRANSIENT),
      ZOT_CASE("LifespanStrategyPersistentFactory", LifespanStrategyFactory,
               LifespanStrategy, NOTHING, static_cast<LifespanPolicyValue>(2)),
      ZOT_CASE("ServantRetentionStrategyRetainFactory",
               ServantRetentionStrategyFactory, ServantRetentionStrategy, MADE,
               RETAIN),
      ZOT_CASE("ServantRetentionStrategyRetainFactory",
               ServantRetentionStrategyFactory, ServantRetentionStrategy,
               WRONG_TYPE, NON_RETAIN),
      ZOT_CASE("ServantRetentionStrategyNonRetainFactory",
               ServantRetentionStrategyFactory, ServantRetentionStrategy,
               WRONG_TYPE, RETAIN),
      ZOT_CASE("ServantRetentionStrategyNonRetainFactory",
               ServantRetentionStrategyFactory, ServantRetentionStrategy,
               NOTHING, static_cast<ServantRetentionPolicyValue>(5)),
      ZOT_CASE("RequestProcessingStrategyAOMOnlyFactory",
               RequestProcessingStrategyFactory, RequestProcessingStrategy,
               MADE, USE_ACTIVE_OBJECT_MAP_ONLY, NON_RETAIN),
      ZOT_CASE("RequestProcessingStrategyAOMOnlyFactory",
               RequestProcessingStrategyFactory, RequestProcessingStrategy,
               WRONG_TYPE, USE_DEFAULT_SERVANT, RETAIN),
      ZOT_CASE("RequestProcessingStrategyAOMOnlyFactory",
               RequestProcessingStrategyFactory, RequestProcessingStrategy,
               WRONG_TYPE, static_cast<RequestProcessingPolicyValue>(7),
               RETAIN),
      ZOT_CASE("RequestProcessingStrategyDefaultServantFactory",
               RequestProcessingStrategyFactory, RequestProcessingStrategy,
               MADE, USE_DEFAULT_SERVANT, NON_RETAIN),
      ZOT_CASE("RequestProcessingStrategyDefaultServantFactory",
               RequestProcessingStrategyFactory, RequestProcessingStrategy,
               WRONG_TYPE, USE_SERVANT_MANAGER, NON_RETAIN),
      ZOT_CASE("RequestProcessingStrategyServantActivatorFactory",
               RequestProcessingStrategyFactory, RequestProcessingStrategy,
               MADE, USE_SERVANT_MANAGER, RETAIN),
      ZOT_CASE("RequestProcessingStrategyServantLocatorFactory",
               RequestProcessingStrategyFactory, RequestProcessingStrategy,
               MADE, USE_SERVANT_MANAGER, NON_RETAIN),
      ZOT_CASE("RequestProcessingStrategyServantActivatorFactory",
               RequestProcessingStrategyFactory, RequestProcessingStrategy,
               WRONG_TYPE, USE_SERVANT_MANAGER, NON_RETAIN),
      ZOT_CASE("RequestProcessingStrategyServantActivatorFactory",
               RequestProcessingStrategyFactory, RequestProcessingStrategy,
               WRONG_TYPE, USE_ACTIVE_OBJECT_MAP_ONLY, RETAIN),
      ZOT_CASE("RequestProcessingStrategyServantActivatorFactory",
               RequestProcessingStrategyFactory, RequestProcessingStrategy,
               NOTHING, USE_SERVANT_MANAGER,
               static_cast<ServantRetentionPolicyValue>(2)),
      ZOT_CASE("RequestProcessingStrategyServantLocatorFactory",
               RequestProcessingStrategyFactory, RequestProcessingStrategy,
               WRONG_TYPE, USE_SERVANT_MANAGER, RETAIN),
      ZOT_CASE("RequestProcessingStrategyServantLocatorFactory",
               RequestProcessingStrategyFactory, RequestProcessingStrategy,
               NOTHING, USE_SERVANT_MANAGER,
               static_cast<ServantRetentionPolicyValue>(3)),
  };
#undef ZOT_CASE
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.service) + " outcome " +
                 std::to_string(c.outcome));
    // Made anew for each case, so the count of captured lines below concerns this one call.
    qel_test::Log_Capture capture;
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    void *made = c.create(services);
    // Compares two truth values, so it fails both when an expected object is absent and when an
    // unexpected one is made.
    EXPECT_EQ(c.outcome == MADE, made != nullptr);
    if (c.outcome != WRONG_TYPE) {
      EXPECT_TRUE(capture.texts.empty()) << capture.last();
      continue;
    }
    std::string name = c.service;
    // Turns the service name into the class name used in the message. The last 7 characters,
    // "Factory", give way to "FactoryImpl": ThreadStrategySingleFactory becomes
    // ThreadStrategySingleFactoryImpl. A service added to the table must therefore end in
    // "Factory".
    name.replace(name.size() - 7, 7, "FactoryImpl");
    ASSERT_EQ(1u, capture.texts.size());
    // The whole text is compared, with neither the process and thread prefix nor a closing
    // newline, unlike the lines for missing services.
    EXPECT_EQ("Incorrect type in " + name, capture.texts[0]);
    EXPECT_EQ(static_cast<unsigned long>(LM_ERROR), capture.types[0]);
  }
}

TEST(Strategy_Factories, FactoryFunctionsHandBackTheirGobbler) {
  // Starts as null so that the comparison below proves that the make function filled it in.
  gobbler g = nullptr;
  // The result is a void pointer, which dynamic_cast does not accept. It is first cast back to
  // QEL_Service_Object and from there checked for the real class.
  void *object = _make_ThreadStrategySingleFactoryImpl(&g);
  EXPECT_EQ(&_gobble_ThreadStrategySingleFactoryImpl, g);
  EXPECT_NE(nullptr, dynamic_cast<PS::ThreadStrategySingleFactoryImpl *>(
                         static_cast<QEL_Service_Object *>(object)));
  // The object goes to the function that came with it, as the same untyped pointer, and is not
  // used afterwards.
  g(object);
  // The service name has no "Impl" although the class does, so lookups by name must use the
  // shorter form.
  EXPECT_STREQ("LifespanStrategyFactory",
               qel_svc_desc_LifespanStrategyFactoryImpl.name);
  EXPECT_EQ(0, qel_svc_desc_LifespanStrategyFactoryImpl.active);
  EXPECT_EQ(unsigned(DELETE_OBJECT | DELETE_SELF),
            qel_svc_desc_LifespanStrategyFactoryImpl.flags);
}

// A per-value factory that cannot allocate its strategy says nothing and
// leaves ENOMEM.
TEST(Strategy_Factories, PerValueFactoryWithoutMemoryMakesNothingQuietly) {
  Strategy_Services services;
  // The callables hold services by reference, which is sound because it is declared first and
  // outlives them. They do not destroy anything, since null is the result expected.
  const std::vector<std::pair<const char *, std::function<void *()>>> cases = {
      {"ThreadStrategySingleFactory",
       [&] {
         return services
             .top<PS::ThreadStrategyFactory>("ThreadStrategySingleFactory")
             ->create(SINGLE_THREAD_MODEL);
       }},
      {"IdUniquenessStrategyUniqueFactory",
       [&] {
         return services
             .top<PS::IdUniquenessStrategyFactory>(
                 "IdUniquenessStrategyUniqueFactory")
             ->create(UNIQUE_ID);
       }},
      {"LifespanStrategyPersistentFactory",
       [&] {
         return services
             .top<PS::LifespanStrategyFactory>(
                 "LifespanStrategyPersistentFactory")
             ->create(PERSISTENT);
       }},
      {"ServantRetentionStrategyRetainFactory",
       [&] {
         return services
             .top<PS::ServantRetentionStrategyFactory>(
                 "ServantRetentionStrategyRetainFactory")
             ->create(RETAIN);
       }},
      {"RequestProcessingStrategyAOMOnlyFactory",
       [&] {
         return services
             .top<PS::RequestProcessingStrategyFactory>(
                 "RequestProcessingStrategyAOMOnlyFactory")
             ->create(USE_ACTIVE_OBJECT_MAP_ONLY, RETAIN);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    qel_test::Log_Capture capture;
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    // Cleared first, so that an ENOMEM found afterwards must come from this call and not from the
    // case before.
    errno = 0;
    // Armed last, right before the call under test, so that setting up the trace and the capture
    // does not meet the failure meant for the strategy's allocation.
    qel_test::fail_after(0);
    EXPECT_EQ(nullptr, c.second());
    // Checked before the captured texts are looked at, because later library calls are free to
    // change errno.
    EXPECT_EQ(ENOMEM, errno);
    EXPECT_TRUE(capture.texts.empty()) << capture.last();
  }
}
