// ORB core start-up: the "-ORB" options (values, errors, which words are
// consumed and which stay for the application) and the build steps.
// Start-up changes process-wide state (SIGPIPE, the logger), so every case
// runs in a child process that reports back what init left behind.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "qel/Dynamic_Service_T.h"
#include "qel/Reactor.h"
#include "qel/Service_Config.h"
#include "support/Child_Process.h"
#include "support/Fresh_Process.h"
#include "support/Log_Capture.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Recording_Reactor_Impl.h"
#include "support/Temp_Dir.h"
#include "zot/url/CORBALOC_Parser.h"
#include "zot/types/Debug.h"
#include "zot/orb/Default_Client_Strategy_Factory.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/orb/Default_Server_Strategy_Factory.h"
#include "zot/orb/IOR_Parser.h"
#include "zot/orb/Network_Priority_Protocols_Hooks.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/types/SystemException.h"

namespace {

// The map holds plain text on both sides, so numbers and flags are compared as the strings that
// describe streams. Looking up an absent key with operator[] yields an empty string, which is what
// check sees for a key the child did not report.
typedef std::map<std::string, std::string> Report;

// Services that count how start-up calls them (in the child).
int adapter_factory_inits = 0;
// Both counters belong to the process that runs init. They are streamed by describe in the child,
// because an increment made there does not reach the parent's copy.
int priority_hooks_inits = 0;

// Stands in for the object adapter factory. It counts a call only when init gets no arguments at
// all, so the expected count of 1 also proves that the core passes 0 and a null argv.
class Counting_Adapter_Factory : public QEL_Service_Object {
public:
  int init(int argc, char *argv[]) override {
    if (argc == 0 && argv == nullptr)
      ++adapter_factory_inits;
    // Zero goes back whether or not the call was counted, so unexpected arguments show up as a
    // wrong count and not as a failed start-up.
    return 0;
  }
};
QEL_FACTORY_DEFINE(Counting_Adapter_Factory)

class Counting_Priority_Hooks : public ZOT_Network_Priority_Protocols_Hooks {
public:
  // Counts the calls only. The two code point functions below return 0, since nothing here looks
  // at network priorities.
  void init_hooks(ZOT_ORB_Core *) override { ++priority_hooks_inits; }
  CORBA::Long get_dscp_codepoint(void *, const char *) override { return 0; }
  CORBA::Long get_dscp_codepoint(void *) override { return 0; }
};
QEL_FACTORY_DEFINE(Counting_Priority_Hooks)

QEL_Static_Svc_Descriptor counting_adapter_factory = {
    "ZOT_Object_Adapter_Factory", SVC_OBJ_T, _make_Counting_Adapter_Factory,
    DELETE_OBJECT | DELETE_SELF, 0};
// The service name is the key under which the core finds the hooks. With a different name here
// priority_hooks_inits would stay 0, just as it does when a case leaves out "hooks".
QEL_Static_Svc_Descriptor counting_priority_hooks = {
    "Network_Priority_Protocols_Hooks", SVC_OBJ_T,
    _make_Counting_Priority_Hooks, DELETE_OBJECT | DELETE_SELF, 0};

// Gives lower-case digits without padding, so zero reads "0x0" as in "NO_IMPLEMENT:0x0". The 32
// bytes leave ample room for "0x", the 16 digits of a 64-bit value and the terminator.
std::string hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

// The report is split at line ends, so a log of several lines would lose all but its first line.
// Turning each line end into '|' keeps the log in one value, which is why expected logs end in
// '|'.
std::string one_line(std::string text) {
  for (char &c : text)
    if (c == '\n')
      c = '|';
  return text;
}

std::string lane(ZOT_ORB_Parameters &params, const char *name) {
  const ZOT_ORB_Parameters::Endpoints_Map &map = params.endpoints_map();
  for (auto i = map.begin(); i != map.end(); ++i)
    if (std::string(i->first.c_str()) == name)
      return i->second.c_str();
  return "<none>";
}

// Looks the kind up with find, so asking does not create an entry. A result of -1 means that no
// limit was set for the kind, which differs from a limit of 0.
int limit(const ZOT::Invocation_Retry_Params &retry, int kind) {
  auto found = retry.forward_on_exception_limit.find(kind);
  return found == retry.forward_on_exception_limit.end() ? -1 : found->second;
}

// What a core shows after init, as key=value lines.
std::string describe(ZOT_ORB_Core &core, int argc, char **argv, int total) {
  // Also called after a failed init, so whatever start-up may not have created yet has to be
  // tested for null before it is used.
  ZOT_ORB_Parameters &p = *core.orb_params();
  std::ostringstream out;
  std::string kept, consumed;
  // Init lowers argc and moves the words it used behind the ones that stay, so the new argc is the
  // border between the two groups. Each word gets a trailing space: nine words of which two
  // options take four leave argc=5 and kept="p a -x b c ".
  for (int i = 0; i < total; ++i)
    (i < argc ? kept : consumed) += std::string(argv[i]) + " ";
  // The call returns whether a time-out applies and fills in its length. The default prints as
  // "1:5.0", and without a time-out the untouched zero value gives "0:0.0".
  QEL_Time_Value tpc;
  const int use_tpc = core.thread_per_connection_timeout(tpc);
  std::string init_refs;
  for (auto i = core.init_ref_map().begin(); i != core.init_ref_map().end();
       ++i)
    init_refs += std::string(i->first.c_str()) + "=" + i->second.c_str() + ";";
  // The limits are read from this map by number: 4 for transient, 2 for communication failure, 1
  // for object-not-exist and 8 for invalid object reference.
  const ZOT::Invocation_Retry_Params &retry = p.invocation_retry_params();
  // Passing a null new action only queries the current one, so looking at SIGPIPE does not change
  // what init left behind.
  struct sigaction pipe_action = {};
  ::sigaction(SIGPIPE, nullptr, &pipe_action);
  // Flags stream as 0 or 1. "collocation" is three values written without a gap: optimised,
  // global, strategy, so "103" means on, not global, strategy 3. The delay's microseconds are not
  // padded either: 100000 of them print as "0.100000". The null tests matter because a null
  // character pointer must not be streamed, and the protocol factories and the ORB can be absent
  // after a failed init.
  out << "sigpipe="
      << (pipe_action.sa_handler == SIG_IGN ? "ignored" : "not ignored")
      << "\nargc=" << argc << "\nkept=" << kept << "\nconsumed=" << consumed
      << "\nrunning=" << !core.has_shutdown() << "\nnodelay=" << p.nodelay()
      << "\nkeepalive=" << p.keepalive() << "\ndont_route=" << p.dont_route()
      << "\nip_hop_limit=" << p.ip_hop_limit()
      << "\nip_multicast_loop=" << p.ip_multicast_loop()
      << "\nrcv_sock_size=" << p.rcv_sock_size()
      << "\nsnd_sock_size=" << p.snd_sock_size()
      << "\ncdr_tradeoff=" << p.cdr_tradeoff()
      << "\ndefault_init_ref=" << p.default_init_ref()
      << "\nname_port=" << p.service_port(ZOT::MCAST_NAMESERVICE)
      << "\ntrading_port=" << p.service_port(ZOT::MCAST_TRADINGSERVICE)
      << "\nimplrepo_port=" << p.service_port(ZOT::MCAST_IMPLREPOSERVICE)
      << "\ndotted=" << p.dotted_decimal_addresses()
      << "\nby_dotted=" << p.incoming_by_dotted_decimal()
      << "\nlinger=" << p.linger_timeout()
      << "\naccept_error_delay=" << p.accept_error_delay()
      << "\nparallel_connects=" << p.use_parallel_connects()
      << "\nparallel_delay=" << p.parallel_connect_delay()
      << "\nnegotiate_codesets=" << p.negotiate_codesets()
      << "\nstd_profile_components=" << p.std_profile_components()
      << "\nport_base=" << p.iiop_client_port_base()
      << "\nport_span=" << p.iiop_client_port_span()
      << "\npreferred=" << p.preferred_interfaces()
      << "\nenforce_preferred=" << p.enforce_pref_interfaces()
      << "\nmax_message_size=" << p.max_message_size()
      << "\nshared_profile=" << p.use_shared_profile()
      << "\nsingle_read=" << p.single_read_optimization() << "\nmcast_endpoint="
      << (p.mcast_discovery_endpoint() ? p.mcast_discovery_endpoint() : "null")
      << "\nami_collocation=" << p.ami_collocation()
      << "\ndisable_rt=" << p.disable_rt_collocation()
      << "\nforward_one=" << p.forward_invocation_on_object_not_exist()
      << "\nlimit_transient=" << limit(retry, 4)
      << "\nlimit_comm=" << limit(retry, 2) << "\nlimit_one=" << limit(retry, 1)
      << "\nlimit_invobjref=" << limit(retry, 8)
      << "\nlimit_closed=" << retry.forward_on_reply_closed_limit
      << "\nforward_delay=" << retry.init_retry_delay.sec() << "."
      << retry.init_retry_delay.usec()
      << "\nforward_once=" << p.forward_once_flags()
      << "\nziop=" << p.allow_ziop_no_server_policies()
      << "\ndtp=" << p.dynamic_thread_pool_config_name()
      << "\ndefault_lane=" << lane(p, "default lane")
      << "\nlane_fast=" << lane(p, "fast") << "\ninit_refs=" << init_refs
      << "\ncollocation=" << core.optimize_collocation_objects()
      << core.use_global_collocation() << core.get_collocation_strategy()
      << "\nuse_imr=" << core.use_implrepo()
      << "\nimr_in_ior=" << core.imr_endpoints_in_ior()
      << "\nserver_id=" << core.server_id()
      << "\nlocal_pool=" << core.use_local_memory_pool()
      << "\nft_full_group=" << core.ft_send_extended_sc() << "\ntpc=" << use_tpc
      << ":" << tpc.sec() << "." << tpc.usec()
      << "\nadapter_factory_inits=" << adapter_factory_inits
      << "\npriority_hooks_inits=" << priority_hooks_inits << "\nprotocols="
      << (core.protocol_factories() != nullptr
              ? std::to_string(core.protocol_factories()->size())
              : "none")
      << "\nflushing=" << (core.flushing_strategy() != nullptr)
      << "\nparsers=" << core.parser_registry().parser_count()
      << "\nwait_on_exit=" << core.thr_mgr()->wait_on_exit() << "\nior_style="
      << (core.orb() != nullptr
              ? core.orb()->_use_omg_ior_format() ? "IOR" : "URL"
              : "no ORB")
      << "\n";
  return out.str();
}

// Takes "mcast:" and "x:" strings: remembers the last one and gives nil.
std::string last_url;
// Serves as the end point for URLs that would otherwise need the network. Since it answers nil, a
// probe can tell from last_url alone which URL the core built and whether it asked a parser at
// all.
class Recording_Parser : public ZOT_IOR_Parser {
public:
  // The comparison is by prefix and with regard to case. "mcast:" catches the default initial
  // references, and "x:" is a made-up scheme for the case whose URL ends in '#'.
  bool match_prefix(const char *ior) const override {
    return std::strncmp(ior, "mcast:", 6) == 0 ||
           std::strncmp(ior, "x:", 2) == 0;
  }
  CORBA::Object_ptr parse_string(const char *ior, CORBA::ORB_ptr) override {
    // Copies the text, because the probe reads it after resolution has finished and the caller's
    // buffer may be gone by then.
    last_url = ior;
    return CORBA::Object::_nil();
  }
};
// Defines the _make_ function that the descriptor below names, so it has to come before the
// descriptor.
QEL_FACTORY_DEFINE(Recording_Parser)
QEL_Static_Svc_Descriptor recording_parser = {"MCAST_Parser", SVC_OBJ_T,
                                              _make_Recording_Parser,
                                              DELETE_OBJECT | DELETE_SELF, 0};

// A core whose gestalt holds the default factories and a lane whose
// reactor records.
struct Start {
  // Name and value pairs, applied in order, so a later pair with the same name wins.
  typedef std::vector<std::pair<std::string, std::string>> Environment;
  // Not explicit, so a Row can write a Start as nested braces: words first, then the environment,
  // then the services to leave out. A case that only leaves something out passes an empty
  // environment in between, as in {{"p"}, {}, {"reactor"}}. The probe and the debug level have no
  // parameter and are set afterwards.
  Start(std::vector<std::string> words, Environment environment = {},
        std::vector<std::string> without = {})
      : words(std::move(words)), environment(std::move(environment)),
        without(std::move(without)) {}
  // The whole argv, starting with the program name. That first word is never an option and
  // therefore counts in argc and "kept".
  std::vector<std::string> words;
  Environment environment;
  // Default services left out of the core's gestalt: "resource",
  // "server", "client", "reactor", "hooks" (the counting object adapter
  // factory and priority hooks), "parser" (the corbaloc parser);
  // "timeout" gives connection threads none.
  std::vector<std::string> without;
  // Run after a successful init; its key=value lines join the report.
  std::function<std::string(ZOT_ORB_Core &)> probe;
  // Set as the process-wide level in the child before the core is created. The test of errors at
  // the default level lowers it to 0.
  int debug_level = 1;
  // An unknown name in the list matches no question asked by start and so has no effect: a
  // misspelt service would silently stay registered.
  bool lacks(const char *what) const {
    for (const std::string &w : without)
      if (w == what)
        return true;
    return false;
  }
};

// Splits at the first '=' only, so values may contain more of them: "init_refs=A=x;" becomes key
// "init_refs" with value "A=x;". Lines without '=' are dropped, and a repeated key keeps its last
// value.
Report parse(const std::string &text) {
  Report report;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t equal = line.find('=');
    if (equal != std::string::npos)
      report[line.substr(0, equal)] = line.substr(equal + 1);
  }
  return report;
}

// Joins the name and the minor code, so one expected string checks both, for example
// "INITIALIZE:0x5a4f0700".
std::string name_of(const CORBA::SystemException &e) {
  return std::string(e._name()) + ":" + hex(e.minor());
}

// Runs init in a child and reports what it left: "result" (0, -1 or the
// exception's name and minor code), "log" and the core's state.
Report start(const Start &how) {
  // The child writes its report as text to this pipe and the parent reads it back, because nothing
  // init changes in the child's memory is visible to the parent.
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0)
    return {{"result", "no pipe"}};
  const pid_t pid = qel_test::spawn([&] {
    ::close(pipe_fd[0]);
    // Set inside the child, so that one case's variables do not reach the next. The last argument
    // 1 replaces a value inherited from the shell that runs the tests.
    for (const auto &var : how.environment)
      ::setenv(var.first.c_str(), var.second.c_str(), 1);
    ZOT_debug_level = how.debug_level;
    // The implementation is declared before the reactor that points to it, so it is destroyed
    // after it. Both live until the lambda returns, which covers init, describe and the probe.
    qel_test::Recording_Reactor_Impl impl;
    QEL_Reactor reactor(&impl, false);
    // Hands the reactor to the test lane manager. A null pointer here is how the "no reactor" case
    // makes init fail with INITIALIZE.
    zot_test::next_lane_reactor() = how.lacks("reactor") ? nullptr : &reactor;
    // This case's own registry of services. The reference-counted pointer is shared with the core
    // created below, and only the services registered here are meant to be found.
    QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
        new QEL_Service_Gestalt(16, true, true));
    // Registered in every case, as the lanes are the way by which the core gets the recording
    // reactor.
    gestalt->process_directive(zot_test::test_lane_manager_descriptor(), true);
    if (!how.lacks("resource"))
      gestalt->process_directive(qel_svc_desc_ZOT_Default_Resource_Factory,
                                 true);
    if (!how.lacks("server"))
      gestalt->process_directive(
          qel_svc_desc_ZOT_Default_Server_Strategy_Factory, true);
    if (!how.lacks("client"))
      gestalt->process_directive(
          qel_svc_desc_ZOT_Default_Client_Strategy_Factory, true);
    // Both parsers come and go together, and they are the 2 that the default case expects under
    // "parsers".
    if (!how.lacks("parser")) {
      gestalt->process_directive(qel_svc_desc_ZOT_CORBALOC_Parser, true);
      gestalt->process_directive(recording_parser, true);
    }
    // Without these two the counters stay 0 and init must still succeed.
    if (!how.lacks("hooks")) {
      gestalt->process_directive(counting_adapter_factory, true);
      gestalt->process_directive(counting_priority_hooks, true);
    }
    // Configures the server factory directly through its own options, before the core exists and
    // can read the time-out. The factory must be registered by now, since the result of the lookup
    // is used at once; "timeout" can therefore not be combined with "server".
    if (how.lacks("timeout")) {
      // Writable arrays, because init takes char pointers that are not const and string literals
      // would not convert.
      char option[] = "-ORBThreadPerConnectionTimeout";
      char value[] = "INFINITE";
      char *server_argv[] = {option, value, nullptr};
      QEL_Dynamic_Service<ZOT_Server_Strategy_Factory>::instance(
          gestalt.get(), "Server_Strategy_Factory")
          ->init(2, server_argv);
    }
    // The core looks factories up in the process's gestalt too: a test
    // that leaves one out must not find the built-in one there.
    QEL_Service_Config_Guard only_ours(gestalt.get());
    // Created on the heap and kept until the child ends, so describe can still read its parameters
    // when init returned an error or threw.
    ZOT_ORB_Core *const core = new ZOT_ORB_Core("init", gestalt);
    // Must come before init, which creates the lanes through the factory of this name.
    core->orb_params()->thread_lane_resources_manager_factory_name(
        "Test_Lane_Manager_Factory");
    // Init gets writable words, so it works on a copy. The argv entries point into these strings,
    // so the vector must not grow or shrink while argv is in use. Its size stays the original word
    // count, which describe needs to find the consumed words.
    std::vector<std::string> words = how.words;
    std::vector<char *> argv;
    for (std::string &w : words)
      argv.push_back(&w[0]);
    // The closing null pointer is part of argv by convention but not of argc, which is taken from
    // the words and not from this vector.
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    // Declared outside the block below, because the log capture ends with that block while the
    // report is put together after it.
    std::string result;
    std::string log;
    unsigned long log_flags = 0;
    {
      // Keeps the log of init in memory for the report. Its text and the logger's flags are both
      // taken inside this block, while the capture still exists.
      qel_test::Quiet_Log quiet;
      // Only CORBA system exceptions become a result. The return value and the exception share one
      // key, so a case that expects "0" also fails on a throw and then shows which exception it
      // was.
      try {
        result = std::to_string(core->init(argc, argv.data()));
      } catch (const CORBA::SystemException &e) {
        result = name_of(e);
      }
      log = quiet.text();
      log_flags = QEL_Log_Msg::flags();
    }
    // The flag values are the raw bits left after masking, so "verbose" is 16 for level 2, 32 for
    // level 1 and 0 for off. The probe runs only when init returned 0, because it resolves
    // references on a working ORB. Its lines can simply be appended, as describe ends with a line
    // end.
    const std::string text =
        "result=" + result + "\nlog=" + one_line(log) + "\nverbose=" +
        std::to_string(log_flags &
                       (QEL_Log_Msg::VERBOSE | QEL_Log_Msg::VERBOSE_LITE)) +
        "\nostream=" + std::to_string(log_flags & QEL_Log_Msg::OSTREAM) +
        "\nstderr=" + std::to_string(log_flags & QEL_Log_Msg::STDERR) + "\n" +
        describe(*core, argc, argv.data(), static_cast<int>(words.size())) +
        (how.probe && result == "0" ? how.probe(*core) : std::string());
    // A short or failed write makes the child return 1, so a truncated report does not pass for a
    // complete one.
    const ssize_t n = ::write(pipe_fd[1], text.data(), text.size());
    ::close(pipe_fd[1]);
    return n == static_cast<ssize_t>(text.size()) ? 0 : 1;
  });
  ::close(pipe_fd[1]);
  // The parent has closed its own writing end just before this; otherwise the pipe would never
  // report its end. Reading comes before waiting, because a child whose report fills the pipe
  // blocks until somebody reads it.
  const std::string text = qel_test::read_all(pipe_fd[0]);
  ::close(pipe_fd[0]);
  const int status = qel_test::wait_child(pid);
  Report report = parse(text);
  // Replaces the result the child may have written, so that a child that failed after reporting
  // cannot satisfy a case that expects "0".
  if (status != 0)
    report["result"] = "child status " + std::to_string(status);
  return report;
}

// One case of a table. Keys that are not listed are not checked, so a row names only what its
// options should change or must leave alone.
struct Row {
  const char *title;
  Start how;
  // Keys and the values they must have.
  std::vector<std::pair<const char *, std::string>> expect;
};

// An expected value that begins with '~' must occur in the reported one.
void check(const Row &row) {
  // Adds the title to each failure message below, which is the only way to tell the rows of a
  // table apart.
  SCOPED_TRACE(row.title);
  Report report = start(row.how);
  for (const auto &e : row.expect) {
    // For a missing key this is an empty string, so a wrongly spelt key fails unless the expected
    // value is empty too. The checks do not stop the loop, so one run shows every key that
    // differs.
    const std::string &got = report[e.first];
    if (!e.second.empty() && e.second[0] == '~')
      EXPECT_NE(std::string::npos, got.find(e.second.substr(1)))
          << "key " << e.first << ": " << got;
    else
      EXPECT_EQ(e.second, got) << "key " << e.first;
  }
}

// Written in the form name_of produces. The rows compare the whole string, so a change of the
// minor code fails them as much as another exception would.
const std::string bad_param = "BAD_PARAM:0x5a4f0711";
const std::string internal = "INTERNAL:0x5a4f0700";

// The core finds services in the process's configuration too: the tests
// that count or leave out services run where no ORB of another test
// registered the default ones there.
TEST(ORB_Core_Init, WithoutOptionsTheDefaultsHoldAndTheCoreRuns) {
  // Outside a fresh process the test only starts itself again in one and reports that outcome. The
  // checks below run in that second process.
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  // Pins the defaults that other tests rely on when they show that a refused or negative value
  // changed nothing, such as 65535 for the socket size and 256 for the trade-off.
  check({"no options",
         {{"prog"}},
         {{"result", "0"},
          {"argc", "1"},
          {"kept", "prog "},
          {"running", "1"},
          {"sigpipe", "ignored"},
          {"nodelay", "1"},
          {"keepalive", "0"},
          {"rcv_sock_size", "65535"},
          {"cdr_tradeoff", "256"},
          {"accept_error_delay", "5"},
          {"parallel_connects", "0"},
          {"default_init_ref", "mcast://:::"},
          {"linger", "-1"},
          {"ip_hop_limit", "-1"},
          {"collocation", "111"},
          {"tpc", "1:5.0"},
          {"ior_style", "IOR"},
          {"forward_delay", "0.100000"},
          {"adapter_factory_inits", "1"},
          {"priority_hooks_inits", "1"},
          {"protocols", "1"},
          {"flushing", "1"},
          {"parsers", "2"},
          {"wait_on_exit", "1"}}});
}

// Option names are prefixes, compared without regard to case; a name
// whose value is missing is used up and the later names get the next word.
TEST(ORB_Core_Init, OptionWordsAndTheirValues) {
  // In these titles "row" means an option's place in the core's list of names. After a name
  // without a value the search goes on from there with the next word: -ORBKeepalive comes behind
  // -ORBNodelay and is found, while in the opposite order -ORBNodelay has already been passed and
  // is refused as unknown. The negative delay is joined to its name because a separate word that
  // begins with '-' is not taken as a value.
  const Row rows[] = {
      {"lower case, separate value",
       {{"p", "-orbnodelay", "0"}},
       {{"result", "0"}, {"nodelay", "0"}, {"argc", "1"}}},
      {"value joined to the name",
       {{"p", "-ORBNodelay0"}},
       {{"result", "0"}, {"nodelay", "0"}, {"argc", "1"}}},
      {"name last, no value",
       {{"p", "-ORBNodelay"}},
       {{"result", "0"},
        {"nodelay", "1"},
        {"argc", "1"},
        {"consumed", "-ORBNodelay "}}},
      {"a name without value, then a later row",
       {{"p", "-ORBNodelay", "-ORBKeepalive", "1"}},
       {{"result", "0"}, {"nodelay", "1"}, {"keepalive", "1"}, {"argc", "1"}}},
      {"an earlier row after a name without value",
       {{"p", "-ORBKeepalive", "-ORBNodelay", "0"}},
       {{"result", bad_param},
        {"log", "ERROR: Unknown \"-ORB\" option <-ORBNodelay>.|"},
        {"running", "0"}}},
      {"application words stay in order between options",
       {{"p", "a", "-ORBNodelay", "0", "-x", "b", "-ORBKeepalive", "1", "c"}},
       {{"result", "0"},
        {"argc", "5"},
        {"kept", "p a -x b c "},
        {"nodelay", "0"},
        {"keepalive", "1"}}},
      {"an unknown -ORB word in any case",
       {{"p", "-orbFoo", "1"}},
       {{"result", bad_param}}},
      {"a negative parallel connect delay",
       {{"p", "-ORBParallelConnectDelay-1"}},
       {{"result", bad_param}, {"parallel_delay", "0"}}},
  };
  for (const Row &row : rows)
    check(row);
}

// Covers how values are converted, which option wins over another, and which settings accept
// nonsense without failing. Most rows use several options at once, so argc=1 also proves that
// every name and value was consumed.
TEST(ORB_Core_Init, ValuesOfEveryKind) {
  // The clamping row shows two steps. 4294967296 becomes 2147483647, the largest 32-bit signed
  // number. The port span is clamped to that first and then cut to 16 bits, giving 65535; cutting
  // 99999999999 directly would give 59391. Port 65537 fits and is only cut, to 1. The negative
  // message size stops at -2147483648, which reads as 2147483648 without a sign. In the retry row
  // "forward_once" is a bit set: transient 4 plus invalid object reference 8 make 12, and the
  // communication failure bit stays off.
  const Row rows[] = {
      {"deferred socket and address settings",
       {{"p",    "-ORBDottedDecimalAddresses",
         "1",    "-ORBKeepalive",
         "1",    "-ORBDontRoute",
         "1",    "-ORBIPHopLimit",
         "7",    "-ORBIPMulticastLoop",
         "0",    "-ORBRcvSock",
         "4096", "-ORBSndSock",
         "8192", "-ORBCDRTradeoff",
         "64",   "-ORBStdProfileComponents",
         "0",    "-ORBLingerTimeout",
         "3",    "-ORBAcceptErrorDelay",
         "0",    "-ORBNegotiateCodesets",
         "0",    "-ORBUseParallelConnects",
         "1"}},
       {{"result", "0"},
        {"argc", "1"},
        {"dotted", "1"},
        {"by_dotted", "1"},
        {"keepalive", "1"},
        {"dont_route", "1"},
        {"ip_hop_limit", "7"},
        {"ip_multicast_loop", "0"},
        {"rcv_sock_size", "4096"},
        {"snd_sock_size", "8192"},
        {"cdr_tradeoff", "64"},
        {"std_profile_components", "0"},
        {"linger", "3"},
        {"accept_error_delay", "0"},
        {"negotiate_codesets", "0"},
        {"parallel_connects", "1"}}},
      {"no server-side name lookups alone also reads addresses dotted",
       {{"p", "-ORBNoServerSideNameLookups", "1"}},
       {{"dotted", "0"}, {"by_dotted", "1"}}},
      {"negative socket sizes and trade-off leave the defaults",
       // A separate word that begins with '-' is no value: it stays.
       {{"p", "-ORBRcvSock-5", "-ORBSndSock -1", "-ORBCDRTradeoff", "-1"}},
       {{"result", "0"},
        {"kept", "p -1 "},
        {"rcv_sock_size", "65535"},
        {"snd_sock_size", "65535"},
        {"cdr_tradeoff", "256"}}},
      {"out-of-range numbers are clamped, ports keep 16 bits",
       {{"p", "-ORBRcvSock", "4294967296", "-ORBIIOPClientPortBase", "65537",
         "-ORBIIOPClientPortSpan", "99999999999",
         "-ORBMaxMessageSize-99999999999"}},
       {{"rcv_sock_size", "2147483647"},
        {"port_base", "1"},
        {"port_span", "65535"},
        {"max_message_size", "2147483648"}}},
      {"a number that is not one reads as 0",
       {{"p", "-ORBNodelay", "yes"}},
       {{"result", "0"}, {"nodelay", "0"}}},
      {"the naming port overrides the default initial reference",
       {{"p", "-ORBNameServicePort", "2809", "-ORBDefaultInitRef",
         "corbaloc::h:1"}},
       {{"result", "0"},
        {"default_init_ref", "mcast://:2809::"},
        {"name_port", "2809"}}},
      {"the other service ports",
       {{"p", "-ORBTradingServicePort", "10016", "-ORBImplRepoServicePort",
         "10018"}},
       {{"trading_port", "10016"},
        {"implrepo_port", "10018"},
        {"default_init_ref", "mcast://:::"}}},
      {"default initial reference",
       {{"p", "-ORBDefaultInitRef", "corbaloc::h:1"}},
       {{"default_init_ref", "corbaloc::h:1"}}},
      {"multicast discovery endpoint",
       {{"p", "-ORBMulticastDiscoveryEndpoint", "224.9.9.2:10013"}},
       {{"mcast_endpoint", "224.9.9.2:10013"}}},
      {"collocation strategy, the longer name first",
       {{"p", "-ORBCollocationStrategy", "DIRECT"}},
       {{"result", "0"}, {"collocation", "112"}}},
      {"collocation off",
       {{"p", "-ORBCollocation", "no"}},
       {{"collocation", "001"}}},
      {"collocation per ORB",
       {{"p", "-ORBCollocation", "per-orb", "-ORBCollocationStrategy", "best"}},
       {{"collocation", "103"}}},
      {"a letter joined to -ORBCollocation is its value",
       {{"p", "-ORBCollocationx"}},
       {{"result", "0"},
        {"collocation", "111"},
        {"log", "~WARNING: Unknown option to '-ORBCollocation': x|"}}},
      {"object reference style",
       {{"p", "-ORBObjRefStyle", "url"}},
       {{"ior_style", "URL"}}},
      {"object reference style, unknown value",
       {{"p", "-ORBObjRefStyle", "xml"}},
       {{"ior_style", "IOR"}}},
      {"preferred interfaces accumulate",
       {{"p", "-ORBPreferredInterfaces", "a=b", "-ORBPreferredInterface", "c=d",
         "-ORBEnforcePreferredInterface", "1"}},
       {{"result", "0"}, {"preferred", "a=b,c=d"}, {"enforce_preferred", "1"}}},
      {"invalid preferred interfaces",
       {{"p", "-ORBPreferredInterfaces", "**"}},
       {{"result", internal}}},
      {"settings of the core",
       {{"p", "-ORBIMREndpointsInIOR", "0", "-ORBServerId", "srv",
         "-ORBUseLocalMemoryPool", "0", "-ORBFTSendFullGroupTC", "1",
         "-ORBAMICollocation", "0", "-ORBid", "other"}},
       {{"result", "0"},
        {"argc", "1"},
        {"imr_in_ior", "0"},
        {"server_id", "srv"},
        {"local_pool", "0"},
        {"ft_full_group", "1"},
        {"ami_collocation", "0"}}},
      {"the environment's ZOT_USE_IMR, then the option",
       {{"p", "-ORBUseIMR", "1"}, {{"ZOT_USE_IMR", "0"}}},
       {{"use_imr", "1"}}},
      {"the environment's ZOT_USE_IMR alone",
       {{"p"}, {{"ZOT_USE_IMR", "1"}}},
       {{"use_imr", "1"}}},
      {"parameters set at once",
       {{"p", "-ORBUseSharedProfile", "0", "-ORBParallelConnectDelay", "20",
         "-ORBSingleReadOptimization", "0", "-ORBDisableRTCollocation", "1",
         "-ORBMaxMessageSize", "4096", "-ORBAllowZIOPNoServerPolicies", "1",
         "-ORBDynamicThreadPoolName", "pool"}},
       {{"result", "0"},
        {"shared_profile", "0"},
        {"parallel_delay", "20"},
        {"single_read", "0"},
        {"disable_rt", "1"},
        {"max_message_size", "4096"},
        {"ziop", "1"},
        {"dtp", "pool"}}},
      {"forwarding and retries",
       {{"p",    "-ORBForwardInvocationOnObjectNotExist",
         "1",    "-ORBForwardOnTransientLimit",
         "3",    "-ORBForwardOnCommFailureLimit",
         "4",    "-ORBForwardOnObjectNotExistLimit",
         "5",    "-ORBForwardOnInvObjrefLimit",
         "6",    "-ORBForwardOnReplyClosedLimit",
         "7",    "-ORBForwardDelay",
         "1250", "-ORBForwardOnceOnTransient",
         "1",    "-ORBForwardOnceOnInvObjref",
         "2",    "-ORBForwardOnceOnCommFailure",
         "0"}},
       {{"result", "0"},
        {"forward_one", "1"},
        {"limit_transient", "3"},
        {"limit_comm", "4"},
        {"limit_one", "5"},
        {"limit_invobjref", "6"},
        {"limit_closed", "7"},
        {"forward_delay", "1.250000"},
        {"forward_once", "12"}}},
      {"deprecated resources option",
       {{"p", "-ORBResources", "global", "app"}},
       {{"result", "0"},
        {"kept", "p app "},
        {"log", "~\"-ORBResources\" has been deprecated.|"}}},
      {"verbose logging",
       {{"p", "-ORBVerboseLogging", "2"}},
       {{"result", "0"}, {"verbose", "16"}}},
      {"lighter verbose logging",
       {{"p", "-ORBVerboseLogging", "1"}},
       {{"verbose", "32"}}},
      {"verbose logging off, the value not a number",
       {{"p", "-ORBVerboseLogging", "2", "-ORBVerboseLogging", "off"}},
       {{"verbose", "0"}}},
      {"a logging strategy that is not registered",
       {{"p", "-ORBHandleLoggingStrategyEvents", "Logger"}},
       {{"result", "0"}, {"argc", "1"}}},
      {"no proprietary activation",
       {{"p", "-ORBNoProprietaryActivation", "1"}},
       {{"result", "NO_IMPLEMENT:0x0"}}},
  };
  // Each row gets a child of its own, so logger flags and environment variables set by one row do
  // not carry over to the next.
  for (const Row &row : rows)
    check(row);
}

TEST(ORB_Core_Init, InitialReferences) {
  // The word is split into an id and a URL, and the URL may be empty, as "Empty=" shows. A second
  // "A" is an error and not an update: the first value stays in the map and init throws. The row
  // without '=' expects both log lines in full, so it depends on the debug level of 1 that Start
  // sets.
  const Row rows[] = {
      {"ids are compared with regard to case",
       {{"p", "-ORBInitRef", "Name=corbaloc::a/N", "-ORBInitRef",
         "name=corbaloc::b/N", "-ORBInitRef", "Empty="}},
       {{"result", "0"},
        {"argc", "1"},
        {"init_refs", "Name=corbaloc::a/N;name=corbaloc::b/N;Empty=;"}}},
      {"a duplicate id",
       {{"p", "-ORBInitRef", "A=x", "-ORBInitRef", "A=y"}},
       {{"result", internal},
        {"init_refs", "A=x;"},
        {"log", "Duplicate -ORBInitRef argument 'A=y'|"}}},
      {"no '='",
       {{"p", "-ORBInitRef", "A"}},
       {{"result", internal},
        {"log", "Invalid ORBInitRef argument 'A'format is ObjectID=IOR|"
                "'A' has no '=': -ORBInitRef takes ObjectID=URL, as in "
                "NameService=corbaloc::127.0.0.1:2809/NameService|"}}},
  };
  for (const Row &row : rows)
    check(row);
}

// A refused word is named whatever the debug level: the exception does not
// say which one it was.
TEST(ORB_Core_Init, ErrorsNameTheirWordAtTheDefaultDebugLevel) {
  // Not const, unlike the other tables, because the loop below lowers the debug level in each row.
  // The refused word is expected exactly as typed, with its own case and any joined value.
  Row rows[] = {
      {"an unknown -ORB word",
       {{"p", "-ORBFoo", "1"}},
       {{"result", bad_param},
        {"log", "ERROR: Unknown \"-ORB\" option <-ORBFoo>.|"}}},
      {"an unknown -ORB word with its value joined",
       {{"p", "-orbFoo=1"}},
       {{"result", bad_param},
        {"log", "ERROR: Unknown \"-ORB\" option <-orbFoo=1>.|"}}},
      {"an initial reference without '='",
       {{"p", "-ORBInitRef", "X"}},
       {{"result", internal},
        {"log", "~'X' has no '=': -ORBInitRef takes ObjectID=URL"}}},
  };
  for (Row &row : rows) {
    // Has to be set before check, which hands the Start to the child.
    row.how.debug_level = 0;
    check(row);
  }
}

TEST(ORB_Core_Init, Endpoints) {
  // Entries are added to the default lane in the order read, and the environment's come after
  // those of the command line. The lane options take two separate words, name and list, so a
  // following "app" stays with the application. If either word is missing, joined to the option or
  // looks like an option, init throws and the lane is not created.
  const Row rows[] = {
      {"two entries, both options add to the default lane",
       {{"p", "-ORBEndpoint", "iiop://a:1;iiop://b:2", "-ORBListenEndpoints",
         "iiop://c:3"}},
       {{"result", "0"},
        {"argc", "1"},
        {"default_lane", "iiop://a:1;iiop://b:2;iiop://c:3"}}},
      {"an entry without a protocol",
       {{"p", "-ORBEndpoint", "a:1"}},
       {{"result", bad_param},
        {"log", "~Invalid endpoint(s) specified: <a:1>.|"}}},
      {"the environment's endpoint",
       {{"p", "-ORBEndpoint", "iiop://a:1"},
        {{"ZOT_ORBENDPOINT", "iiop://e:9"}}},
       {{"result", "0"}, {"default_lane", "iiop://a:1;iiop://e:9"}}},
      {"an invalid endpoint in the environment",
       {{"p"}, {{"ZOT_ORBENDPOINT", "nothing"}}},
       {{"result", bad_param},
        {"log", "ERROR: Environment variable ZOT_ORBENDPOINT set to invalid "
                "value <nothing>.|"}}},
      {"a lane and its endpoints",
       {{"p", "-ORBLaneEndpoint", "fast", "iiop://f:1", "app"}},
       {{"result", "0"}, {"lane_fast", "iiop://f:1"}, {"kept", "p app "}}},
      {"the other lane spelling",
       {{"p", "-ORBLaneListenEndpoints", "fast", "iiop://f:1"}},
       {{"result", "0"}, {"lane_fast", "iiop://f:1"}}},
      // Returning -1 here let ORB_init hand out an ORB shut down for good.
      {"an option where the endpoint list belongs",
       {{"p", "-ORBLaneEndpoint", "fast", "-ORBNodelay", "0"}},
       {{"result", bad_param}, {"lane_fast", "<none>"}}},
      {"the lane name joined to the option",
       {{"p", "-ORBLaneEndpointfast", "iiop://f:1"}},
       {{"result", bad_param}, {"lane_fast", "<none>"}}},
      {"a lane without endpoints",
       {{"p", "-ORBLaneEndpoint", "fast"}},
       {{"result", bad_param}}},
  };
  for (const Row &row : rows)
    check(row);
}

// Options applied at once survive a failure; deferred ones need the whole
// list to be read.
TEST(ORB_Core_Init, AFailureKeepsOnlyWhatWasAppliedAtOnce) {
  // The bad word stands last, so both earlier options have been read by then. The message size of
  // 100 is already in the parameters, while nodelay still shows its default 1 because its value
  // was waiting for the end of the list.
  check({"unknown option after both kinds",
         {{"p", "-ORBMaxMessageSize", "100", "-ORBNodelay", "0", "-ORBBogus"}},
         {{"result", bad_param},
          {"max_message_size", "100"},
          {"nodelay", "1"},
          {"running", "0"},
          {"ior_style", "no ORB"}}});
}

TEST(ORB_Core_Init, BuildStepsThatFind) {
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  // The third list of each Start names the service to leave out. Factories that are required make
  // init throw and name the missing part in the log; the optional ones only change what the report
  // shows. The log values begin with '~' so that other lines around the message do not matter.
  const Row rows[] = {
      {"no resource factory",
       {{"p"}, {}, {"resource"}},
       {{"result", internal},
        {"log", "~ORB Core unable to find a Resource Factory instance"},
        {"running", "0"}}},
      {"no reactor",
       {{"p"}, {}, {"reactor"}},
       {{"result", "INITIALIZE:0x5a4f0700"},
        {"log", "~ORB Core unable to initialize reactor"}}},
      {"no server strategy factory",
       {{"p"}, {}, {"server"}},
       {{"result", internal},
        {"log",
         "~ORB Core unable to find a Server Strategy Factory instance"}}},
      {"connection threads without a time-out are not waited for",
       {{"p"}, {}, {"timeout"}},
       {{"result", "0"}, {"tpc", "0:0.0"}, {"wait_on_exit", "0"}}},
      {"no object adapter factory and no priority hooks",
       {{"p"}, {}, {"hooks"}},
       {{"result", "0"},
        {"adapter_factory_inits", "0"},
        {"priority_hooks_inits", "0"}}},
      {"no client strategy factory: the default sync scope stays",
       {{"p"}, {}, {"client"}},
       {{"result", "0"}, {"running", "1"}}},
  };
  for (const Row &row : rows)
    check(row);
}

TEST(ORB_Core_Init, TheLogFileReceivesWhatIsLoggedAfterwards) {
  // Declared in the test body, so that it exists while the child writes the log and still does
  // when the parent reads it.
  qel_test::TempDir dir;
  const std::string file = dir.file("orb.log");
  // The log file option comes first, so the warning about "sometimes" is already written to the
  // file. The flags show the switch: the stream bit, 4, is on and the standard error bit is off.
  check({"log file",
         {{"p", "-ORBLogFile", file, "-ORBCollocation", "sometimes"}},
         {{"result", "0"}, {"argc", "1"}, {"ostream", "4"}, {"stderr", "0"}}});
  // Read only after check has returned, when the child has ended and its output is complete.
  std::FILE *const in = std::fopen(file.c_str(), "r");
  ASSERT_NE(nullptr, in);
  // Only the first line is read, so the warning must be the first thing logged after the switch.
  // It is searched for within the line, which leaves room for a prefix.
  char line[256] = {};
  ASSERT_NE(nullptr, std::fgets(line, sizeof line, in));
  std::fclose(in);
  EXPECT_NE(
      nullptr,
      std::strstr(line, "Unknown option to '-ORBCollocation': sometimes"));
}

// The default initial reference rule: the URL, a '/' unless it ends in
// one, then the name; no default, no reference.
TEST(ORB_Core_Init, ResolvingByTheDefaultInitialReference) {
  // The last word doubles as the title of the case, and expect is the value of the probe's "rir"
  // key.
  struct Case {
    std::vector<std::string> words;
    const char *expect;
  };
  // "corbaloc:rir:" and "corbaloc:rir:/" both become "corbaloc:rir:/NameService" and so lead back
  // to the registered object. The multicast URLs reach the recording parser, which shows the
  // joined text. In the last case the URL ends in '#' and the name follows without a '/'.
  const Case cases[] = {
      {{"p", "-ORBDefaultInitRef", "corbaloc:rir:"}, "registered"},
      {{"p", "-ORBDefaultInitRef", "corbaloc:rir:/"}, "registered"},
      {{"p", "-ORBDefaultInitRef", ""}, "nil "},
      {{"p"}, "nil mcast://:::/NameService"},
      {{"p", "-ORBDefaultInitRef", "mcast://:2809::/"},
       "nil mcast://:2809::/NameService"},
      {{"p", "-ORBDefaultInitRef", "x:y#"}, "nil x:y#NameService"},
  };
  for (const Case &c : cases) {
    Start how(c.words);
    // Runs in the child after init, so it captures nothing and hands its finding back as a report
    // line.
    how.probe = [](ZOT_ORB_Core &core) {
      CORBA::Object_ptr registered = new zot_test::Local_Root;
      core.object_ref_table().register_initial_reference("NameService",
                                                         registered);
      // The variable owns the reference it gets and releases it at the end of the probe. The
      // comparison below is of pointers, so it has to happen before the local reference is given
      // up.
      CORBA::Object_var found = core.resolve_rir("NameService");
      const std::string seen = found.in() == registered    ? "registered"
                               : CORBA::is_nil(found.in()) ? "nil " + last_url
                                                           : "other";
      CORBA::release(registered);
      return "rir=" + seen + "\n";
    };
    // The row keeps only a pointer to the title. It points into the table, which outlives the
    // call.
    check({c.words.back().c_str(), how, {{"result", "0"}, {"rir", c.expect}}});
  }
}

// Resolved once, through the initial references, only when the ORB uses
// an implementation repository.
TEST(ORB_Core_Init, TheImplementationRepository) {
  // Builds a probe for either situation. The inner function keeps its own copy of the flag, since
  // the outer one's parameter is gone when the child calls it.
  const auto probe = [](bool register_one) {
    return [register_one](ZOT_ORB_Core &core) {
      // Created in both situations, so the comparison and the release below need no special case.
      // When it is not registered, the core has no way to find it.
      CORBA::Object_ptr imr = new zot_test::Local_Root;
      if (register_one)
        core.object_ref_table().register_initial_reference("ImplRepoService",
                                                           imr);
      // Two calls in a row: the second must give the same reference as the first, whether that is
      // an object or nil.
      CORBA::Object_var first = core.implrepo_service();
      CORBA::Object_var second = core.implrepo_service();
      const std::string seen = CORBA::is_nil(first.in()) ? "nil"
                               : first.in() == imr       ? "registered"
                                                         : "other";
      CORBA::release(imr);
      // Yields two keys. The URL tells a nil that came without asking a parser from one that came
      // after a lookup.
      return "imr=" + seen + (first.in() == second.in() ? " same" : " apart") +
             "\nimr_url=" + last_url + "\n";
    };
  };
  // The service is registered here although it must not be used, so the nil can only come from the
  // ORB's setting.
  Start off({"p"});
  off.probe = probe(true);
  check({"not used", off, {{"imr", "nil same"}, {"imr_url", ""}}});
  Start on({"p", "-ORBUseIMR", "1"});
  on.probe = probe(true);
  check({"registered", on, {{"imr", "registered same"}}});
  // Nothing is registered, so the core goes on to a multicast URL with port 10018. The recording
  // parser takes it and answers nil, and both calls then agree on nil.
  Start missing({"p", "-ORBUseIMR", "1"});
  missing.probe = probe(false);
  // The multicast default of the service is tried and gives nothing.
  check(
      {"not found",
       missing,
       {{"imr", "nil same"}, {"imr_url", "mcast://:10018::/ImplRepoService"}}});
}

} // namespace
