/*
 * Keeps the process's configurator and, for each thread, a pointer to the gestalt its service
 * calls act on. open() reads the same argument vector twice, for the configurator and for the
 * gestalt, and opens the configurator first, so that daemon, process-id file, logger and signal
 * are dealt with before directives run. The signal path just sets a flag, which reconfigure()
 * clears before it processes the files again. Guards swap a thread's current gestalt for a scope
 * through current().
 */
#include "qel/Service_Config.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <unistd.h>

#include "qel/Get_Opt.h"
#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/Log_Msg.h"
#include "qel/Naming_Context.h"
#include "qel/QEL.h"
#include "qel/Reactor.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Service_Repository.h"
#include "qel/Service_Type_Impl.h"
#include "qel/Sig_Adapter.h"
#include "qel/Singleton.h"
#include "qel/Svc_Conf_Tokens.h"

typedef QEL_Unmanaged_Singleton<QEL_Service_Config, QEL_Recursive_Thread_Mutex>
    QEL_SERVICE_CONFIG_SINGLETON;

QEL_Sig_Adapter *QEL_Service_Config::signal_handler_ = nullptr;
QEL_Static_Svc_Descriptor *QEL_Service_Config::service_manager_descriptor_ =
    nullptr;
bool QEL_Service_Config::be_a_daemon_ = false;
char *QEL_Service_Config::pid_file_name_ = nullptr;
int QEL_Service_Config::signum_ = SIGHUP;
volatile sig_atomic_t QEL_Service_Config::reconfig_occurred_ = 0;

namespace {

// The calling thread's current gestalt as last read from or written to the
// configurator's thread key, kept in plain thread data: every invocation
// asks for it, and the key's lookup (with the singleton's) costs more than
// the rest of the guard. Valid while `generation` has not moved on: every
// configurator made or destroyed moves it, dropping what the threads kept
// of the one before.
std::atomic<unsigned long> generation{1};
// A plain pointer that holds no reference: whoever makes a gestalt current must keep it alive for
// as long as it stays so.
__thread QEL_Service_Gestalt *kept_gestalt = nullptr;
__thread unsigned long kept_generation = 0;

QEL_Service_Gestalt *keep_current(QEL_Service_Gestalt *gestalt) {
  kept_gestalt = gestalt;
  kept_generation = generation.load(std::memory_order_acquire);
  return gestalt;
}

} // namespace

// The gestalt is made with svc_repo_is_owned false, so it works on the process's shared
// repository. instance_ takes the first reference, which lifts its count from 0 to 1; the thread
// key gets the bare pointer.
QEL_Service_Config::QEL_Service_Config(bool ignore_static_svcs, size_t size,
                                       int signum) {
  QEL_Service_Gestalt *gestalt =
      new (std::nothrow) QEL_Service_Gestalt(size, false, ignore_static_svcs);
  if (gestalt == nullptr) {
    errno = ENOMEM;
    return;
  }
  // Moved before the new gestalt is published, so that what threads kept from an earlier
  // configurator stops matching and current() looks again.
  generation.fetch_add(1, std::memory_order_acq_rel);
  instance_.reset(gestalt);
  threadkey_.set(gestalt);
  signum_ = signum;
  if (service_manager_descriptor_ != nullptr)
    gestalt->insert(service_manager_descriptor_);
  // The framework's naming service is always available to "static".
  gestalt->insert(&qel_svc_desc_QEL_Naming_Context);
}

QEL_Service_Config::QEL_Service_Config(const char *program_name,
                                       const char *logger_key)
    : QEL_Service_Config(true, QEL_Service_Gestalt::MAX_SERVICES, SIGHUP) {
  // The delegated constructor has set up this object's own gestalt. What gets opened is the
  // process's configurator and its current gestalt, which can belong to a different object than
  // this one.
  QEL_Service_Config *config = singleton();
  QEL_Service_Gestalt *gestalt = current();
  if (config == nullptr || gestalt == nullptr ||
      config->open_i(program_name, logger_key, true, false, false) == -1)
    return;
  gestalt->no_static_svcs(true);
  // ENOENT is the normal outcome for a program without ./svc.conf, because the default file is
  // queued even when missing; that one failure is not logged.
  if (gestalt->open_i(program_name, logger_key, true, false, false) == -1 &&
      errno != ENOENT)
    QELIB_LOG(LM_ERROR, "(%P|%t) SC failed to open: %p\n", program_name);
}

QEL_Service_Config::~QEL_Service_Config() {
  // Makes the threads' kept pointers stale before the members go, since the gestalt may be deleted
  // along with instance_.
  generation.fetch_add(1, std::memory_order_acq_rel);
}

int QEL_Service_Config::open(int argc, char *argv[], const char *logger_key,
                             bool ignore_static_svcs,
                             bool ignore_default_svc_conf_file,
                             bool ignore_debug_flag) {
  QEL_Service_Config *config = singleton();
  QEL_Service_Gestalt *gestalt = current();
  if (config == nullptr || gestalt == nullptr)
    return -1;
  const char *program_name = argc > 0 && argv != nullptr ? argv[0] : nullptr;
  if (config->parse_args_i(argc, argv) == -1)
    return -1;
  // -n and -y, when given, decide over the caller's default.
  gestalt->no_static_svcs(ignore_static_svcs);
  // A copy, because -f turns it to true: naming a file in the arguments replaces ./svc.conf.
  bool ignore_default = ignore_default_svc_conf_file;
  if (gestalt->parse_args_i(argc, argv, ignore_default) == -1 ||
      config->open_i(program_name, logger_key, ignore_static_svcs,
                     ignore_default, ignore_debug_flag) == -1)
    return -1;
  // The flag is read back from the gestalt because open_i() stores the value it gets. Passing the
  // caller's ignore_static_svcs here would undo a -y or -n just parsed.
  return gestalt->open_i(program_name, logger_key, gestalt->no_static_svcs(),
                         ignore_default, ignore_debug_flag);
}

namespace {

// Has the process's reactor run the configurator's signal adapter for
// `signum`: 0 or -1.
int handle_reconfiguration_signal(int signum, QEL_Sig_Adapter *adapter) {
  QEL_Reactor *reactor = QEL_Reactor::instance();
  if (reactor == nullptr || adapter == nullptr || signum <= 0 ||
      signum >= NSIG) {
    errno = EINVAL;
    return -1;
  }
  QEL_Sig_Set signals;
  signals.sig_add(signum);
  return reactor->register_handler(signals, adapter);
}

} // namespace

int QEL_Service_Config::parse_args_i(int argc, char *argv[]) {
  if (argc <= 0 || argv == nullptr)
    return 0;
  // Other arguments come back in order as option 1, and are passed over.
  QEL_Get_Opt get_opt(argc, argv, "bs:p:", 1, 0, QEL_Get_Opt::RETURN_IN_ORDER);
  for (int option; (option = get_opt()) != -1;) {
    switch (option) {
    case 'b':
      be_a_daemon_ = true;
      break;
    case 's': {
      char *end = nullptr;
      errno = 0;
      const long number = std::strtol(get_opt.opt_arg(), &end, 10);
      // The whole argument has to be a number in range: "10" gives 10, while "10x" leaves end at
      // the x and "0" fails number > 0. Both of these give 0, which the registration below refuses
      // with EINVAL.
      signum_ = end != get_opt.opt_arg() && *end == '\0' && errno == 0 &&
                        number > 0 && number < NSIG
                    ? static_cast<int>(number)
                    : 0;
      if (handle_reconfiguration_signal(signum_, signal_handler_) == -1) {
        QELIB_LOG(LM_ERROR, "cannot obtain signal handler\n");
        return -1;
      }
      break;
    }
    case 'p': {
      // The vector may be gone by the time the file is written.
      char *copy = QEL::strnew(get_opt.opt_arg());
      if (copy == nullptr)
        return -1;
      delete[] pid_file_name_;
      pid_file_name_ = copy;
      break;
    }
    default:
      break;
    }
  }
  return 0;
}

int QEL_Service_Config::open_i(const char *program_name, const char *logger_key,
                               bool, bool, bool) {
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "QEL (%P|%t) SC::open_i - this=%@, opened=%d\n", this,
              static_cast<int>(opened_));
  if (opened_)
    return 0;
  // Set before the work, as the lock is given up around daemonize(): a second caller arriving then
  // finds the flag and returns 0. It also stays set when a later step fails.
  opened_ = true;

  if (be_a_daemon_) {
    // The process that asks ends in there, destroying this configurator:
    // not while its lock is held.
    guard.release();
    const int daemonized = QEL::daemonize("/", true, "<unknown>");
    guard.acquire();
    if (daemonized == -1)
      return -1;
  }

  // Comes after daemonize(), so that getpid() gives the id of the process that carries on, not of
  // the one that ended.
  if (pid_file_name_ != nullptr) {
    FILE *pid_file = std::fopen(pid_file_name_, "w");
    if (pid_file != nullptr) {
      std::fprintf(pid_file, "%ld\n", static_cast<long>(::getpid()));
      std::fclose(pid_file);
    }
  }

  QEL_Service_Gestalt *gestalt = current();
  if (gestalt == nullptr ||
      gestalt->open_logger(program_name, logger_key) == -1)
    return -1;
  if (QEL::debug())
    QELIB_LOG(LM_STARTUP, "starting up daemon %n\n");

  QEL_Service_Repository::instance(QEL_Service_Gestalt::MAX_SERVICES);
  // The 0 left by a bad -s fails quietly here. With a positive number the failure is logged, but
  // the open still succeeds.
  if (handle_reconfiguration_signal(signum_, signal_handler_) == -1 &&
      signum_ > 0)
    QELIB_LOG(LM_ERROR, "can't register signal handler\n");
  return 0;
}

QEL_Service_Config *QEL_Service_Config::singleton() {
  return QEL_SERVICE_CONFIG_SINGLETON::instance();
}

QEL_Service_Gestalt *QEL_Service_Config::current() {
  // The quick path avoids both the singleton and the thread key. A null kept pointer goes the long
  // way, so after current(nullptr) the next call falls back to the global gestalt.
  if (kept_gestalt != nullptr &&
      kept_generation == generation.load(std::memory_order_acquire))
    return kept_gestalt;
  QEL_Service_Config *config = singleton();
  if (config == nullptr)
    return nullptr;
  void *gestalt = config->threadkey_.get();
  if (gestalt != nullptr)
    return keep_current(static_cast<QEL_Service_Gestalt *>(gestalt));
  return current(config->instance_.get());
}

QEL_Service_Gestalt *QEL_Service_Config::current(QEL_Service_Gestalt *gestalt) {
  QEL_Service_Config *config = singleton();
  if (config == nullptr)
    return nullptr;
  config->threadkey_.set(gestalt);
  return keep_current(gestalt);
}

QEL_Service_Gestalt *QEL_Service_Config::global() {
  QEL_Service_Config *config = singleton();
  return config != nullptr ? config->instance_.get() : nullptr;
}

int QEL_Service_Config::insert(QEL_Static_Svc_Descriptor *stsd) {
  QEL_Service_Gestalt *gestalt = current();
  return gestalt == nullptr ? -1 : gestalt->insert(stsd);
}

int QEL_Service_Config::remove(const char *svc_name) {
  QEL_Service_Repository *repository =
      QEL_Service_Repository::instance(QEL_Service_Gestalt::MAX_SERVICES);
  return repository != nullptr ? repository->remove(svc_name) : -1;
}

int QEL_Service_Config::suspend(const char *svc_name) {
  QEL_Service_Repository *repository =
      QEL_Service_Repository::instance(QEL_Service_Gestalt::MAX_SERVICES);
  return repository != nullptr ? repository->suspend(svc_name) : -1;
}

int QEL_Service_Config::resume(const char *svc_name) {
  QEL_Service_Repository *repository =
      QEL_Service_Repository::instance(QEL_Service_Gestalt::MAX_SERVICES);
  return repository != nullptr ? repository->resume(svc_name) : -1;
}

void QEL_Service_Config::handle_signal(int, siginfo_t *, void *) {
  // A single store to a volatile sig_atomic_t is something the language permits in a signal
  // handler; locking, allocating or logging here could deadlock with the interrupted code.
  reconfig_occurred_ = 1;
}

bool QEL_Service_Config::reconfig_occurred() {
  return reconfig_occurred_ != 0;
}

void QEL_Service_Config::reconfig_occurred(bool value) {
  reconfig_occurred_ = value ? 1 : 0;
}

void QEL_Service_Config::reconfigure() {
  // Cleared before the work, not after: a signal that arrives while files are being processed sets
  // it again and asks for another round.
  reconfig_occurred_ = 0;
  if (QEL::debug()) {
    const time_t now = std::time(nullptr);
    char when[32] = "?\n";
    ::ctime_r(&now, when);
    QELIB_LOG(LM_DEBUG, "beginning reconfiguration at %s", when);
  }
  QEL_Service_Gestalt *gestalt = current();
  if (gestalt != nullptr && gestalt->process_directives() == -1)
    QELIB_LOG(LM_ERROR, "%p\n", "process_directives");
}

int QEL_Service_Config::fini_svcs() {
  // The services' own debug chatter is not wanted at exit.
  const bool debugging = QEL::debug();
  if (debugging)
    QEL_Log_Msg::disable_debug_messages(LM_DEBUG);
  QEL_Service_Repository *repository = QEL_Service_Repository::instance();
  const int result = repository != nullptr ? repository->fini() : 0;
  if (debugging)
    QEL_Log_Msg::enable_debug_messages(LM_DEBUG);
  return result;
}

int QEL_Service_Config::close() {
  QEL_Service_Config *config = singleton();
  // The gestalt is closed while the repository it borrows still exists; close_singleton() deletes
  // that repository next.
  if (config != nullptr && config->instance_.get() != nullptr)
    config->instance_->close();
  QEL_Service_Repository::close_singleton();
  QEL_SERVICE_CONFIG_SINGLETON::close();
  delete[] pid_file_name_;
  pid_file_name_ = nullptr;
  return 0;
}

QEL_Service_Type_Impl *QEL_Service_Config::create_service_type_impl(
    const char *name, int type, void *object, unsigned flags, gobbler gobbler) {
  QEL_Service_Type_Impl *impl = nullptr;
  switch (type) {
  case STREAM_T:
    impl = new (std::nothrow) QEL_Stream_Type(object, name, flags, type);
    break;
  case SVC_OBJ_T:
    impl = new (std::nothrow)
        QEL_Service_Object_Type(object, name, flags, gobbler, type);
    break;
  case MODULE_T:
    impl = new (std::nothrow) QEL_Module_Type(object, name, flags, type);
    break;
  default:
    // The object is not destroyed when null is returned, here or for lack of memory. It is still
    // the caller's, and the gestalt's process_directive_i() disposes of it in that case.
    QELIB_LOG(LM_ERROR, "unknown case\n");
    return nullptr;
  }
  if (impl == nullptr)
    errno = ENOMEM;
  return impl;
}

// ------------------------------------------------------------------ guard

QEL_Service_Config_Guard::QEL_Service_Config_Guard(
    QEL_Service_Gestalt *gestalt) {
  // An invocation's guard mostly finds its ORB's gestalt current already:
  // setting and restoring the thread key, and counting a reference under
  // the gestalt's lock, would then change nothing.
  QEL_Service_Gestalt *const previous = QEL_Service_Config::current();
  // Nothing has been taken at this point and replaced_ stays false, so the destructor returns at
  // once.
  if (previous == gestalt)
    return;
  // The reference is taken before the switch, so that the outgoing gestalt cannot be deleted while
  // the scope runs.
  saved_.reset(previous);
  // A separate flag is needed because saved_ is also null when the thread had no gestalt to
  // replace.
  replaced_ = true;
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) - SCG:<ctor=%@> - config=%@ repo=%@ superceded by "
              "repo=%@\n",
              this, saved_.get(),
              saved_.get() != nullptr ? saved_->current_service_repository()
                                      : nullptr,
              gestalt != nullptr ? gestalt->current_service_repository()
                                 : nullptr);
  QEL_Service_Config::current(gestalt);
}

QEL_Service_Config_Guard::~QEL_Service_Config_Guard() {
  if (!replaced_)
    return;
  // Runs in the destructor's body, while saved_ still holds its reference; the member lets go of
  // it afterwards. Nested guards must end on their own thread in reverse order of creation, or the
  // thread is left with the wrong gestalt.
  QEL_Service_Config::current(saved_.get());
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "QEL (%P|%t) SCG:<dtor=%@> - new repo=%@\n", this,
              saved_.get() != nullptr ? saved_->current_service_repository()
                                      : nullptr);
}
