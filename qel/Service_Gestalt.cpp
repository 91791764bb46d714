/*
 * Turns configuration, given as files, directive strings and descriptors of static services, into
 * running services in a repository. parse_args_i() fills the queues and open_i() works through
 * them: static services if enabled, then files, then command-line directives. Files and strings
 * meet in process_directives_i(), where the parser runs with this gestalt as the thread's current
 * one; the initialize() forms each start and register one service. A load guard ties what a
 * library registers while loading to that library. lists_lock_ covers the static, processed and
 * in-progress lists and is not held while factories or init() run.
 */
#include "qel/Service_Gestalt.h"

#include <cxxabi.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "qel/ARGV.h"
#include "qel/Get_Opt.h"
#include "qel/Guard_T.h"
#include "qel/Log_Macros.h"
#include "qel/Log_Msg.h"
#include "qel/OS_Errno.h"
#include "qel/Parse_Node.h"
#include "qel/QEL.h"
#include "qel/Service_Config.h"
#include "qel/Service_Repository.h"
#include "qel/Service_Type.h"
#include "qel/Service_Type_Impl.h"
#include "qel/Static_Svc_Descriptor.h"
#include "qel/Svc_Conf_Param.h"
#include "qel/Svc_Conf_Parser.h"

// The local logging server's address: 15 characters and the NUL.
const char QEL_Service_Gestalt::DEFAULT_LOGGER_KEY[] = "localhost:20012";

namespace {

constexpr char DEFAULT_SVC_CONF_FILE[] = "./svc.conf";

// The gestalt's options: a letter followed by ':' takes an argument.
constexpr char GESTALT_OPTIONS[] = "df:k:nyS:";

bool file_exists(const char *path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

bool readable(const char *path) {
  FILE *file = std::fopen(path, "r");
  if (file == nullptr)
    return false;
  std::fclose(file);
  return true;
}

// Whether the queue holds exactly `text`.
bool holds(QEL_Service_Gestalt::QEL_SVC_QUEUE &queue, const char *text) {
  for (QEL_String_Base<char> &entry : queue)
    if (std::strcmp(entry.c_str(), text) == 0)
      return true;
  return false;
}

// Starts the service `name` with the directive's parameters: what its
// init() gives, or -1 when init() throws (ENOMEM for std::bad_alloc, else
// ECANCELED). An exception would otherwise unwind through the parser and a
// file in progress, leaving both half done, into a caller that only asked
// for a directive.
int start_service(const QEL_Service_Type_Impl &type, QEL_ARGV &args,
                  const char *name) {
  try {
    return type.init(args.argc(), args.argv());
  } catch (const abi::__forced_unwind &) {
    throw; // the thread is being cancelled, not the service failing
  } catch (const std::exception &e) {
    QELIB_LOG(LM_ERROR, "QEL (%P|%t) ERROR: SG - init of '%s' threw: %s\n",
              name, e.what());
    // Set after the log call, which might change errno. The cast recognises bad_alloc although it
    // was caught as a std::exception: an allocation failure gives ENOMEM, a std::runtime_error
    // gives ECANCELED.
    errno = dynamic_cast<const std::bad_alloc *>(&e) != nullptr ? ENOMEM
                                                                : ECANCELED;
  } catch (...) {
    QELIB_LOG(LM_ERROR,
              "QEL (%P|%t) ERROR: SG - init of '%s' threw an exception\n",
              name);
    errno = ECANCELED;
  }
  return -1;
}

} // namespace

// ---------------------------------------------------- processed statics

QEL_Service_Gestalt::Processed_Static_Svc::Processed_Static_Svc(
    const QEL_Static_Svc_Descriptor *descriptor)
    : name(QEL::strnew(descriptor->name)), descriptor(descriptor) {}

QEL_Service_Gestalt::Processed_Static_Svc::~Processed_Static_Svc() {
  delete[] name;
}

// --------------------------------------------------------------- life

QEL_Service_Gestalt::QEL_Service_Gestalt(size_t size, bool svc_repo_is_owned,
                                         bool no_static_svcs)
    : svc_repo_is_owned_(svc_repo_is_owned), svc_repo_size_(size),
      no_static_svcs_(no_static_svcs), refcount_(0) {
  // A failure shows again, with its errno, at the first use.
  QEL_Errno_Guard keep_errno;
  init_i();
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "QEL (%P|%t) SG::ctor - this = %@, pss = %@\n", this,
              processed_static_svcs_);
}

// Works whether or not close() came first: close() leaves null in the pointers it has freed, and
// deleting null does nothing. A repository that is not owned is left to its singleton.
QEL_Service_Gestalt::~QEL_Service_Gestalt() {
  if (svc_repo_is_owned_)
    delete repository_;
  // The descriptors themselves are static objects of their libraries.
  delete static_svcs_;
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "QEL (%P|%t) SG::~SG - this=%@, pss = %@\n", this,
              processed_static_svcs_);
  if (processed_static_svcs_ != nullptr)
    for (Processed_Static_Svc *pss : *processed_static_svcs_)
      delete pss;
  delete processed_static_svcs_;
  delete svc_queue_;
  delete svc_conf_file_queue_;
  delete[] logger_key_;
}

int QEL_Service_Gestalt::init_i() {
  // The call can be repeated: an existing repository is kept, while the null that close() leaves
  // makes the next open build or fetch one again.
  if (repository_ == nullptr) {
    if (svc_repo_is_owned_) {
      repository_ = new (std::nothrow) QEL_Service_Repository(svc_repo_size_);
      if (repository_ == nullptr) {
        errno = ENOMEM;
        return -1;
      }
    } else {
      repository_ = QEL_Service_Repository::instance(svc_repo_size_);
    }
  }
  return init_svc_conf_file_queue();
}

int QEL_Service_Gestalt::init_svc_conf_file_queue() {
  if (svc_conf_file_queue_ == nullptr) {
    svc_conf_file_queue_ = new (std::nothrow) QEL_SVC_QUEUE;
    if (svc_conf_file_queue_ == nullptr) {
      errno = ENOMEM;
      return -1;
    }
  }
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) SG::init_svc_conf_file_queue - this=%@, repo=%@\n",
              this, repository_);
  return 0;
}

int QEL_Service_Gestalt::close() {
  // Closes are counted against opens: after two open_i() calls the first close() takes the count
  // from 2 to 1 and returns, the second reaches 0 and tears down. A gestalt that is not open is
  // left untouched.
  if (is_opened_ == 0 || --is_opened_ != 0)
    return 0;

  delete svc_conf_file_queue_;
  svc_conf_file_queue_ = nullptr;
  {
    // Held just for the list. An owned repository is deleted later, outside the lock, because
    // services being finalised may call back into this gestalt and lists_lock_ is not recursive.
    QEL_Guard<QEL_Thread_Mutex> guard(lists_lock_);
    if (processed_static_svcs_ != nullptr)
      for (Processed_Static_Svc *pss : *processed_static_svcs_)
        delete pss;
    delete processed_static_svcs_;
    processed_static_svcs_ = nullptr;
  }

  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) SG::close - complete this=%@, repo=%@, owned=%d\n",
              this, repository_, static_cast<int>(svc_repo_is_owned_));
  // An owned repository finalises and deletes its services.
  if (svc_repo_is_owned_)
    delete repository_;
  // From here on remove(), suspend(), resume() and the initialize() forms give -1 until another
  // open_i(). The static descriptors stay listed, so a reopened gestalt can load them again.
  repository_ = nullptr;
  return 0;
}

void intrusive_add_ref(QEL_Service_Gestalt *gestalt) {
  if (gestalt != nullptr)
    ++gestalt->refcount_;
}

// The count starts at 0, so the first intrusive pointer raises it to 1 and dropping the last one
// deletes the gestalt. A gestalt handed to such a pointer, including the one a configuration guard
// saves, therefore has to come from new.
void intrusive_remove_ref(QEL_Service_Gestalt *gestalt) {
  if (gestalt != nullptr && --gestalt->refcount_ <= 0)
    delete gestalt;
}

// ------------------------------------------------------ options, opening

const char *QEL_Service_Gestalt::logger_key() const {
  return logger_key_ != nullptr ? logger_key_ : DEFAULT_LOGGER_KEY;
}

int QEL_Service_Gestalt::parse_args(int argc, char *argv[]) {
  bool ignore_default_svc_conf_file = false;
  return parse_args_i(argc, argv, ignore_default_svc_conf_file);
}

int QEL_Service_Gestalt::apply_option(int option, const char *argument,
                                      bool &ignore_default_svc_conf_file) {
  // Points at the queue member itself, not at the queue, so the shared code at the end can create
  // a missing queue in place for both -f and -S.
  QEL_SVC_QUEUE **queue = nullptr;
  switch (option) {
  case 'd':
    QEL::debug(true);
    return 0;
  case 'f':
    queue = &svc_conf_file_queue_;
    ignore_default_svc_conf_file = true;
    break;
  case 'k': {
    // The caller's vector may be gone before the key is used.
    char *copy = QEL::strnew(argument);
    if (copy == nullptr)
      return -1;
    delete[] logger_key_;
    logger_key_ = copy;
    return 0;
  }
  case 'n':
    no_static_svcs_ = true;
    return 0;
  case 'y':
    no_static_svcs_ = false;
    return 0;
  case 'S':
    queue = &svc_queue_;
    break;
  default:
    // Not an error, because the configurator's own options stand in the same vector: its -b, for
    // one, is unknown here and comes back as '?'.
    if (QEL::debug())
      QELIB_LOG(LM_DEBUG, "QEL (%P|%t) %c is not a QEL_Service_Config option\n",
                option);
    return 0;
  }

  if (*queue == nullptr) {
    *queue = new (std::nothrow) QEL_SVC_QUEUE;
    if (*queue == nullptr)
      errno = ENOMEM;
  }
  if (*queue == nullptr ||
      (*queue)->enqueue_tail(QEL_String_Base<char>(argument)) == -1) {
    QELIB_LOG(LM_ERROR, "%p\n", "enqueue_tail");
    return -1;
  }
  return 0;
}

int QEL_Service_Gestalt::parse_args_i(int argc, char *argv[],
                                      bool &ignore_default_svc_conf_file) {
  if (init_svc_conf_file_queue() == -1)
    return -1;
  if (argc <= 0 || argv == nullptr)
    return 0;

  // Words that are not options go behind them and are passed over; an
  // option missing its argument comes back as '?', as does any unknown one.
  QEL_Get_Opt get_opt(argc, argv, GESTALT_OPTIONS, 1, 0,
                      QEL_Get_Opt::PERMUTE_ARGS);
  for (int option; (option = get_opt()) != -1;)
    if (apply_option(option, get_opt.opt_arg(), ignore_default_svc_conf_file) ==
        -1)
      return -1;
  return 0;
}

int QEL_Service_Gestalt::queue_default_svc_conf_file() {
  // Looks at what -f and -S have queued. With one -S directive and no ./svc.conf, nothing is added
  // and the open goes on; with neither, the missing file is queued and process_file_i() reports
  // ENOENT.
  const bool nothing_else = svc_conf_file_queue_->is_empty() &&
                            (svc_queue_ == nullptr || svc_queue_->is_empty());
  // With nothing else to do the default file is queued even when missing,
  // so that the caller learns (ENOENT) that there was no configuration.
  if (!nothing_else && (holds(*svc_conf_file_queue_, DEFAULT_SVC_CONF_FILE) ||
                        !readable(DEFAULT_SVC_CONF_FILE)))
    return 0;
  // Put at the head so that the default file is processed before files queued earlier.
  if (svc_conf_file_queue_->enqueue_head(
          QEL_String_Base<char>(DEFAULT_SVC_CONF_FILE)) == -1) {
    errno = ENOENT;
    QELIB_LOG(LM_ERROR, "%p\n", "enqueuing ./svc.conf file");
    return -1;
  }
  return 0;
}

int QEL_Service_Gestalt::open_logger(const char *program_name,
                                     const char *logger_key) const {
  QEL_Log_Msg *log = QEL_Log_Msg::instance();
  if (log == nullptr)
    return -1;
  unsigned long flags = QEL_Log_Msg::flags();
  if (flags == 0)
    flags = QEL_Log_Msg::STDERR;
  // Starts from the -k key or the default. The argument takes over only if its text differs from
  // the default, and just that case adds the LOGGER flag.
  const char *key = this->logger_key();
  if (logger_key != nullptr &&
      std::strcmp(logger_key, DEFAULT_LOGGER_KEY) != 0) {
    key = logger_key;
    flags |= QEL_Log_Msg::LOGGER;
  }
  return log->open(program_name, flags, key);
}

int QEL_Service_Gestalt::open_i(const char *program_name,
                                const char *logger_key, bool ignore_static_svcs,
                                bool ignore_default_svc_conf_file,
                                bool ignore_debug_flag) {
  no_static_svcs_ = ignore_static_svcs;
  QEL_Log_Msg *log = QEL_Log_Msg::instance();
  if (log == nullptr)
    return -1;
  const unsigned long process_mask =
      log->priority_mask(QEL_Log_Msg::PER_PROCESS);
  const unsigned long thread_mask = log->priority_mask(QEL_Log_Msg::PER_THREAD);
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) SG::open_i - this=%@, opened=%d, loadstatics=%d\n",
              this, is_opened_, static_cast<int>(!no_static_svcs_));

  // Counted even if a step below fails, so a failed open needs a close() too before another open
  // does the work. A repeated open returns 0 and runs no directives.
  if (is_opened_++ != 0)
    return 0;
  if (init_i() == -1)
    return -1;

  if (open_logger(program_name, logger_key) == -1)
    return -1;

  if (!ignore_debug_flag) {
    if (QEL::debug())
      QEL_Log_Msg::enable_debug_messages(LM_DEBUG);
    else
      QEL_Log_Msg::disable_debug_messages(LM_DEBUG);
  }

  int result = 0;
  // The order is fixed: default file queued, static services made, files processed, command line
  // last. An -S directive can thus act on services the files set up, and a -1 from one stage skips
  // those after it.
  if (!ignore_default_svc_conf_file && queue_default_svc_conf_file() == -1)
    result = -1;
  else if (!no_static_svcs_ && load_static_svcs() == -1)
    result = -1;
  else {
    const int failed_in_files = process_directives();
    if (failed_in_files == -1) {
      result = -1;
    } else {
      const int commandline = process_commandline_directives();
      // The command line yields 0 or -1, the files a count: 2 failed directives in files and a
      // good command line give 2 with EINVAL; the same files and one bad -S give -1.
      result = commandline == -1 ? -1 : failed_in_files + commandline;
      if (result > 0)
        errno = EINVAL;
    }
  }

  if (!ignore_debug_flag) {
    QEL_Errno_Guard keep_errno;
    log->priority_mask(process_mask, QEL_Log_Msg::PER_PROCESS);
    log->priority_mask(thread_mask, QEL_Log_Msg::PER_THREAD);
  }
  return result;
}

// --------------------------------------------- files and directive strings

int QEL_Service_Gestalt::process_directives(bool) {
  // The queue is null after close(). Processing does not empty it, which is what lets
  // reconfigure() run the same files again.
  if (svc_conf_file_queue_ == nullptr)
    return 0;
  int failed = 0;
  for (QEL_String_Base<char> &file : *svc_conf_file_queue_) {
    const int result = process_file(file.c_str());
    // A file that cannot be processed at all ends the run, and the count so far is dropped. Failed
    // directives add up instead: files with 1 and 2 failures give 3.
    if (result < 0)
      return result;
    failed += result;
  }
  if (failed > 0)
    errno = EINVAL;
  return failed;
}

int QEL_Service_Gestalt::process_file(const char *file) {
  if (file == nullptr || repository_ == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Two checks against a file that names itself, directly or through another: an entry of that
  // name in the repository, and this thread's files in progress. Recursion is answered with 0, so
  // it does not count as a failure of the outer file.
  if (repository_->find(file, nullptr, false) == 0 || !begin_file(file)) {
    QELIB_LOG(LM_WARNING,
              "QEL (%P|%t) Configuration file %s is currently being "
              "processed. Ignoring recursive process_file().\n",
              file);
    return 0;
  }
  const int result = process_file_i(file);
  QEL_Errno_Guard keep_errno;
  end_file(file);
  return result;
}

bool QEL_Service_Gestalt::begin_file(const char *file) {
  const QEL_thread_t self = QEL_OS::thr_self();
  QEL_Guard<QEL_Thread_Mutex> guard(lists_lock_);
  // The thread is part of the match: two threads may process the same file at once, and just
  // re-entry by the same one is recursion. Paths compare as text, so ./a.conf and a.conf are
  // different files here.
  for (const File_In_Progress &entry : files_in_progress_)
    if (QEL_OS::thr_equal(entry.thread, self) && entry.path == file)
      return false;
  try {
    files_in_progress_.push_back(File_In_Progress{file, self});
  } catch (const std::bad_alloc &) {
    // Unrecorded, the file is still processed: only re-entry goes unseen.
  }
  return true;
}

void QEL_Service_Gestalt::end_file(const char *file) {
  const QEL_thread_t self = QEL_OS::thr_self();
  QEL_Guard<QEL_Thread_Mutex> guard(lists_lock_);
  for (auto entry = files_in_progress_.begin();
       entry != files_in_progress_.end(); ++entry) {
    if (QEL_OS::thr_equal(entry->thread, self) && entry->path == file) {
      // Erasing invalidates the iterator, so the loop has to end here. A file that went unrecorded
      // for lack of memory is simply not found.
      files_in_progress_.erase(entry);
      return;
    }
  }
}

int QEL_Service_Gestalt::process_file_i(const char *file) {
  QEL_Service_Type_Dynamic_Guard guard(*repository_, file);
  FILE *source = std::fopen(file, "r");
  if (source == nullptr) {
    if (QEL::debug())
      QELIB_LOG(LM_ERROR, "QEL (%P|%t): %p\n", file);
    // Set last because logging may change it. Whatever kept an existing file from opening is
    // reported as EPERM; ENOENT is for a file that stat() cannot find, and the configurator's
    // constructor passes over it in silence.
    errno = file_exists(file) ? EPERM : ENOENT;
    return -1;
  }
  QEL_Svc_Conf_Param param(this, source, file);
  const int result = process_directives_i(&param);
  QEL_Errno_Guard keep_errno;
  std::fclose(source);
  return result;
}

int QEL_Service_Gestalt::process_directive(const char *directive) {
  if (directive == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "QEL (%P|%t) SG::process_directive, repo=%@ - %s\n",
              repository_, directive);
  QEL_Svc_Conf_Param param(this, directive);
  return process_directives_i(&param);
}

int QEL_Service_Gestalt::process_directives_i(QEL_Svc_Conf_Param *param) {
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "QEL (%P|%t) SG::process_directives_i, repo=%@ - %s\n",
              repository_,
              param->source_kind == QEL_Svc_Conf_Param::SVC_CONF_DIRECTIVE
                  ? param->source.directive
                  : "<from file>");
  // Libraries loaded by these directives register their static services
  // into this gestalt.
  QEL_Service_Config_Guard current(this);
  // The parser's return value is not used: failed directives are counted in yyerrno, and that
  // count, not -1, is the result.
  qel_yyparse(param);
  if (param->yyerrno > 0) {
    errno = EINVAL;
    return param->yyerrno;
  }
  return 0;
}

int QEL_Service_Gestalt::process_commandline_directives() {
  if (svc_queue_ == nullptr)
    return 0;
  int result = 0;
  for (QEL_String_Base<char> &directive : *svc_queue_) {
    // A single failure makes the whole result -1, whereas files return a count. The loop still
    // goes on, so later directives get their turn.
    if (process_directive(directive.c_str()) != 0) {
      QELIB_LOG(LM_ERROR, "QEL (%P|%t) %p\n", "process_directive");
      result = -1;
    }
  }
  // Each directive runs once per gestalt.
  delete svc_queue_;
  svc_queue_ = nullptr;
  return result;
}

// ------------------------------------------------------------ static ones

int QEL_Service_Gestalt::insert(QEL_Static_Svc_Descriptor *stsd) {
  QEL_Guard<QEL_Thread_Mutex> guard(lists_lock_);
  if (static_svcs_ == nullptr) {
    static_svcs_ = new (std::nothrow) QEL_STATIC_SVCS;
    if (static_svcs_ == nullptr) {
      errno = ENOMEM;
      return -1;
    }
  }
  // The set keeps the pointer, not a copy, so the descriptor must live at least as long as the
  // gestalt does.
  return static_svcs_->insert(stsd);
}

int QEL_Service_Gestalt::find_static_svc_descriptor(
    const char *name, QEL_Static_Svc_Descriptor **ssd) const {
  QEL_Guard<QEL_Thread_Mutex> guard(lists_lock_);
  if (static_svcs_ == nullptr || name == nullptr)
    return -1;
  for (QEL_Static_Svc_Descriptor *descriptor : *static_svcs_) {
    if (descriptor->name != nullptr &&
        std::strcmp(descriptor->name, name) == 0) {
      if (ssd != nullptr)
        *ssd = descriptor;
      return 0;
    }
  }
  return -1;
}

int QEL_Service_Gestalt::static_svcs_snapshot(
    std::vector<QEL_Static_Svc_Descriptor *> &out) const {
  // Copies the list under the lock so that load_static_svcs() can run factories without it. Each
  // service made ends in add_processed_static_svc(), which takes the same non-recursive lock, and
  // a factory may itself insert descriptors, which could upset an iteration in progress. On
  // ENOMEM, out may hold part of the list.
  QEL_Guard<QEL_Thread_Mutex> guard(lists_lock_);
  if (static_svcs_ == nullptr)
    return 0;
  try {
    for (QEL_Static_Svc_Descriptor *descriptor : *static_svcs_)
      out.push_back(descriptor);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

int QEL_Service_Gestalt::load_static_svcs() {
  std::vector<QEL_Static_Svc_Descriptor *> descriptors;
  if (static_svcs_snapshot(descriptors) == -1)
    return -1;
  // Forced, so a service already registered under the name does not stop a new one from being
  // made. The first -1 ends the loading, with earlier services left registered.
  for (QEL_Static_Svc_Descriptor *descriptor : descriptors)
    if (process_directive(*descriptor, true) == -1)
      return -1;
  return 0;
}

int QEL_Service_Gestalt::process_directive(const QEL_Static_Svc_Descriptor &ssd,
                                           bool force_replace) {
  const int result = process_directive_i(ssd, force_replace);
  // The processed list is what initialize() by name consults on the global gestalt. A descriptor
  // that made nothing is entered as well, because that also returns 0.
  if (result == 0)
    add_processed_static_svc(&ssd);
  return result;
}

int QEL_Service_Gestalt::process_directive_i(
    const QEL_Static_Svc_Descriptor &ssd, bool force_replace) {
  if (repository_ == nullptr || ssd.name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (!force_replace && repository_->find(ssd.name, nullptr, false) == 0)
    return 0;
  // A descriptor that makes nothing registers nothing.
  if (ssd.factory == nullptr)
    return 0;

  gobbler destroy = nullptr;
  void *object = ssd.factory(&destroy);
  QEL_Service_Type_Impl *impl = QEL_Service_Config::create_service_type_impl(
      ssd.name, ssd.type, object, ssd.flags, destroy);
  // No implementation took the object, so it is destroyed here, provided the descriptor has
  // DELETE_OBJECT set and the factory gave a destroy function. The 0 lets load_static_svcs() go on
  // to the next descriptor.
  if (impl == nullptr) {
    if ((ssd.flags & DELETE_OBJECT) != 0 && destroy != nullptr &&
        object != nullptr)
      destroy(object);
    return 0;
  }
  // An empty handle: the service names no library of its own. If it arrived while one was loading,
  // the load guard assigns that library later.
  const QEL_DLL no_library;
  QEL_Service_Type *record = new (std::nothrow)
      QEL_Service_Type(ssd.name, impl, no_library, ssd.active != 0);
  if (record == nullptr) {
    impl->fini();
    errno = ENOMEM;
    return -1;
  }
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) SG::process_directive_i, repo=%@ - %s, dll=%s, "
              "force=%d\n",
              repository_, ssd.name, "<null>", static_cast<int>(force_replace));
  return repository_->insert(record);
}

void QEL_Service_Gestalt::add_processed_static_svc(
    const QEL_Static_Svc_Descriptor *ssd) {
  QEL_Guard<QEL_Thread_Mutex> guard(lists_lock_);
  if (processed_static_svcs_ == nullptr) {
    processed_static_svcs_ = new (std::nothrow) QEL_PROCESSED_STATIC_SVCS;
    if (processed_static_svcs_ == nullptr) {
      errno = ENOMEM;
      return;
    }
  }
  // Keeps one entry per name: a later descriptor with the same name replaces the pointer, so
  // lookups give the newest.
  for (Processed_Static_Svc *pss : *processed_static_svcs_) {
    if (std::strcmp(pss->name, ssd->name) == 0) {
      pss->descriptor = ssd;
      return;
    }
  }
  // An entry without its name could never be found: it is not kept.
  Processed_Static_Svc *pss = new (std::nothrow) Processed_Static_Svc(ssd);
  if (pss == nullptr || pss->name == nullptr ||
      processed_static_svcs_->insert(pss) == -1) {
    delete pss;
    errno = ENOMEM;
    return;
  }
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) SG::add_processed_static_svc, repo=%@ - %s\n",
              repository_, ssd->name);
}

const QEL_Static_Svc_Descriptor *
QEL_Service_Gestalt::find_processed_static_svc(const char *name) const {
  QEL_Guard<QEL_Thread_Mutex> guard(lists_lock_);
  if (processed_static_svcs_ == nullptr || name == nullptr)
    return nullptr;
  for (Processed_Static_Svc *pss : *processed_static_svcs_)
    if (std::strcmp(pss->name, name) == 0)
      return pss->descriptor;
  return nullptr;
}

// --------------------------------------------------------------- services

int QEL_Service_Gestalt::initialize(const QEL_Service_Type_Factory *factory,
                                    const char *parameters) {
  if (factory == nullptr || repository_ == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const char *name = factory->name();
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) SG::initialize - repo=%@, name=%s - looking up in "
              "the repo\n",
              repository_, name);

  QEL_Service_Type *existing = nullptr;
  // 0 means a service to replace. -2 with a null type means a forward declaration, and starting it
  // again from inside its own initialisation is refused. Other outcomes go on to make the service.
  const int found = repository_->find(name, &existing, true);
  if (found == 0) {
    // The old service goes before the new one's library is even opened.
    if (QEL::debug())
      QELIB_LOG(LM_WARNING,
                "QEL (%P|%t) SG::initialize - repo=%@, name=%s - removing a "
                "pre-existing namesake.\n",
                repository_, name);
    repository_->remove(name);
  } else if (found == -2 && existing->type() == nullptr) {
    QELIB_LOG(LM_WARNING,
              "QEL (%P|%t) SG::initialize - repo=%@, name=%s - "
              "forward-declared;  recursive initialization requests are "
              "ignored.\n",
              repository_, name);
    return -1;
  }

  // Has to exist before make_service_type(), which may load a library whose static services
  // register themselves: these are the guard's arrivals. Declared before record, it also ends
  // after it; on success its destructor finds the new service by name and ties the arrivals to
  // that service's library.
  QEL_Service_Type_Dynamic_Guard guard(*repository_, name);
  std::unique_ptr<QEL_Service_Type> record(factory->make_service_type(this));
  // Until the repository accepts it, the record belongs to the unique_ptr, which deletes it on
  // failure. The relocation below runs before that deletion, while the record still exists.
  if (record != nullptr && initialize_i(record.get(), parameters) == 0) {
    record.release(); // the repository's now
    return 0;
  }
  // Whatever the library registered while it loaded lives on, and keeps
  // the library loaded, even though this service failed.
  if (factory->location() != nullptr)
    guard.relocate(factory->location()->dll());
  return -1;
}

int QEL_Service_Gestalt::initialize(QEL_Service_Type *record,
                                    const char *parameters) {
  if (record == nullptr || repository_ == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) SG::initialize - repo=%@, name=%s - looking up in "
              "the repo\n",
              repository_, record->name());
  // The namesake goes before the new service's init() runs, so two services of one name are not
  // active side by side. If that init() then fails, the old service is gone all the same.
  if (repository_->find(record->name(), nullptr, true) == 0) {
    QELIB_LOG(LM_WARNING,
              "QEL (%P|%t) SG::initialize - repo=%@, name=%s - removing a "
              "pre-existing namesake.\n",
              repository_, record->name());
    repository_->remove(record->name());
  }
  return initialize_i(record, parameters);
}

int QEL_Service_Gestalt::initialize_i(QEL_Service_Type *record,
                                      const char *parameters) {
  QEL_ARGV args(parameters, true);
  QEL_Service_Type_Impl *type = record->type();
  // init() runs before the insert, so other users of the repository see the service only once it
  // has started. A record with a null type has nothing to start and fails.
  if (type == nullptr || start_service(*type, args, record->name()) == -1) {
    // The record never was in the repository; a suspended namesake there
    // stays and is finalised in its turn.
    if (QEL::debug())
      QELIB_LOG(LM_WARNING,
                "QEL (%P|%t) SG::initialize_i - repo=%@, name=%s - init "
                "failed: %m\n",
                repository_, record->name());
    return -1;
  }
  if (repository_->insert(record) == -1) {
    if (QEL::debug())
      QELIB_LOG(LM_WARNING,
                "QEL (%P|%t) SG::initialize_i - repo=%@, name=%s - insert "
                "failed: %m\n",
                repository_, record->name());
    return -1;
  }
  return 0;
}

int QEL_Service_Gestalt::initialize(const char *svc_name,
                                    const char *parameters) {
  QEL_ARGV args(parameters, true);
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) SG::initialize - () repo=%@, looking up static "
              "service '%s' to initialize\n",
              repository_, svc_name != nullptr ? svc_name : "(null)");

  QEL_Service_Type *record = nullptr;
  // A service declared only to the global gestalt is brought over first.
  for (int tries = 0;
       repository_ != nullptr && svc_name != nullptr &&
       repository_->find(svc_name, &record, true) == -1 && tries < 2;
       ++tries) {
    // Finds the descriptor in the global gestalt's processed list and makes the service in this
    // repository. One pass is normally enough: find() gives -1, the service is made, the next
    // find() gives 0. If the descriptor makes nothing, find() keeps giving -1 and the tries limit
    // ends the loop after two passes.
    QEL_Service_Gestalt *global = QEL_Service_Config::global();
    const QEL_Static_Svc_Descriptor *descriptor =
        global != nullptr ? global->find_processed_static_svc(svc_name)
                          : nullptr;
    if (descriptor == nullptr)
      break;
    process_directive_i(*descriptor, false);
  }
  if (record == nullptr || record->type() == nullptr) {
    QELIB_LOG(LM_ERROR,
              "QEL (%P|%t) ERROR: SG::initialize - service '%s' was not "
              "located.\n",
              svc_name != nullptr ? svc_name : "(null)");
    // The usual cause: the descriptors are declared, but only -y makes
    // services of them.
    if (no_static_svcs_)
      QELIB_LOG(LM_ERROR, "QEL (%P|%t) hint: static services are made only "
                          "when the option -y is given\n");
    return -1;
  }

  // Unlike initialize_i(), this starts a record that is already registered, so a failed init() has
  // to take it out again. record must not be used after that remove().
  if (start_service(*record->type(), args, svc_name) == -1) {
    QELIB_LOG(LM_ERROR,
              "QEL (%P|%t) ERROR: SG::initialize - static init of '%s' "
              "failed (%p)\n",
              svc_name, "error");
    repository_->remove(svc_name);
    return -1;
  }
  record->active(true);
  return 0;
}

int QEL_Service_Gestalt::remove(const char *svc_name) {
  return repository_ != nullptr ? repository_->remove(svc_name) : -1;
}

int QEL_Service_Gestalt::suspend(const char *svc_name) {
  return repository_ != nullptr ? repository_->suspend(svc_name) : -1;
}

int QEL_Service_Gestalt::resume(const char *svc_name) {
  return repository_ != nullptr ? repository_->resume(svc_name) : -1;
}

// ------------------------------------------------------- the load guard

QEL_Service_Type_Dynamic_Guard::QEL_Service_Type_Dynamic_Guard(
    QEL_Service_Repository &repository, const char *name)
    : repository_(repository), begin_(repository.current_size()), name_(name),
      arrivals_(repository) {
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) STDG::<ctor>, repo=%@, name=%s - beginning at "
              "[%d]\n",
              &repository_, name_, static_cast<int>(begin_));
}

void QEL_Service_Type_Dynamic_Guard::relocate(const QEL_DLL &dll) {
  QEL_Guard<QEL_Recursive_Thread_Mutex> guard(repository_.lock());
  if (guard.locked())
    repository_.relocate_i(arrivals_, dll);
}

QEL_Service_Type_Dynamic_Guard::~QEL_Service_Type_Dynamic_Guard() {
  // One lock spans the lookup and the relocation, so that another thread cannot remove record in
  // between. It is recursive, so a thread that already holds it can get here too.
  QEL_Guard<QEL_Recursive_Thread_Mutex> guard(repository_.lock());
  if (!guard.locked())
    return;
  QEL_Service_Type *record = nullptr;
  size_t slot = 0;
  const int found = repository_.find_i(name_, slot, &record, false);
  // This is also how a failed load ends: the service was not inserted, so there is no record to
  // take a library from. initialize() has then called relocate() itself.
  if (found < 0 || record == nullptr) {
    if (QEL::debug())
      QELIB_LOG(LM_WARNING,
                "QEL (%P|%t) STDG::<dtor> - Failed (%d) to find %s -> %@\n",
                found, name_, record);
    return;
  }
  if (record->type() == nullptr)
    return;
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) STDG::<dtor>, repo=%@ [%d], name=%s - updating "
              "dependents [%d - %d)\n",
              &repository_, static_cast<int>(slot), name_,
              static_cast<int>(begin_),
              static_cast<int>(repository_.current_size()));
  // Gives the services that arrived during the load the library handle of the named one, so the
  // library stays loaded for them too.
  repository_.relocate_i(arrivals_, record->dll());
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG,
              "QEL (%P|%t) STDG::<dtor>, repo=%@ [%d], name=%s - loaded "
              "(type=%@, impl=%@, object=%@, active=%d)\n",
              &repository_, static_cast<int>(slot), name_, record,
              record->type(), record->type()->object(),
              static_cast<int>(record->active()));
}
