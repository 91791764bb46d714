// ORB core start-up: the "-ORB" options (values, errors, which words are
// consumed and which stay for the application) and the build steps.
// Start-up changes process-wide state (SIGPIPE, the logger), so every case
// runs in a child process that reports back what init left behind.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "qel/Reactor.h"
#include "support/Child_Process.h"
#include "support/Log_Capture.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Recording_Reactor_Impl.h"
#include "support/Temp_Dir.h"
#include "zot/Debug.h"
#include "zot/Default_Client_Strategy_Factory.h"
#include "zot/Default_Resource_Factory.h"
#include "zot/Default_Server_Strategy_Factory.h"
#include "zot/ORB.h"
#include "zot/ORB_Core.h"
#include "zot/ORB_Core_Auto_Ptr.h"
#include "zot/SystemException.h"

namespace {

// The state of a child's core as text, by key. It crosses a pipe as key=value lines, written by
// describe and read back by parse.
typedef std::map<std::string, std::string> Report;

// The longest result, for 64 bits, is "0x" with 16 digits and the terminator, 19 bytes, so the
// buffer is large enough.
std::string hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

// A report has one line per key, so a line feed in the log would cut the value short. A test that
// expects a log line therefore ends it with '|'.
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

// A kind without an entry gives -1, so that it cannot be confused with a limit of 0.
int limit(const ZOT::Invocation_Retry_Params &retry, int kind) {
  auto found = retry.forward_on_exception_limit.find(kind);
  return found == retry.forward_on_exception_limit.end() ? -1 : found->second;
}

// What a core shows after init, as key=value lines.
std::string describe(ZOT_ORB_Core &core, int argc, char **argv, int total) {
  ZOT_ORB_Parameters &p = *core.orb_params();
  std::ostringstream out;
  std::string kept, consumed;
  // After init the first argc words are those left to the application, and the rest up to total
  // are the consumed ones. Of nine words with two options and their values, argc is 5 and four are
  // consumed. A space follows each word, which is why the tests expect "prog " with a blank at the
  // end.
  for (int i = 0; i < total; ++i)
    (i < argc ? kept : consumed) += std::string(argv[i]) + " ";
  QEL_Time_Value tpc;
  const int use_tpc = core.thread_per_connection_timeout(tpc);
  std::string init_refs;
  for (auto i = core.init_ref_map().begin(); i != core.init_ref_map().end();
       ++i)
    init_refs += std::string(i->first.c_str()) + "=" + i->second.c_str() + ";";
  const ZOT::Invocation_Retry_Params &retry = p.invocation_retry_params();
  // Flags print as 0 or 1. Some keys pack several values: collocation is three in a row, as in
  // "111", and tpc is the returned flag, seconds and microseconds, as in "1:5.0". Microseconds are
  // not padded, so 100000 of them show as "0.100000", but 50000 would show as "0.50000".
  out << "argc=" << argc << "\nkept=" << kept << "\nconsumed=" << consumed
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
      << ":" << tpc.sec() << "." << tpc.usec() << "\nior_style="
      << (core.orb() != nullptr
              ? core.orb()->_use_omg_ior_format() ? "IOR" : "URL"
              : "no ORB")
      << "\n";
  return out.str();
}

// A core whose gestalt holds the default factories and a lane whose
// reactor records; `prepare` may change the core before init.
struct Start {
  typedef std::vector<std::pair<std::string, std::string>> Environment;
  Start(std::vector<std::string> words, Environment environment = {},
        int debug_level = 1)
      : words(std::move(words)), environment(std::move(environment)),
        debug_level(debug_level) {}
  // The whole command line, with the program name as the first word.
  std::vector<std::string> words;
  Environment environment;
  int debug_level;
};

Report parse(const std::string &text) {
  Report report;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first '=', so that a value may contain more of them: init_refs holds
    // name=value pairs itself. A line without one is dropped, and a repeated key keeps its last
    // value.
    const size_t equal = line.find('=');
    if (equal != std::string::npos)
      report[line.substr(0, equal)] = line.substr(equal + 1);
  }
  return report;
}

std::string name_of(const CORBA::SystemException &e) {
  return std::string(e._name()) + ":" + hex(e.minor());
}

// Runs init in a child and reports what it left: "result" (0, -1 or the
// exception's name and minor code), "log" and the core's state.
Report start(const Start &how) {
  // The pipe is the way back from the child: what init changes there stays in that process, and
  // the parent sees just the text.
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0)
    return {{"result", "no pipe"}};
  const pid_t pid = qel_test::spawn([&] {
    ::close(pipe_fd[0]);
    // Set before the gestalt and the core are built, so that both find the variables. The change
    // ends with the child.
    for (const auto &var : how.environment)
      ::setenv(var.first.c_str(), var.second.c_str(), 1);
    ZOT_debug_level = how.debug_level;
    qel_test::Recording_Reactor_Impl impl;
    QEL_Reactor reactor(&impl, false);
    // The lane gets its reactor from here, so this must be set before init. impl is declared
    // before reactor and so outlives it.
    zot_test::next_lane_reactor() = &reactor;
    QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
        new QEL_Service_Gestalt(16, true, true));
    // Puts the test's lane manager and the three default factories into the core's own gestalt
    // before init, which may look them up there by name.
    gestalt->process_directive(zot_test::test_lane_manager_descriptor(), true);
    gestalt->process_directive(qel_svc_desc_ZOT_Default_Resource_Factory, true);
    gestalt->process_directive(qel_svc_desc_ZOT_Default_Server_Strategy_Factory,
                               true);
    gestalt->process_directive(qel_svc_desc_ZOT_Default_Client_Strategy_Factory,
                               true);
    ZOT_ORB_Core *const core = new ZOT_ORB_Core("init", gestalt);
    // Selects the test's lane manager instead of the default one. The name must be the one its
    // descriptor was registered under.
    core->orb_params()->thread_lane_resources_manager_factory_name(
        "Test_Lane_Manager_Factory");
    // A copy, because argv needs writable characters and `how` is const. The pointers in argv aim
    // into these strings, so the vector must not grow or change while argv is in use.
    std::vector<std::string> words = how.words;
    std::vector<char *> argv;
    for (std::string &w : words)
      argv.push_back(&w[0]);
    // As in main, a null pointer follows the last word; argc, taken from words, does not count it.
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    std::string result;
    std::string log;
    {
      // Limited to init, so that the log holds what init wrote and nothing from describe. The text
      // must be fetched before the capture ends with this block.
      qel_test::Quiet_Log quiet;
      try {
        // A system exception becomes the result instead of ending the child, so the state of the
        // core is reported after a failed init too.
        result = std::to_string(core->init(argc, argv.data()));
      } catch (const CORBA::SystemException &e) {
        result = name_of(e);
      }
      log = quiet.text();
    }
    // words.size() is the number of words before init, which describe needs to find the consumed
    // ones behind the new argc.
    const std::string text =
        "result=" + result + "\nlog=" + one_line(log) + "\n" +
        describe(*core, argc, argv.data(), static_cast<int>(words.size()));
    const ssize_t n = ::write(pipe_fd[1], text.data(), text.size());
    ::close(pipe_fd[1]);
    // A report that was not written in full makes the child fail, so that the parent does not take
    // it for a whole one.
    return n == static_cast<ssize_t>(text.size()) ? 0 : 1;
  });
  ::close(pipe_fd[1]);
  // Reads to the end before waiting: a child whose report fills the pipe would block in write
  // while the parent waited for it to exit. The end is seen because the parent has closed its own
  // writing end.
  const std::string text = qel_test::read_all(pipe_fd[0]);
  ::close(pipe_fd[0]);
  const int status = qel_test::wait_child(pid);
  Report report = parse(text);
  // A child that crashed or failed to write may have sent part of a report, or none. Replacing the
  // result makes a row that expects "0" or an exception fail with the status as the reason.
  if (status != 0)
    report["result"] = "child status " + std::to_string(status);
  return report;
}

struct Row {
  const char *title;
  Start how;
  // Keys and the values they must have.
  std::vector<std::pair<const char *, std::string>> expect;
};

// Runs a child of its own for the row. A key that is absent from the report reads as an empty
// string, so a misspelt key shows up as a mismatch unless the expected value is empty too. The
// expectations do not stop at the first failure.
void check(const Row &row) {
  SCOPED_TRACE(row.title);
  Report report = start(row.how);
  for (const auto &e : row.expect)
    EXPECT_EQ(e.second, report[e.first]) << "key " << e.first;
}

// In the form name_of gives: the exception's name, a colon and the minor code in hexadecimal.
const std::string bad_param = "BAD_PARAM:0x5a4f0711";
const std::string internal = "INTERNAL:0x5a4f0700";

TEST(ORB_Core_Init, WithoutOptionsTheDefaultsHoldAndTheCoreRuns) {
  // The row also fixes the defaults that the option tests build on: nodelay starts as 1 and
  // keepalive as 0, so a changed value there proves that the option was applied.
  check({"no options",
         {{"prog"}, {}, 1},
         {{"result", "0"},
          {"argc", "1"},
          {"kept", "prog "},
          {"running", "1"},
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
          {"forward_delay", "0.100000"}}});
}

// Option names are prefixes, compared without regard to case; a name
// whose value is missing is used up and the later names get the next word.
TEST(ORB_Core_Init, OptionWordsAndTheirValues) {
  // The order of the options matters when a value is missing. With -ORBNodelay first, the name is
  // used up, nodelay stays 1 and -ORBKeepalive still gets its "1". The other way round,
  // -ORBNodelay is reported as unknown and init throws, although a valid value follows it.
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
        {"log", "ERROR: Unknown \"-ORB\" option <-ORBNodelay>.|"}}},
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
  };
  // Since each row starts a new process, no row sees options or global state left by the one
  // before.
  for (const Row &row : rows)
    check(row);
}

} // namespace
