// The built-in client and server strategy factories: defaults, options and
// what they make.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Lock_Adapter_T.h"
#include "qel/Null_Mutex.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Time_Value.h"
#include "support/Log_Capture.h"
#include "zot/transport/Blocked_Connect_Strategy.h"
#include "zot/orb/Default_Client_Strategy_Factory.h"
#include "zot/orb/Default_Server_Strategy_Factory.h"
#include "zot/transport/Exclusive_TMS.h"
#include "zot/transport/LF_Connect_Strategy.h"
#include "zot/transport/Muxed_TMS.h"
#include "zot/orb/ORB_Option_Values.h"
#include "zot/transport/Reactive_Connect_Strategy.h"
#include "zot/transport/Wait_On_LF_No_Upcall.h"
#include "zot/transport/Wait_On_Leader_Follower.h"
#include "zot/transport/Wait_On_Reactor.h"
#include "zot/transport/Wait_On_Read.h"

namespace {

// Checks the client and server strategy factories from their option words to the settings and
// objects that come out. Most checks are rows of a table: run_cases() builds a new factory for
// each row, configure() passes the words to init(), and the row's function inspects the result
// while the log is captured. factory_makes() takes ownership of what a create function returns,
// compares its dynamic type and deletes it. The number readers are tested directly first, and
// later rows show the same clamping through real options.
template <class T, class F> bool factory_makes(F make) {
  std::unique_ptr<typename std::remove_pointer<decltype(make())>::type> made(
      make());
  return dynamic_cast<T *>(made.get()) != nullptr;
}

// Runs init over `words` (a null pointer in the list stays a null word).
template <class Factory>
void configure(Factory &factory, const std::vector<const char *> &words) {
  // init() takes writable char pointers, while the words are literals, so each is copied. The
  // copies last until this function returns.
  std::vector<std::string> storage;
  std::vector<char *> argv;
  // A null word still gets an empty string here, so that index i means the same word in both
  // vectors.
  for (const char *w : words)
    storage.push_back(w != nullptr ? w : "");
  // The pointers are taken in a second pass because `storage` may move its strings as it grows,
  // which would leave pointers taken earlier dangling.
  for (size_t i = 0; i < words.size(); ++i)
    argv.push_back(words[i] != nullptr ? &storage[i][0] : nullptr);
  // Unknown options and refused arguments still give 0; the rows tell them apart by the log line.
  EXPECT_EQ(0, factory.init(static_cast<int>(argv.size()), argv.data()));
}

// One row: the words given to init(), a check on the configured factory and the log expected from
// it.
template <class Factory> struct Factory_Option_Case {
  std::vector<const char *> words;
  std::function<void(Factory &)> check;
  const char *log_line; // the only line logged; null for none
  // Compared only when `log_line` is set; rows that expect silence put 0 here.
  unsigned long priority;
};

template <class Factory>
void run_cases(const std::vector<Factory_Option_Case<Factory>> &cases) {
  for (const Factory_Option_Case<Factory> &c : cases) {
    std::string trace;
    for (const char *w : c.words)
      trace += std::string(w != nullptr ? w : "(null)") + " ";
    SCOPED_TRACE(trace);
    // Capture starts before the factory exists, so lines logged while it is constructed or
    // configured are both counted.
    qel_test::Quiet_Log log;
    Factory factory;
    configure(factory, c.words);
    c.check(factory);
    if (c.log_line == nullptr) {
      EXPECT_TRUE(log.capture.texts.empty()) << log.text();
    } else {
      // An assertion and not an expectation, because the next lines index the first entry. When it
      // fails, the remaining rows are not run.
      ASSERT_EQ(1u, log.capture.texts.size()) << log.text();
      EXPECT_EQ(c.log_line, log.capture.texts[0]);
      EXPECT_EQ(c.priority, log.capture.types[0]);
    }
  }
}

// Option numbers read as a 32-bit build reads them, whatever the width of
// long: out of range is clamped rather than cut to the low 32 bits.
TEST(ORB_Option_Values, NumbersKeepTheThirtyTwoBitReading) {
  using ZOT::details::option_long;
  using ZOT::details::option_ulong;
  // 4294967296 is 2 to the power 32: its low 32 bits are 0, but clamping gives 2147483647.
  EXPECT_EQ(INT32_MAX, option_long("4294967296"));
  EXPECT_EQ(INT32_MAX, option_long("2147483648"));
  // The low 32 bits would read as -1; clamping gives the smallest 32-bit value.
  EXPECT_EQ(INT32_MIN, option_long("-4294967297"));
  EXPECT_EQ(-5, option_long(" -5"));
  char *end = nullptr;
  const char text[] = "12abc";
  EXPECT_EQ(12, option_long(text, &end));
  // `end` points at the first character not read, here the `a`, so a caller can tell a whole
  // number from one with text after it.
  EXPECT_EQ(text + 2, end);
  EXPECT_EQ(UINT32_MAX, option_ulong("4294967296"));
  EXPECT_EQ(UINT32_MAX, option_ulong("4294967295"));
  // A minus sign negates within 32 bits, as strtoul does: -1 becomes 4294967295 and -2 becomes
  // 4294967294. The size of -4294967296 is itself out of range, so it is clamped and does not wrap
  // to 0.
  EXPECT_EQ(UINT32_MAX, option_ulong("-1"));
  EXPECT_EQ(4294967294u, option_ulong("-2"));
  EXPECT_EQ(UINT32_MAX, option_ulong("-4294967296"));
  // The prefix is compared with regard to case, and a word shorter than the prefix does not match.
  EXPECT_TRUE(ZOT::details::is_orb_option("-ORBx"));
  EXPECT_FALSE(ZOT::details::is_orb_option("-orbX"));
  EXPECT_FALSE(ZOT::details::is_orb_option("-OR"));
}

typedef ZOT_Default_Client_Strategy_Factory Client;

// `kind` is one of the FOE_ constants and indexes the array of limits directly. The limit for
// closed replies is a separate field and cannot be read this way.
int limit(Client &f, int kind) {
  ZOT::Invocation_Retry_Params params = f.invocation_retry_params();
  return params.forward_on_exception_limit[kind];
}

TEST(Default_Client_Strategy_Factory, Defaults) {
  Client f;
  // An empty list gives init() a count of 0, so what follows is what the factory uses when no
  // option is present.
  configure(f, {});
  EXPECT_TRUE(factory_makes<ZOT_Muxed_TMS>(
      [&] { return f.create_transport_mux_strategy(nullptr); }));
  EXPECT_TRUE(factory_makes<QEL_Lock_Adapter<QEL_Recursive_Thread_Mutex>>(
      [&] { return f.create_transport_mux_strategy_lock(); }));
  EXPECT_TRUE(factory_makes<ZOT_Wait_On_Leader_Follower>(
      [&] { return f.create_wait_strategy(nullptr); }));
  std::unique_ptr<ZOT_Connect_Strategy> connect(
      f.create_connect_strategy(nullptr));
  auto *lf = dynamic_cast<ZOT_LF_Connect_Strategy *>(connect.get());
  ASSERT_NE(nullptr, lf);
  // The type alone does not tell the default from MT_NOUPCALL, since both give a
  // ZOT_LF_Connect_Strategy; this flag does.
  EXPECT_FALSE(lf->no_upcall());
  EXPECT_EQ(2, f.connect_strategy());
  EXPECT_EQ(16, f.reply_dispatcher_table_size());
  EXPECT_EQ(1, f.sync_scope());
  EXPECT_TRUE(f.allow_callback());
  EXPECT_FALSE(f.use_cleanup_options());
  EXPECT_EQ(0, limit(f, ZOT::FOE_TRANSIENT));
  // The arguments are seconds and microseconds, so the default delay is a tenth of a second.
  EXPECT_EQ(QEL_Time_Value(0, 100000),
            f.invocation_retry_params().init_retry_delay);
}

TEST(Default_Client_Strategy_Factory, Options) {
  // A refused argument leaves the setting as it was: after "1" and then "yes" the clean-up option
  // is still on. Refused arguments and stray words are logged at LM_DEBUG, unknown -ORB options at
  // LM_ERROR. Several rows put RW after the words under test and read allow_callback() to see
  // whether init() got that far.
  const std::vector<Factory_Option_Case<Client>> cases = {
      // A caller that reads its own connection does not share it: two on
      // one connection would read each other's replies.
      {{"-ORBWaitStrategy", "RW"},
       [](Client &f) {
         // One option changes three answers: callbacks are off, the caller reads for itself, and
         // the mux strategy becomes exclusive although no mux option was given.
         EXPECT_FALSE(f.allow_callback());
         EXPECT_TRUE(factory_makes<ZOT_Wait_On_Read>(
             [&] { return f.create_wait_strategy(nullptr); }));
         EXPECT_TRUE(factory_makes<ZOT_Exclusive_TMS>(
             [&] { return f.create_transport_mux_strategy(nullptr); }));
       },
       nullptr,
       0},
      {{"-ORBTransportMuxStrategy", "MUXED", "-ORBWaitStrategy", "RW"},
       [](Client &f) {
         // RW wins over an explicit MUXED, even though MUXED was named first.
         EXPECT_TRUE(factory_makes<ZOT_Exclusive_TMS>(
             [&] { return f.create_transport_mux_strategy(nullptr); }));
       },
       nullptr,
       0},
      {{"-orbwaitstrategy", "st"},
       [](Client &f) {
         // This option and its value are accepted in lower case, while the lower-case spelling of
         // the clean-up option in a later row is logged as unknown.
         EXPECT_TRUE(factory_makes<ZOT_Wait_On_Reactor>(
             [&] { return f.create_wait_strategy(nullptr); }));
       },
       nullptr,
       0},
      {{"-ORBClientConnectionHandler", "MT_NOUPCALL"},
       [](Client &f) {
         // The handler option reaches both strategies: waiting and connecting must agree that no
         // upcalls are made.
         EXPECT_TRUE(factory_makes<ZOT::Wait_On_LF_No_Upcall>(
             [&] { return f.create_wait_strategy(nullptr); }));
         std::unique_ptr<ZOT_Connect_Strategy> c(
             f.create_connect_strategy(nullptr));
         auto *lf = dynamic_cast<ZOT_LF_Connect_Strategy *>(c.get());
         ASSERT_NE(nullptr, lf);
         EXPECT_TRUE(lf->no_upcall());
       },
       nullptr,
       0},
      {{"-ORBWaitStrategy", "XX"},
       [](Client &f) { EXPECT_TRUE(f.allow_callback()); },
       "Client_Strategy_Factory - unknown argument <XX> for "
       "<-ORBClientConnectionHandler>\n",
       LM_DEBUG},
      {{"-ORBTransportMuxStrategy", "exclusive", "-ORBTransportMuxStrategyLock",
        "null"},
       [](Client &f) {
         EXPECT_TRUE(factory_makes<ZOT_Exclusive_TMS>(
             [&] { return f.create_transport_mux_strategy(nullptr); }));
         // "null" swaps the default recursive mutex for one that does no locking, behind the same
         // adapter template.
         EXPECT_TRUE(factory_makes<QEL_Lock_Adapter<QEL_Null_Mutex>>(
             [&] { return f.create_transport_mux_strategy_lock(); }));
       },
       nullptr,
       0},
      {{"-ORBConnectStrategy", "blocked"},
       [](Client &f) {
         EXPECT_TRUE(factory_makes<ZOT_Blocked_Connect_Strategy>(
             [&] { return f.create_connect_strategy(nullptr); }));
       },
       nullptr,
       0},
      {{"-ORBConnectStrategy", "Reactive", "-ORBDefaultSyncScope", "TARGET",
        "-ORBReplyDispatcherTableSize", "64"},
       [](Client &f) {
         EXPECT_TRUE(factory_makes<ZOT_Reactive_Connect_Strategy>(
             [&] { return f.create_connect_strategy(nullptr); }));
         // TARGET gives 3 where the default is 1, and 64 replaces the default table size of 16, so
         // both options visibly took effect.
         EXPECT_EQ(3, f.sync_scope());
         EXPECT_EQ(64, f.reply_dispatcher_table_size());
       },
       nullptr,
       0},
      {{"-ORBConnectionHandlerCleanup", "TRUE"},
       [](Client &f) { EXPECT_TRUE(f.use_cleanup_options()); },
       nullptr,
       0},
      {{"-ORBConnectionHandlerCleanup", "1", "-ORBConnectionHandlerCleanup",
        "yes"},
       [](Client &f) { EXPECT_TRUE(f.use_cleanup_options()); },
       "Client_Strategy_Factory - unknown argument <yes> for "
       "<-ORBConnectionHandlerCleanup>\n",
       LM_DEBUG},
      {{"-ORBconnectionhandlercleanup"},
       [](Client &f) { EXPECT_FALSE(f.use_cleanup_options()); },
       "Client_Strategy_Factory - unknown option "
       "<-ORBconnectionhandlercleanup>\n",
       LM_ERROR},
      {{"-ORBForwardOnTransientLimit", "3", "-ORBForwardOnCommFailureLimit",
        "2", "-ORBForwardOnObjectNotExistLimit", "1",
        "-ORBForwardOnInvObjrefLimit", "4", "-ORBForwardOnReplyClosedLimit",
        "5"},
       [](Client &f) {
         // Each limit gets a different number, so a value stored under the wrong kind would show.
         EXPECT_EQ(3, limit(f, ZOT::FOE_TRANSIENT));
         EXPECT_EQ(2, limit(f, ZOT::FOE_COMM_FAILURE));
         EXPECT_EQ(1, limit(f, ZOT::FOE_OBJECT_NOT_EXIST));
         EXPECT_EQ(4, limit(f, ZOT::FOE_INV_OBJREF));
         EXPECT_EQ(5,
                   f.invocation_retry_params().forward_on_reply_closed_limit);
       },
       nullptr,
       0},
      {{"-ORBForwardOnTransientLimit", "3x"},
       [](Client &f) { EXPECT_EQ(0, limit(f, ZOT::FOE_TRANSIENT)); },
       "Client_Strategy_Factory - unknown argument <3x> for "
       "<-ORBForwardOnTransientLimit>\n",
       LM_DEBUG},
      {{"-ORBforwardontransientlimit"},
       [](Client &f) { EXPECT_EQ(0, limit(f, ZOT::FOE_TRANSIENT)); },
       "Client_Strategy_Factory - unknown option "
       "<-ORBforwardontransientlimit>\n",
       LM_ERROR},
      // Above the 32-bit range: clamped, not cut to the low bits.
      {{"-ORBForwardOnTransientLimit", "4294967296"},
       [](Client &f) { EXPECT_EQ(INT32_MAX, limit(f, ZOT::FOE_TRANSIENT)); },
       nullptr,
       0},
      {{"something", "-ORBWaitStrategy", "RW"},
       [](Client &f) { EXPECT_FALSE(f.allow_callback()); },
       "Client_Strategy_Factory - ignoring option <something>\n",
       LM_DEBUG},
      // A null word ends the options; an option without a value does nothing.
      {{"-ORBTransportMuxStrategy", nullptr, "-ORBWaitStrategy", "RW"},
       [](Client &f) { EXPECT_TRUE(f.allow_callback()); },
       nullptr,
       0},
      {{nullptr, "-ORBWaitStrategy", "RW"},
       [](Client &f) { EXPECT_TRUE(f.allow_callback()); },
       nullptr,
       0},
      {{"-ORBWaitStrategy"},
       [](Client &f) { EXPECT_TRUE(f.allow_callback()); },
       nullptr,
       0},
  };
  run_cases(cases);
}

typedef ZOT_Default_Server_Strategy_Factory Server;
typedef ZOT_Server_Strategy_Factory::Active_Object_Map_Creation_Parameters
    Parameters;

TEST(Default_Server_Strategy_Factory, Defaults) {
  // Configured with no words, so the expected values below are the ones that the option rows
  // change one group at a time.
  Server f;
  configure(f, {});
  EXPECT_EQ(0, f.open(nullptr));
  EXPECT_EQ(0, f.activate_server_connections());
  EXPECT_EQ(65, f.server_connection_thread_flags());
  EXPECT_EQ(1, f.server_connection_thread_count());
  QEL_Time_Value timeout(9);
  // The result has three forms: -1 by default, 0 for INFINITE, and 1 when a time has been written
  // to the argument.
  EXPECT_EQ(-1, f.thread_per_connection_timeout(timeout));
  // A reference into the factory, valid while `f` lives.
  const Parameters &p = f.active_object_map_creation_parameters();
  EXPECT_EQ(64u, p.active_object_map_size_);
  EXPECT_EQ(24u, p.poa_map_size_);
  // The option rows show the coding: linear gives 0, dynamic 1 and active 2. By default, then,
  // system ids and transient POAs use active lookup, and the other three fields use dynamic.
  EXPECT_EQ(1, p.object_lookup_strategy_for_user_id_policy_);
  EXPECT_EQ(2, p.object_lookup_strategy_for_system_id_policy_);
  EXPECT_EQ(1, p.reverse_object_lookup_strategy_for_unique_id_policy_);
  EXPECT_EQ(2, p.poa_lookup_strategy_for_transient_id_policy_);
  EXPECT_EQ(1, p.poa_lookup_strategy_for_persistent_id_policy_);
  EXPECT_EQ(1, p.use_active_hint_in_ids_);
  EXPECT_EQ(1, p.use_active_hint_in_poa_names_);
  EXPECT_EQ(1, p.allow_reactivation_of_system_ids_);
}

TEST(Default_Server_Strategy_Factory, Options) {
  // Thread flags are added to the default and do not replace it. The default 65 is 0x41;
  // THR_NEW_LWP|THR_SUSPENDED adds 0x82 and gives 0xC3. The second row gives 0x51, which adds only
  // 0x10: it has neither bit of 0x82, so THR_NEW_LWP after a space added nothing, and the empty
  // piece between the two bars did no harm.
  const std::vector<Factory_Option_Case<Server>> cases = {
      {{"-ORBThreadFlags", "THR_NEW_LWP|THR_SUSPENDED"},
       [](Server &f) { EXPECT_EQ(0xC3, f.server_connection_thread_flags()); },
       nullptr,
       0},
      {{"-ORBThreadFlags", "thr_daemon||THR_DAEMON| THR_NEW_LWP"},
       [](Server &f) { EXPECT_EQ(0x51, f.server_connection_thread_flags()); },
       nullptr,
       0},
      {{"-ORBConcurrency", "Thread-Per-Connection"},
       [](Server &f) { EXPECT_EQ(1, f.activate_server_connections()); },
       nullptr,
       0},
      {{"-ORBConcurrency", "thread_per_connection"},
       [](Server &f) { EXPECT_EQ(0, f.activate_server_connections()); },
       "Server_Strategy_Factory - unknown argument <thread_per_connection> "
       "for <-ORBConcurrency>\n",
       LM_DEBUG},
      {{"-ORBThreadPerConnectionTimeout", "INFINITE"},
       [](Server &f) {
         QEL_Time_Value t;
         // INFINITE is a valid setting that gives no time limit, so the answer is 0 and not the -1
         // of a factory left at its defaults.
         EXPECT_EQ(0, f.thread_per_connection_timeout(t));
       },
       nullptr,
       0},
      {{"-ORBThreadPerConnectionTimeout", "2500"},
       [](Server &f) {
         QEL_Time_Value t;
         EXPECT_EQ(1, f.thread_per_connection_timeout(t));
         // The option counts milliseconds: 2500 becomes 2 seconds and 500000 microseconds.
         EXPECT_EQ(QEL_Time_Value(2, 500000), t);
       },
       nullptr,
       0},
      {{"-ORBSystemidPolicyDemuxStrategy", "linear",
        "-ORBTransientidPolicyDemuxStrategy", "Dynamic",
        "-ORBPersistentidPolicyDemuxStrategy", "linear",
        "-ORBUniqueidPolicyReverseDemuxStrategy", "linear",
        "-ORBUseridPolicyDemuxStrategy", "linear"},
       [](Server &f) {
         const Parameters &p = f.active_object_map_creation_parameters();
         // Each value differs from its default, so an option that was ignored would show.
         // Transient ids go from 2 to 1 and system ids from 2 to 0; the other three go from 1 to
         // 0.
         EXPECT_EQ(0, p.object_lookup_strategy_for_system_id_policy_);
         EXPECT_EQ(1, p.poa_lookup_strategy_for_transient_id_policy_);
         EXPECT_EQ(0, p.poa_lookup_strategy_for_persistent_id_policy_);
         EXPECT_EQ(0, p.reverse_object_lookup_strategy_for_unique_id_policy_);
         EXPECT_EQ(0, p.object_lookup_strategy_for_user_id_policy_);
       },
       nullptr,
       0},
      {{"-ORBSystemidPolicyDemuxStrategy", "active"},
       [](Server &f) {
         // 2 is also the default, so what this row adds is the silent log: "active" is an accepted
         // value for system ids.
         EXPECT_EQ(2, f.active_object_map_creation_parameters()
                          .object_lookup_strategy_for_system_id_policy_);
       },
       nullptr,
       0},
      {{"-ORBUseridPolicyDemuxStrategy", "active"},
       [](Server &f) {
         // The same word is refused for user ids, and the default of 1 stays in force.
         EXPECT_EQ(1, f.active_object_map_creation_parameters()
                          .object_lookup_strategy_for_user_id_policy_);
       },
       "Server_Strategy_Factory - unknown argument <active> for "
       "<-ORBUseridPolicyDemuxStrategy>\n",
       LM_DEBUG},
      {{"-ORBTableSize", "128", "-ORBPOAMapSize", "12", "-ORBActiveHintInIds",
        "0", "-ORBActiveHintInPOANames", "0",
        "-ORBAllowReactivationOfSystemids", "0"},
       [](Server &f) {
         const Parameters &p = f.active_object_map_creation_parameters();
         // -ORBTableSize sets the same field as -ORBActiveObjectMapSize in the next row.
         EXPECT_EQ(128u, p.active_object_map_size_);
         EXPECT_EQ(12u, p.poa_map_size_);
         // These three switches are on by default, so 0 is the value that shows the options were
         // read.
         EXPECT_EQ(0, p.use_active_hint_in_ids_);
         EXPECT_EQ(0, p.use_active_hint_in_poa_names_);
         EXPECT_EQ(0, p.allow_reactivation_of_system_ids_);
       },
       nullptr,
       0},
      // Sizes as a 32-bit strtoul reads them.
      {{"-ORBActiveObjectMapSize", "4294967296"},
       [](Server &f) {
         // Clamped to the largest 32-bit value; cutting to the low 32 bits would have asked for a
         // map of size 0.
         EXPECT_EQ(
             4294967295u,
             f.active_object_map_creation_parameters().active_object_map_size_);
       },
       nullptr,
       0},
      {{"-ORBPOAMapSize", "-1"},
       [](Server &f) {
         // Reaches the same number by another way: -1 is in range and is negated within 32 bits,
         // not clamped.
         EXPECT_EQ(4294967295u,
                   f.active_object_map_creation_parameters().poa_map_size_);
       },
       nullptr,
       0},
      {{"-ORBNoSuch"},
       [](Server &) {},
       "Server_Strategy_Factory - unknown option <-ORBNoSuch>\n",
       LM_ERROR},
  };
  run_cases(cases);
}

} // namespace
