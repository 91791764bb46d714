#include "zot/orb/ORB_Services.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "qel/ARGV.h"
#include "qel/Arg_Shifter.h"
#include "qel/Dynamic_Service_Base.h"
#include "qel/Dynamic_Service_T.h"
#include "qel/Guard_T.h"
#include "qel/Log_Msg.h"
#include "qel/OS_NS_unistd.h"
#include "qel/OS_Errno.h"
#include "qel/Object_Manager.h"
#include "qel/QEL.h"
#include "qel/Service_Config.h"
#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"
#include "zot/orb/Codeset_Manager_Factory_Base.h"
#include "zot/types/Debug.h"
#include "zot/orb/Default_Client_Strategy_Factory.h"
#include "zot/orb/Default_Collocation_Resolver.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/orb/Default_Server_Strategy_Factory.h"
#include "zot/orb/Default_Thread_Lane_Resources_Manager.h"
#include "zot/orb/HR_Time_Policy_Strategy.h"
#include "zot/orb/Singleton.h"
#include "zot/orb/Singleton_Manager.h"
#include "zot/orb/System_Time_Policy_Strategy.h"
#include "zot/orb/Time_Policy_Manager.h"
#include "zot/orb/Ubergestalt_Ready_Condition.h"

// The default services of the folders above the core (IIOP, the
// object-URL parsers, the stubs and their endpoint selection) are named
// here by their descriptors alone, which those folders define with their
// services, so that the core does not include them.
QEL_STATIC_SVC_DECLARE(ZOT_IIOP_Protocol_Factory)
QEL_STATIC_SVC_DECLARE(ZOT_MCAST_Parser)
QEL_STATIC_SVC_DECLARE(ZOT_CORBANAME_Parser)
QEL_STATIC_SVC_DECLARE(ZOT_CORBALOC_Parser)
QEL_STATIC_SVC_DECLARE(ZOT_FILE_Parser)
QEL_STATIC_SVC_DECLARE(ZOT_DLL_Parser)
QEL_STATIC_SVC_DECLARE(ZOT_HTTP_Parser)
QEL_STATIC_SVC_DECLARE(ZOT_Default_Stub_Factory)
QEL_STATIC_SVC_DECLARE(ZOT_Default_Endpoint_Selector_Factory)

namespace {

// Calls of open_global_services that got past the singleton manager;
// guarded by the static object lock.
int orb_init_count = 0;
// Whether the process-wide step loads the code-set library.
std::atomic<bool> negotiate_codesets{true};
const char *resource_factory_args = nullptr;
const char *server_strategy_factory_args = nullptr;
const char *client_strategy_factory_args = nullptr;

ZOT_Ubergestalt_Ready_Condition *ready_condition() {
  return ZOT_Singleton<ZOT_Ubergestalt_Ready_Condition,
                       QEL_Recursive_Thread_Mutex>::instance();
}

// The default services, registered in this order.
QEL_Static_Svc_Descriptor *const default_services[] = {
    &qel_svc_desc_ZOT_Default_Resource_Factory,
    &qel_svc_desc_ZOT_Default_Client_Strategy_Factory,
    &qel_svc_desc_ZOT_Default_Server_Strategy_Factory,
    &qel_svc_desc_ZOT_IIOP_Protocol_Factory,
    &qel_svc_desc_ZOT_MCAST_Parser,
    &qel_svc_desc_ZOT_CORBANAME_Parser,
    &qel_svc_desc_ZOT_CORBALOC_Parser,
    &qel_svc_desc_ZOT_FILE_Parser,
    &qel_svc_desc_ZOT_DLL_Parser,
    &qel_svc_desc_ZOT_HTTP_Parser,
    &qel_svc_desc_ZOT_Default_Stub_Factory,
    &qel_svc_desc_ZOT_Default_Endpoint_Selector_Factory,
    &qel_svc_desc_ZOT_Default_Thread_Lane_Resources_Manager_Factory,
    &qel_svc_desc_ZOT_Default_Collocation_Resolver,
    &qel_svc_desc_ZOT_Time_Policy_Manager,
    &qel_svc_desc_ZOT_System_Time_Policy_Strategy,
    &qel_svc_desc_ZOT_HR_Time_Policy_Strategy};

// Loaders of optional libraries, started when an application registered
// them before the first ORB.
const char *const optional_loaders[] = {"PI_Server_Loader",
                                        "BiDirGIOP_Loader",
                                        "ZIOP_Loader",
                                        "Messaging_Loader",
                                        "RT_ORB_Loader",
                                        "RTScheduler_Loader",
                                        "CSD_Framework_Loader",
                                        "EndpointPolicy_Initializer",
                                        "DiffservPolicy_Initializer"};

// The arguments handed to a gestalt: the program's name, then option
// words and (quoted) values; and the directives to run once it is open.
// The words are not copied.
class Svc_Args {
public:
  Svc_Args(int argc, char **argv)
      : program_(argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0]
                                                                   : "") {
    args_.add(program_);
  }
  void add(const char *option, const char *value = nullptr) {
    args_.add(option);
    if (value != nullptr)
      args_.add(value, true);
  }
  // Run by the step itself rather than queued in the gestalt, which
  // reports their failure as -1 with whatever errno the failure left
  // (ENOENT after a failed load): the step must tell a directive that
  // failed from a missing "./svc.conf", and count it.
  void add_directive(const char *directive) {
    directives_.push_back(directive);
  }
  // Runs the directives in `gestalt`: the number that failed.
  int run_directives(QEL_Service_Gestalt &gestalt) const {
    int failed = 0;
    for (const char *const directive : directives_) {
      if (gestalt.process_directive(directive) != 0) {
        const QEL_Errno_Guard keep;
        ZOTLIB_LOG(LM_ERROR,
                   "ZOT (%P|%t) - Service configuration directive failed: "
                   "%s\n",
                   directive);
        ++failed;
      }
    }
    if (failed > 0)
      errno = EINVAL;
    return failed;
  }
  // A "-ORBSvcConf" file that was refused still stands in for
  // "./svc.conf", as one that is read (-f) does.
  void refuse_file() { file_refused_ = true; }
  bool file_refused() const { return file_refused_; }
  const char *program() const { return program_; }
  int argc() const { return args_.argc(); }
  char **argv() { return args_.argv(); }

private:
  const char *program_;
  QEL_ARGV_T<char> args_{false};
  std::vector<const char *> directives_;
  bool file_refused_ = false;
};

// When the current word is the option `name` (or, if `joined`, begins
// with it), consumes the option and its value: the value is the rest of
// the word, or else the next word unless that begins with '-' (null when
// there is none).
bool take(QEL_Arg_Shifter &args, const char *name, const char *&value,
          bool joined) {
  const int offset = args.cur_arg_strncasecmp(name);
  if (offset < 0 || (offset > 0 && !joined))
    return false;
  value = args.get_the_parameter(name);
  if (value != nullptr)
    args.consume_arg();
  return true;
}

bool is(const QEL_Arg_Shifter &args, const char *name) {
  return args.cur_arg_strncasecmp(name) == 0;
}

// "-ORBDebug" and "-ORBDaemon", which only the process-wide step applies.
void parse_global_args_i(int &argc, char **argv, Svc_Args &svc, bool apply) {
  QEL_Arg_Shifter args(argc, argv);
  while (args.is_anything_left()) {
    if (is(args, "-ORBDebug")) {
      if (apply)
        QEL::debug(true);
      args.consume_arg();
    } else if (is(args, "-ORBDaemon")) {
      if (apply)
        svc.add("-b");
      args.consume_arg();
    } else {
      args.ignore_arg();
    }
  }
}

// "-ORBSvcConf" (the file must open for reading) and "-ORBSvcConfDirective":
// the number of them that were refused, a file that does not open or
// either option without its value; the others are taken all the same.
int parse_svcconf_args_i(int &argc, char **argv, Svc_Args &svc) {
  QEL_Arg_Shifter args(argc, argv);
  int refused = 0;
  while (args.is_anything_left()) {
    const char *value = nullptr;
    if (take(args, "-ORBSvcConf", value, false)) {
      FILE *const file = value == nullptr ? nullptr : std::fopen(value, "r");
      if (file == nullptr) {
        ZOTLIB_LOG(LM_ERROR,
                   "ZOT (%P|%t) - Error, unable to open file <%s>, referenced "
                   "by -ORBSvcConf option\n",
                   value == nullptr ? "" : value);
        svc.refuse_file();
        ++refused;
        continue;
      }
      std::fclose(file);
      svc.add("-f", value);
    } else if (take(args, "-ORBSvcConfDirective", value, false)) {
      if (value == nullptr) {
        ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - Error, -ORBSvcConfDirective "
                             "given without a directive\n");
        ++refused;
        continue;
      }
      svc.add_directive(value);
    } else {
      args.ignore_arg();
    }
  }
  if (refused > 0)
    errno = EINVAL;
  return refused;
}

struct Private_Flags {
  bool skip_open = false;
  bool ignore_default = false;
};

void parse_private_args_i(int &argc, char **argv, Svc_Args &svc,
                          Private_Flags &flags) {
  QEL_Arg_Shifter args(argc, argv);
  while (args.is_anything_left()) {
    const char *value = nullptr;
    if (is(args, "-ORBSkipServiceConfigOpen")) {
      flags.skip_open = true;
      args.consume_arg();
    } else if (is(args, "-ORBIgnoreDefaultSvcConfFile")) {
      flags.ignore_default = true;
      args.consume_arg();
    } else if (take(args, "-ORBServiceConfigLoggerKey", value, true)) {
      if (value != nullptr)
        svc.add("-k", value);
    } else if (is(args, "-ORBNegotiateCodesets")) {
      // Both words stay: the core reads the option too.
      args.ignore_arg();
      const char *const number = args.get_current();
      if (number != nullptr) {
        negotiate_codesets = std::strtol(number, nullptr, 10) != 0;
        args.ignore_arg();
      }
    } else if (take(args, "-ORBDebugLevel", value, true)) {
      if (value != nullptr)
        ZOT_debug_level =
            static_cast<unsigned int>(std::strtol(value, nullptr, 10));
    } else {
      args.ignore_arg();
    }
  }
}

// Opens `gestalt` with the collected arguments: the gestalt's result.
// The directives are the caller's to run afterwards.
int open_gestalt(QEL_Service_Gestalt &gestalt, Svc_Args &svc,
                 bool ignore_default) {
  gestalt.no_static_svcs(false);
  ignore_default = ignore_default || svc.file_refused();
  if (gestalt.parse_args_i(svc.argc(), svc.argv(), ignore_default) == -1)
    return -1;
  return gestalt.open_i(svc.program(), nullptr, false, ignore_default, false);
}

// The code-set library, unless a real code-set factory is registered.
void load_codeset_manager() {
  typedef ZOT_Codeset_Manager_Factory_Base Factory;
  Factory *factory = QEL_Dynamic_Service<Factory>::instance("ZOT_Codeset");
  if (factory != nullptr && !factory->is_default())
    return;
  QEL_Service_Gestalt *const gestalt = QEL_Service_Config::current();
  gestalt->process_directive("remove ZOT_Codeset");
  gestalt->process_directive("dynamic ZOT_Codeset Service_Object * "
                             "ZOT_Codeset:_make_ZOT_Codeset_Manager_Factory() "
                             "\"\"");
  factory = QEL_Dynamic_Service<Factory>::instance("ZOT_Codeset");
  if (factory == nullptr)
    ZOTLIB_TRACE(
        0, LM_ERROR,
        "ZOT (%P|%t) ORB_Core: Unable to initialize Codeset Manager\n");
}

// Whether the words hold "-ORBGestalt" with a value other than "GLOBAL".
bool names_other_gestalt(int argc, char **argv) {
  for (int i = 0; i + 1 < argc && argv[i] != nullptr; ++i)
    if (strcasecmp(argv[i], "-ORBGestalt") == 0 && argv[i + 1] != nullptr &&
        strcasecmp(argv[i + 1], "GLOBAL") != 0)
      return true;
  return false;
}

bool default_file_present() {
  struct stat st;
  return ::stat("svc.conf", &st) == 0;
}

// A private copy of the application's words: joined (variables expanded,
// words with blanks quoted) and split again.
struct Argument_Copy {
  int argc = 0;
  char **argv = nullptr;
  Argument_Copy(int count, char **words) {
    char *line = nullptr;
    if (count <= 0 || words == nullptr ||
        QEL_OS::argv_to_string(count, words, line, true, true) == 0)
      return;
    QEL_OS::string_to_argv(line, argc, argv, false);
    delete[] line;
  }
  ~Argument_Copy() {
    for (int i = 0; i < argc; ++i)
      std::free(argv[i]);
    delete[] argv;
  }
  Argument_Copy(const Argument_Copy &) = delete;
  Argument_Copy &operator=(const Argument_Copy &) = delete;
};

// The set-up itself, run by the first ORB with the ready mutex held: 0,
// -1 when it failed, or the number of directives (in files or on the
// command line) and service options that failed (the set-up is complete
// all the same).
int global_setup(int argc, char **argv) {
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) Initializing the process-wide service context\n");
  QEL_Service_Gestalt *const global = QEL_Service_Config::global();
  if (global == nullptr)
    return -1;
  QEL_Service_Config_Guard use_global(global);
  Svc_Args svc(argc, argv);
  Argument_Copy copy(argc, argv);
  int count = copy.argc;
  parse_global_args_i(count, copy.argv, svc, true);
  Private_Flags flags;
  const bool other_gestalt = names_other_gestalt(count, copy.argv);
  // The ORB's own gestalt reads "./svc.conf" then.
  if (other_gestalt && default_file_present())
    flags.skip_open = true;
  // What fails here fails the first ORB, but the process's services are
  // set up all the same, as they are when a directive fails.
  int failed = other_gestalt ? 0 : parse_svcconf_args_i(count, copy.argv, svc);
  parse_private_args_i(count, copy.argv, svc, flags);
  if (negotiate_codesets)
    load_codeset_manager();
  for (QEL_Static_Svc_Descriptor *const descriptor : default_services)
    global->process_directive(*descriptor, false);
  if (!flags.skip_open) {
    const int result = open_gestalt(*global, svc, flags.ignore_default);
    if (result == -1 && errno == ENOENT) {
      ZOTLIB_TRACE(4, LM_DEBUG,
                   "ZOT (%P|%t) - Did not find default svc.conf\n");
    } else if (result == -1) {
      ZOTLIB_TRACE(0, LM_ERROR,
                   "ZOT (%P|%t) - Failed to open process-wide "
                   "service configuration context\n");
      return -1;
    } else if (result > 0) {
      // A file's directive that failed counts as a command line's does.
      ZOTLIB_TRACE(0, LM_DEBUG,
                   "ZOT (%P|%t) - process-wide service configuration context "
                   "had %d failed directives\n",
                   result);
      failed += result;
    }
    failed += svc.run_directives(*global);
  }
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - Completed initializing the "
               "process-wide service context\n");
  ZOTLIB_TRACE(4, LM_DEBUG,
               "ZOT (%P|%t) - Default ORB services initialization begins\n");
  for (const char *const directive :
       {resource_factory_args, client_strategy_factory_args,
        server_strategy_factory_args})
    if (directive != nullptr)
      global->process_directive(directive);
  for (const char *const name : optional_loaders) {
    QEL_Service_Object *const loader = static_cast<QEL_Service_Object *>(
        QEL_Dynamic_Service_Base::instance(global, name));
    if (loader != nullptr)
      loader->init(0, nullptr);
  }
  ZOTLIB_TRACE(4, LM_DEBUG,
               "ZOT (%P|%t) - Default ORB services initialization completed\n");
  if (failed > 0)
    errno = EINVAL;
  return failed;
}

} // namespace

namespace ZOT {
namespace ORB {

namespace {

// Marks the calling thread as the one setting up (1), or records the
// outcome (0 or -1) and wakes every ORB waiting for it.
void set_up_state(ZOT_Ubergestalt_Ready_Condition &ready,
                  int outcome) QEL_NO_THREAD_SAFETY_ANALYSIS {
  QEL_Guard<QEL_Recursive_Thread_Mutex> guard(ready.mutex());
  if (outcome == 1) {
    ready.working = true;
    ready.worker = QEL_OS::thr_self();
    return;
  }
  ready.working = false;
  (outcome == 0 ? ready.ready : ready.failed) = true;
  ready.condition().broadcast();
}

// Waits until the process-wide set-up ended, unless the calling thread is
// the one doing it (a service that makes an ORB while it starts). 0, or -1
// when the set-up failed or the wait cannot be made.
int wait_for_set_up(ZOT_Ubergestalt_Ready_Condition &ready,
                    bool count_orb) QEL_NO_THREAD_SAFETY_ANALYSIS {
  QEL_Guard<QEL_Recursive_Thread_Mutex> guard(ready.mutex());
  if (!guard.locked())
    return -1;
  const bool self =
      ready.working && QEL_OS::thr_equal(ready.worker, QEL_OS::thr_self());
  if (!ready.ready && !ready.failed && !self) {
    if (count_orb)
      ZOTLIB_TRACE(4, LM_DEBUG,
                   "ZOT (%P|%t) - Waiting for the default ORB to "
                   "complete the global initialization\n");
    while (!ready.ready && !ready.failed)
      if (ready.condition().wait() == -1)
        return -1;
    if (count_orb)
      ZOTLIB_TRACE(4, LM_DEBUG,
                   "ZOT (%P|%t) - The default ORB must have "
                   "completed the global initialization...\n");
  } else if (count_orb) {
    ZOTLIB_TRACE(4, LM_DEBUG, "ZOT (%P|%t) - We are%Cthe default ORB ...\n",
                 ready.service_open_count == 0 ? " " : " not ");
  }
  if (ready.failed)
    return -1;
  if (count_orb)
    ++ready.service_open_count;
  return 0;
}

} // namespace

int open_global_services(int argc, char **argv) {
  // Made before the static lock: the singleton's own creation lock is
  // taken under the static lock elsewhere.
  ZOT_Ubergestalt_Ready_Condition *const ready = ready_condition();
  if (ready == nullptr)
    return -1;
  bool first = false;
  {
    QEL_Static_Object_Guard guard;
    if (!guard.locked())
      return -1;
    ZOT_Singleton_Manager *const manager = ZOT_Singleton_Manager::instance();
    if (manager == nullptr || manager->init() == -1)
      return -1;
    first = ++orb_init_count == 1;
  }
  // Later ORBs wait for the outcome. No lock is held while the set-up
  // runs: it takes the static lock, which a waiter's caller may hold.
  if (!first)
    return wait_for_set_up(*ready, false);
  set_up_state(*ready, 1);
  int result = -1;
  try {
    result = global_setup(argc, argv);
  } catch (...) {
    set_up_state(*ready, -1);
    throw;
  }
  set_up_state(*ready, result >= 0 ? 0 : -1);
  return result;
}

int open_services(QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt,
                  int &argc, char **argv) {
  ZOT_Ubergestalt_Ready_Condition *const ready = ready_condition();
  if (ready == nullptr || wait_for_set_up(*ready, true) == -1)
    return -1;
  Svc_Args svc(argc, argv);
  Private_Flags flags;
  parse_private_args_i(argc, argv, svc, flags);
  parse_global_args_i(argc, argv, svc, false);
  ZOTLIB_TRACE(2, LM_DEBUG,
               "ZOT (%P|%t) - Initializing the orb-specific services\n");
  if (parse_svcconf_args_i(argc, argv, svc) != 0)
    return -1;
  // The process's gestalt was opened once, by the first ORB.
  if (gestalt.get() == nullptr ||
      gestalt.get() == QEL_Service_Config::global() || flags.skip_open)
    return 0;
  int result = open_gestalt(*gestalt, svc, flags.ignore_default);
  if (result == -1 && errno == ENOENT) {
    ZOTLIB_TRACE(4, LM_DEBUG, "ZOT (%P|%t) - Did not find default svc.conf\n");
    result = 0;
  } else if (result == -1) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) - Failed to open ORB-specific service "
                 "configuration\n");
    return -1;
  }
  result += svc.run_directives(*gestalt);
  if (result > 0) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "ZOT (%P|%t) - ORB-specific service configuration context had "
                 "%d failed directives\n",
                 result);
    errno = EINVAL;
  }
  return result;
}

int close_services(QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt)
    QEL_NO_THREAD_SAFETY_ANALYSIS {
  ZOT_Ubergestalt_Ready_Condition *const ready = ready_condition();
  if (ready != nullptr) {
    QEL_Guard<QEL_Recursive_Thread_Mutex> counted(ready->mutex());
    if (counted.locked() && ready->service_open_count > 0)
      --ready->service_open_count;
  }
  // Closed without the static lock: the gestalt's repository lock comes
  // first (reading a file takes the static lock under it).
  if (gestalt.get() == nullptr || gestalt.get() == QEL_Service_Config::global())
    return 0;
  return gestalt->close();
}

void default_svc_conf_entries(const char *rf_args, const char *ssf_args,
                              const char *csf_args) {
  resource_factory_args = rf_args;
  server_strategy_factory_args = ssf_args;
  client_strategy_factory_args = csf_args;
}

} // namespace ORB
} // namespace ZOT
