// The built-in resource factory: its options, what it makes and the
// reactor it builds on the time-policy manager's queue.

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Allocator_Adapter_T.h"
#include "qel/Event_Handler.h"
#include "qel/Lock.h"
#include "qel/QEL.h"
#include "qel/Reactor.h"
#include "qel/TP_Reactor.h"
#include "support/Arg_Vector.h"
#include "support/Log_Capture.h"
#include "support/Recording_Transport.h"
#include "support/Service_Scope.h"
#include "zot/transport/Block_Flushing_Strategy.h"
#include "zot/orb/Codeset_Descriptor_Base.h"
#include "zot/orb/Codeset_Manager.h"
#include "zot/orb/Codeset_Manager_Factory_Base.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/iiop/IIOP_Protocol_Factory.h"
#include "zot/transport/LF_Strategy_Complete.h"
#include "zot/transport/LRU_Connection_Purging_Strategy.h"
#include "zot/transport/Leader_Follower_Flushing_Strategy.h"
#include "zot/transport/MMAP_Allocator.h"
#include "zot/giop/Null_Fragmentation_Strategy.h"
#include "zot/orb/ORB_Core.h"
#include "zot/giop/On_Demand_Fragmentation_Strategy.h"
#include "zot/transport/Reactive_Flushing_Strategy.h"
#include "zot/orb/System_Time_Policy_Strategy.h"
#include "zot/orb/Time_Policy_Manager.h"

namespace {

// Drives the default resource factory through its public calls: options go in through init, and
// the getters and create methods are then checked for the value or the concrete type they yield. A
// quiet log captures what the factory reports, so log lines count as results, and a service scope
// decides which named services its lookups can find. Small services registered there through
// static descriptors record what the factory asks of them. The reactor tests pair get_reactor with
// reclaim_reactor and follow the timer queue between the two through static pointers.
typedef std::unique_ptr<ZOT_Default_Resource_Factory> Factory_Ptr;

// A factory initialised with `options`; the log lines go to `log`.
Factory_Ptr configured(qel_test::Quiet_Log &log,
                       std::initializer_list<std::string> options) {
  Factory_Ptr factory(new ZOT_Default_Resource_Factory);
  qel_test::Arg_Vector args(options);
  // Clearing first leaves in the log just what this init reports, which is why Defaults can expect
  // it to be empty.
  log.capture.texts.clear();
  log.capture.types.clear();
  // A non-fatal check, because a fatal gtest assertion returns void and cannot be used in a
  // function that returns a value.
  EXPECT_EQ(0, factory->init(args.argc(), args.argv()));
  return factory;
}

// Takes ownership of what make returns and deletes it before returning, so pass calls that hand
// over a new object. The static type is deduced from the call and the concrete one found by
// dynamic_cast. A null result also gives false, so EXPECT_FALSE(makes<T>(...)) holds for null as
// well as for another type.
template <class T, class F> bool makes(F make) {
  std::unique_ptr<typename std::remove_pointer<decltype(make())>::type> made(
      make());
  return dynamic_cast<T *>(made.get()) != nullptr;
}

// Copies the names into strings so that comparisons go by text and not by address. The array is
// not freed here, since the factory returns the same one again on a later call.
std::vector<std::string> parser_names(ZOT_Resource_Factory &factory) {
  char **names = nullptr;
  int count = -1;
  EXPECT_EQ(0, factory.get_parser_names(names, count));
  return std::vector<std::string>(names, names + count);
}

TEST(Default_Resource_Factory, Defaults) {
  qel_test::Quiet_Log log;
  Factory_Ptr f = configured(log, {});
  EXPECT_TRUE(log.capture.texts.empty());
  EXPECT_EQ(1, f->use_locked_data_blocks());
  // The default follows the process's handle limit: with 1024 handles the cache may hold 512
  // connections.
  EXPECT_EQ(QEL::max_handles() / 2, f->cache_maximum());
  EXPECT_EQ(20, f->purge_percentage());
  EXPECT_EQ(0, f->max_muxed_connections());
  EXPECT_FALSE(f->refresh_IORTable());
  EXPECT_EQ(1, f->locked_transport_cache());
  EXPECT_EQ(0, f->resource_usage_strategy());
  EXPECT_TRUE(f->drop_replies_during_shutdown());
  EXPECT_EQ(1, f->input_cdr_allocator_type_locked());
  std::unique_ptr<ZOT_Connection_Purging_Strategy> purging(
      f->create_purging_strategy());
  auto *lru =
      dynamic_cast<ZOT_LRU_Connection_Purging_Strategy *>(purging.get());
  ASSERT_NE(nullptr, lru);
  // The strategy must carry the same maximum the factory reports, as it is handed over when the
  // strategy is made.
  EXPECT_EQ(QEL::max_handles() / 2, lru->cache_maximum());
  EXPECT_TRUE(makes<ZOT_Leader_Follower_Flushing_Strategy>(
      [&] { return f->create_flushing_strategy(); }));
  EXPECT_TRUE(
      makes<ZOT_LF_Strategy_Complete>([&] { return f->create_lf_strategy(); }));
  EXPECT_TRUE(makes<QEL_Lock_Adapter<QEL_Thread_Mutex>>(
      [&] { return f->create_cached_connection_lock(); }));
  EXPECT_TRUE(makes<QEL_New_Allocator>(
      [&] { return f->output_cdr_buffer_allocator(); }));
  EXPECT_EQ((std::vector<std::string>{"DLL_Parser", "FILE_Parser",
                                      "CORBALOC_Parser", "CORBANAME_Parser",
                                      "MCAST_Parser", "HTTP_Parser"}),
            parser_names(*f));
  // The same array on every call.
  char **first = nullptr, **second = nullptr;
  int n = 0;
  f->get_parser_names(first, n);
  f->get_parser_names(second, n);
  EXPECT_EQ(first, second);

  // IIOP is the only protocol: a default instance when none is registered.
  qel_test::Service_Scope scope;
  ASSERT_EQ(0, f->init_protocol_factories());
  ZOT_ProtocolFactorySet *const set = f->get_protocol_factories();
  ASSERT_EQ(1u, set->size());
  ZOT_Protocol_Item *const item = *set->begin();
  EXPECT_STREQ("IIOP_Factory", item->protocol_name().c_str());
  // Fatal, because the lines below dereference this factory.
  ASSERT_NE(nullptr,
            dynamic_cast<ZOT_IIOP_Protocol_Factory *>(item->factory()));
  EXPECT_EQ(0u, item->factory()->tag());
  EXPECT_STREQ("iiop", item->factory()->prefix());
}

// One row of the option table: the words for init, a check run on the configured factory, and the
// expected log. The priority is compared only when log_line is set, so silent rows carry 0.
struct Option_Case {
  std::vector<std::string> options;
  std::function<void(ZOT_Default_Resource_Factory &)> check;
  const char *log_line; // a part of the only line logged; null for none
  unsigned long priority;
};

TEST(Default_Resource_Factory, Options) {
  typedef ZOT_Default_Resource_Factory F;
  // Rows with a bad value expect the default to stand and one debug line. In the second row the
  // lock is already a thread lock by default, so the empty log is what shows that the lower-case
  // name and upper-case value were accepted. For the clamped values, the low 32 bits of 4294967296
  // would be 0 and those of -4294967297 would be -1. The last two rows show that an unknown option
  // does not swallow what follows: the 7 still arrives, and just the spelling of the prefix
  // decides between error and debug.
  const Option_Case cases[] = {
      {{"-ORBConnectionCacheLock", "null"},
       [](F &f) {
         // One option governs three results: data block locking, the transport cache lock flag and
         // the kind of mutex inside the lock adapter.
         EXPECT_EQ(0, f.use_locked_data_blocks());
         EXPECT_EQ(0, f.locked_transport_cache());
         EXPECT_TRUE(makes<QEL_Lock_Adapter<QEL_Null_Mutex>>(
             [&] { return f.create_cached_connection_lock(); }));
       },
       nullptr,
       0},
      {{"-orbconnectioncachelock", "THREAD"},
       [](F &f) { EXPECT_EQ(1, f.locked_transport_cache()); },
       nullptr,
       0},
      {{"-ORBConnectionCacheLock", "none"},
       [](F &f) { EXPECT_EQ(1, f.use_locked_data_blocks()); },
       "Default_Resource_Factory - unknown argument <none> for "
       "<-ORBConnectionCacheLock>",
       LM_DEBUG},
      {{"-ORBConnectionPurgingStrategy", "lfu"},
       [](F &f) { EXPECT_EQ(nullptr, f.create_purging_strategy()); },
       "no usable purging strategy was found",
       LM_ERROR},
      {{"-ORBConnectionCacheMax", "100", "-ORBConnectionCachePurgePercentage",
        "50", "-ORBMuxedConnectionMax", "3"},
       [](F &f) {
         EXPECT_EQ(100, f.cache_maximum());
         EXPECT_EQ(50, f.purge_percentage());
         EXPECT_EQ(3, f.max_muxed_connections());
       },
       nullptr,
       0},
      // Out of the 32-bit range: clamped, not cut to the low 32 bits.
      {{"-ORBConnectionCacheMax", "4294967296"},
       [](F &f) { EXPECT_EQ(INT_MAX, f.cache_maximum()); },
       nullptr,
       0},
      {{"-ORBConnectionCacheMax", "-4294967297"},
       [](F &f) { EXPECT_EQ(INT_MIN, f.cache_maximum()); },
       nullptr,
       0},
      {{"-ORBConnectionCacheMax"},
       [](F &f) { EXPECT_EQ(QEL::max_handles() / 2, f.cache_maximum()); },
       "unknown argument <(null)> for <-ORBConnectionCacheMax>",
       LM_DEBUG},
      {{"-ORBFlushingStrategy", "Reactive"},
       [](F &f) {
         EXPECT_TRUE(makes<ZOT_Reactive_Flushing_Strategy>(
             [&] { return f.create_flushing_strategy(); }));
       },
       nullptr,
       0},
      {{"-ORBFlushingStrategy", "blocking"},
       [](F &f) {
         EXPECT_TRUE(makes<ZOT_Block_Flushing_Strategy>(
             [&] { return f.create_flushing_strategy(); }));
       },
       nullptr,
       0},
      {{"-ORBResourceUsage", "lazy", "-ORBDropRepliesDuringShutdown", "0",
        "-ORBRefreshIORTable", "1"},
       [](F &f) {
         EXPECT_EQ(1, f.resource_usage_strategy());
         EXPECT_FALSE(f.drop_replies_during_shutdown());
         EXPECT_TRUE(f.refresh_IORTable());
       },
       nullptr,
       0},
      {{"-ORBZeroCopyWrite"},
       [](F &f) {
         EXPECT_TRUE(makes<ZOT_MMAP_Allocator>(
             [&] { return f.output_cdr_buffer_allocator(); }));
       },
       nullptr,
       0},
      {{"-ORBZeroCopyWrite", "-ORBOutputCDRAllocator", "default"},
       [](F &f) {
         // Both options set the same choice and the later one wins, so default undoes the
         // zero-copy request before it.
         EXPECT_FALSE(makes<ZOT_MMAP_Allocator>(
             [&] { return f.output_cdr_buffer_allocator(); }));
         // The setter takes effect after init and changes the next allocator made, whereas the
         // option value local_memory_pool is rejected in the row below.
         f.use_local_memory_pool(true);
         EXPECT_FALSE(makes<QEL_New_Allocator>(
             [&] { return f.output_cdr_buffer_allocator(); }));
       },
       nullptr,
       0},
      {{"-ORBOutputCDRAllocator", "local_memory_pool"},
       [](F &f) {
         EXPECT_TRUE(makes<QEL_New_Allocator>(
             [&] { return f.output_cdr_buffer_allocator(); }));
       },
       "unknown argument <local_memory_pool> for <-ORBOutputCDRAllocator>",
       LM_DEBUG},
      {{"-ORBIORParser", "A_Parser", "-ORBIORParser", "B_Parser"},
       [](F &f) {
         // Repeated options add up in the order given, and the first one replaces the six default
         // names instead of extending them.
         EXPECT_EQ((std::vector<std::string>{"A_Parser", "B_Parser"}),
                   parser_names(f));
       },
       nullptr,
       0},
      {{"-ORBNoSuchOption", "-ORBConnectionCacheMax", "7"},
       [](F &f) { EXPECT_EQ(7, f.cache_maximum()); },
       "Default_Resource_Factory - unknown option <-ORBNoSuchOption>",
       LM_ERROR},
      {{"-orbnosuchoption", "-ORBConnectionCacheMax", "7"},
       [](F &f) { EXPECT_EQ(7, f.cache_maximum()); },
       "Default_Resource_Factory - ignoring option <-orbnosuchoption>",
       LM_DEBUG},
  };
  for (const Option_Case &c : cases) {
    std::string trace;
    for (const std::string &word : c.options)
      trace += word + " ";
    SCOPED_TRACE(trace);
    qel_test::Quiet_Log log;
    // The set-up is repeated here because configured takes an initializer list, which cannot be
    // built from the vector in a table row.
    Factory_Ptr f(new ZOT_Default_Resource_Factory);
    std::vector<char *> argv;
    // The table is const while init wants writable char pointers, so the words are copied. The
    // vector must not grow after this, or the pointers gathered from it would dangle.
    std::vector<std::string> words = c.options;
    for (std::string &word : words)
      argv.push_back(&word[0]);
    // Ends the array as main's argv ends, outside the count passed to init. A last option without
    // a value then has a null entry behind it, not memory past the array.
    argv.push_back(nullptr);
    // Zero is expected even for unknown options and bad values: they are logged, but do not make
    // init fail.
    ASSERT_EQ(0, f->init(static_cast<int>(words.size()), argv.data()));
    // Runs before the log is counted, so lines written by the create calls inside the check count
    // as well as those from init.
    c.check(*f);
    if (c.log_line == nullptr) {
      EXPECT_TRUE(log.capture.texts.empty()) << log.text();
    } else {
      // Fatal, since the checks below index the first captured line. Exactly one line is allowed,
      // so a repeated message fails too.
      ASSERT_EQ(1u, log.capture.texts.size()) << log.text();
      EXPECT_NE(std::string::npos, log.capture.texts[0].find(c.log_line))
          << log.capture.texts[0];
      EXPECT_EQ(c.priority, log.capture.types[0]);
    }
  }
}

TEST(Default_Resource_Factory, DisabledIgnoresItsOptions) {
  qel_test::Quiet_Log log;
  ZOT_Default_Resource_Factory f;
  // Disabling before any options arrive is silent. The init that follows still returns 0 but logs
  // one warning and leaves the cache maximum at its default instead of 5.
  f.disable_factory();
  EXPECT_TRUE(log.capture.texts.empty());
  qel_test::Arg_Vector args({"-ORBConnectionCacheMax", "5"});
  EXPECT_EQ(0, f.init(args.argc(), args.argv()));
  EXPECT_EQ(QEL::max_handles() / 2, f.cache_maximum());
  ASSERT_EQ(1u, log.capture.texts.size());
  EXPECT_EQ(LM_WARNING, log.capture.types[0]);

  ZOT_Default_Resource_Factory late;
  EXPECT_EQ(0, late.init(args.argc(), args.argv()));
  late.disable_factory(); // options were read: warned
  // The log is shared by both factories, so this total is one warning from f and one from late;
  // the init of late added none.
  EXPECT_EQ(2u, log.capture.texts.size());
}

// A protocol named by an option gets no built-in fallback, unlike the default IIOP one. The name
// is accepted by init and looked up only in init_protocol_factories, which is where the failure
// appears.
TEST(Default_Resource_Factory, NamedProtocolsMustBeRegistered) {
  qel_test::Quiet_Log log;
  qel_test::Service_Scope scope;
  Factory_Ptr f = configured(log, {"-ORBProtocolFactory", "No_Such_Factory"});
  EXPECT_EQ(-1, f->init_protocol_factories());
  EXPECT_NE(std::string::npos,
            log.text().find("Unable to load protocol <No_Such_Factory>"));
}

TEST(Default_Resource_Factory, FragmentationFromTheMessageSize) {
  ZOT_ORB_Core core("rf", new QEL_Service_Gestalt);
  // Declared after the core whose address it is given, so it is destroyed first.
  qel_test::Recording_Transport transport(&core);
  ZOT_Default_Resource_Factory f;
  // The size alone would be large enough for fragmentation, so the null result comes from the
  // missing transport.
  EXPECT_EQ(nullptr, f.create_fragmentation_strategy(nullptr, 1024));
  EXPECT_TRUE(makes<ZOT_Null_Fragmentation_Strategy>(
      [&] { return f.create_fragmentation_strategy(&transport, 0); }));
  // Tests both sides of the boundary: 23 still gives the null strategy, as 0 does, and 24 gives
  // the on-demand one.
  EXPECT_TRUE(makes<ZOT_Null_Fragmentation_Strategy>(
      [&] { return f.create_fragmentation_strategy(&transport, 23); }));
  EXPECT_TRUE(makes<ZOT_On_Demand_Fragmentation_Strategy>(
      [&] { return f.create_fragmentation_strategy(&transport, 24); }));
}

// Code-set parameters reach the manager's descriptors.
struct Recording_Descriptor : ZOT_Codeset_Descriptor_Base {
  void set_native(const char *name) override { calls.push_back(name); }
  // The plus sign tells translators from native names, so one list can show both kinds of call and
  // their order.
  void add_translator(const char *name) override {
    calls.push_back(std::string("+") + name);
  }
  std::vector<std::string> calls;
};

// The two descriptors are separate members, which lets the test see whether a char option went to
// the wide side or the reverse. They live and die with the manager, so the pointers handed out
// must not be deleted or kept longer than it.
struct Recording_Manager : ZOT_Codeset_Manager {
  void add_codeset_component(ZOT_Tagged_Components &) const override {}
  void choose_transport_codesets(ZOT_Profile &, ZOT_Transport &) override {}
  void read_codeset_context(ZOT_ServerRequest &) override {}
  void open(ZOT_ORB_Core &) override {}
  ZOT_Codeset_Descriptor_Base *char_descriptor() override { return &chars; }
  ZOT_Codeset_Descriptor_Base *wchar_descriptor() override { return &wchars; }
  Recording_Descriptor chars, wchars;
};

class Recording_Codeset_Factory : public ZOT_Codeset_Manager_Factory_Base {
public:
  // A new manager on each call, owned by whoever asked for it.
  ZOT_Codeset_Manager *create() override { return new Recording_Manager; }
  bool is_default() const override { return false; }
};

} // namespace

// The anonymous namespace is closed around this macro so that it expands at file scope. It defines
// the _make_ function that the descriptor below refers to.
QEL_FACTORY_DEFINE(Recording_Codeset_Factory)

namespace {

// The lookup goes by this name: once it is registered, codeset_manager finds the recording factory
// and returns a manager.
QEL_Static_Svc_Descriptor recording_codesets = {"ZOT_Codeset", SVC_OBJ_T,
                                                _make_Recording_Codeset_Factory,
                                                DELETE_OBJECT | DELETE_SELF, 1};

TEST(Default_Resource_Factory, CodesetParametersAreApplied) {
  qel_test::Quiet_Log log;
  Factory_Ptr f = configured(log, {"-ORBNativeCharCodeSet", "ISO8859-1",
                                   "-ORBCharCodesetTranslator", "UTF8",
                                   "-ORBCharCodesetTranslator", "ASCII",
                                   "-ORBWCharCodesetTranslator", "UTF16"});
  {
    qel_test::Service_Scope empty;
    // The calls that return null must not use up the stored parameters, because the manager made
    // further down is expected to receive them all.
    EXPECT_EQ(nullptr, f->codeset_manager());
    // Only the base: no manager either.
    ASSERT_EQ(0, empty.add(qel_svc_desc_ZOT_Codeset_Manager_Factory_Base));
    EXPECT_EQ(nullptr, f->codeset_manager());
  }
  qel_test::Service_Scope scope;
  ASSERT_EQ(0, scope.add(recording_codesets));
  std::unique_ptr<ZOT_Codeset_Manager> made(f->codeset_manager());
  auto *manager = dynamic_cast<Recording_Manager *>(made.get());
  ASSERT_NE(nullptr, manager);
  // Translators arrive in option order. No native wide set was given, so the wide descriptor below
  // sees its translator and no set_native call.
  EXPECT_EQ((std::vector<std::string>{"ISO8859-1", "+UTF8", "+ASCII"}),
            manager->chars.calls);
  EXPECT_EQ((std::vector<std::string>{"+UTF16"}), manager->wchars.calls);
}

// A calendar clock that counts the queues it hands out and takes back.
class Counting_Clock : public ZOT_System_Time_Policy_Strategy {
public:
  // Remembers the latest queue, while the base class makes a real one that a reactor can run on.
  QEL_Timer_Queue *create_timer_queue() override {
    made = ZOT_System_Time_Policy_Strategy::create_timer_queue();
    return made;
  }
  void destroy_timer_queue(QEL_Timer_Queue *queue) override {
    // Noted before the base class takes the queue back, since the pointer may be dead afterwards.
    // It is good for comparison, not for use.
    returned = queue;
    ZOT_System_Time_Policy_Strategy::destroy_timer_queue(queue);
  }
  // Static because the service machinery creates the object and the tests hold no pointer to it.
  // The values therefore outlive a test, and one that expects no return must reset them first.
  static QEL_Timer_Queue *made;
  static QEL_Timer_Queue *returned;
};
QEL_Timer_Queue *Counting_Clock::made = nullptr;
QEL_Timer_Queue *Counting_Clock::returned = nullptr;

class Timeout_Counter : public QEL_Event_Handler {
public:
  int handle_timeout(const QEL_Time_Value &, const void *) override {
    ++fired;
    return 0;
  }
  int fired = 0;
};

} // namespace

QEL_FACTORY_DEFINE(Counting_Clock)

namespace {

// This name is what the manager's -ORBTimePolicyStrategy option must match.
QEL_Static_Svc_Descriptor counting_clock = {"Counting_Clock", SVC_OBJ_T,
                                            _make_Counting_Clock,
                                            DELETE_OBJECT | DELETE_SELF, 1};

TEST(Default_Resource_Factory, ReactorRunsOnTheManagersQueueAndGivesItBack) {
  qel_test::Service_Scope scope;
  ASSERT_EQ(0, scope.add(counting_clock));
  ASSERT_EQ(0, scope.add(qel_svc_desc_ZOT_Time_Policy_Manager));
  // The option travels inside the directive: it tells the manager which registered strategy to ask
  // for queues.
  ASSERT_EQ(0, scope.directive("static Time_Policy_Manager "
                               "\"-ORBTimePolicyStrategy Counting_Clock\""));

  ZOT_Default_Resource_Factory f;
  QEL_Reactor *const reactor = f.get_reactor();
  ASSERT_NE(nullptr, reactor);
  ASSERT_NE(nullptr, Counting_Clock::made);
  // Equal pointers show that the reactor runs on the strategy's queue and did not build another.
  EXPECT_EQ(Counting_Clock::made, reactor->timer_queue());
  EXPECT_NE(nullptr, dynamic_cast<QEL_TP_Reactor *>(reactor->implementation()));

  Timeout_Counter handler;
  ASSERT_NE(-1,
            reactor->schedule_timer(&handler, nullptr, QEL_Time_Value::zero));
  // The timer is due at once, so the ten seconds are just an upper bound that keeps a failing test
  // from hanging. One dispatched handler makes handle_events return 1.
  QEL_Time_Value wait(10);
  EXPECT_EQ(1, reactor->handle_events(wait));
  EXPECT_EQ(1, handler.fired);

  QEL_Timer_Queue *const queue = Counting_Clock::made;
  // Reactors from get_reactor go back through this call and not through delete, because it also
  // returns the queue to the strategy that made it.
  f.reclaim_reactor(reactor);
  EXPECT_EQ(queue, Counting_Clock::returned);
}

TEST(Default_Resource_Factory, NoManagerNoQueueTheReactorMakesItsOwn) {
  qel_test::Quiet_Log log;
  qel_test::Service_Scope scope;
  ZOT_Default_Resource_Factory f;
  QEL_Reactor *const reactor = f.get_reactor();
  ASSERT_NE(nullptr, reactor);
  // The missing manager is reported but is not fatal: the reactor is still returned, with a queue
  // of its own.
  EXPECT_NE(std::string::npos,
            log.text().find("FAILED to retrieve service Time_Policy_Manager"));
  EXPECT_NE(nullptr, reactor->timer_queue());
  f.reclaim_reactor(reactor);
}

} // namespace

namespace {

TEST(Default_Resource_Factory, AReactorsOwnQueueIsNeverHandedBack) {
  qel_test::Quiet_Log log;
  qel_test::Service_Scope scope;
  ASSERT_EQ(0, scope.add(counting_clock));
  ASSERT_EQ(0, scope.add(qel_svc_desc_ZOT_Time_Policy_Manager));
  ASSERT_EQ(0, scope.directive("static Time_Policy_Manager "
                               "\"-ORBTimePolicyStrategy Late_Clock\""));
  ZOT_Default_Resource_Factory f;
  // No strategy yet: the reactor makes and owns a queue of its own.
  QEL_Reactor *const first = f.get_reactor();
  ASSERT_NE(nullptr, first);
  // The strategy appears and a second reactor gets its queue from it.
  QEL_Static_Svc_Descriptor late = counting_clock;
  // A renamed copy of the descriptor. The clock registered earlier goes by Counting_Clock, so the
  // manager, told to use Late_Clock, does not take it for the first reactor.
  late.name = "Late_Clock";
  ASSERT_EQ(0, scope.add(late));
  QEL_Reactor *const second = f.get_reactor();
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(Counting_Clock::made, second->timer_queue());

  // Clears what an earlier test may have left, so that null below means no queue was handed back.
  Counting_Clock::returned = nullptr;
  f.reclaim_reactor(first); // its queue went with it
  // By now a strategy exists, so asking whether there is one would give the wrong answer for the
  // first reactor. The origin of the queue has to be known for each reactor separately.
  EXPECT_EQ(nullptr, Counting_Clock::returned);
  // Read before the reactor is reclaimed, as it cannot be asked afterwards.
  QEL_Timer_Queue *const queue = second->timer_queue();
  f.reclaim_reactor(second);
  EXPECT_EQ(queue, Counting_Clock::returned);
}

} // namespace

namespace {

// A type of its own, so that the registered service can be looked up by exact class and told from
// a built-in instance.
class Registered_IIOP : public ZOT_IIOP_Protocol_Factory {};

} // namespace

QEL_FACTORY_DEFINE(Registered_IIOP)

namespace {

// Uses the name the default protocol item has, so the factory finds this service and does not make
// an instance.
QEL_Static_Svc_Descriptor registered_iiop = {"IIOP_Factory", SVC_OBJ_T,
                                             _make_Registered_IIOP,
                                             DELETE_OBJECT | DELETE_SELF, 1};

TEST(Default_Resource_Factory, ARegisteredProtocolServiceIsUsedNotOwned) {
  qel_test::Service_Scope scope;
  ASSERT_EQ(0, scope.add(registered_iiop));
  Registered_IIOP *const service = scope.find<Registered_IIOP>("IIOP_Factory");
  ASSERT_NE(nullptr, service);
  {
    // The default protocol: the registered service, left to its gestalt.
    ZOT_Default_Resource_Factory f;
    ASSERT_EQ(0, f.init_protocol_factories());
    // Pointer identity proves the registered service is used. The factory dies at the end of this
    // block, and the service has to survive that for the rest of the test.
    EXPECT_EQ(service, (*f.get_protocol_factories()->begin())->factory());
  }
  // Named protocols, one item per occurrence, each found by name.
  qel_test::Quiet_Log log;
  Factory_Ptr f = configured(log, {"-ORBProtocolFactory", "IIOP_Factory",
                                   "-ORBProtocolFactory", "IIOP_Factory"});
  ASSERT_EQ(0, f->init_protocol_factories());
  ZOT_ProtocolFactorySet *const set = f->get_protocol_factories();
  // Naming the same protocol twice is not collapsed: two items result, and both point to the one
  // service.
  ASSERT_EQ(2u, set->size());
  for (ZOT_ProtocolFactorySet::iterator i = set->begin(); i != set->end(); ++i)
    EXPECT_EQ(service, (*i)->factory());
  // Destroys the factory and its items while the scope is still open, so a wrongly owned service
  // would be gone before the checks below.
  f.reset();
  // Still registered and alive: the items did not own it.
  EXPECT_EQ(service, scope.find<Registered_IIOP>("IIOP_Factory"));
  // Calls into the object, since the lookup above merely compares pointers.
  EXPECT_EQ(0, service->requires_explicit_endpoint());
}

} // namespace
