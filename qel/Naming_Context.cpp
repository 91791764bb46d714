/*
 * Opens one name space as the options ask and passes each naming operation on to it. init() parses
 * the arguments into the options and then calls open(), which picks the remote, lite or full local
 * kind. The operations fetch the opened object through space(), and the narrow overloads widen
 * their texts and go through the wide ones. close() makes room for another open(), while
 * close_down() also drops the options, which only the constructor creates.
 */
#include "qel/Naming_Context.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "qel/Get_Opt.h"
#include "qel/Local_Name_Space.h"
#include "qel/Log_Macros.h"
#include "qel/MMAP_Memory_Pool.h"
#include "qel/OS_NS_unistd.h"
#include "qel/QEL.h"
#include "qel/Remote_Name_Space.h"

namespace {

const char LOCALHOST[] = "localhost";

// Replaces *slot by a malloc'ed copy of `text` (null stays null).
void store(char *&slot, const char *text) {
  // The old copy goes first, so text must not point into the slot's own string. The slot must
  // already hold null or a malloc'ed pointer, which is why the text members start as null in the
  // class.
  std::free(slot);
  slot = text != nullptr ? ::strdup(text) : nullptr;
  if (text != nullptr && slot == nullptr)
    errno = ENOMEM;
}

} // namespace

QEL_FACTORY_DEFINE(QEL_Naming_Context)
QEL_STATIC_SVC_DEFINE(QEL_Naming_Context, "QEL_Naming_Context", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)

// ------------------------------------------------------------ the context

QEL_Naming_Context::QEL_Naming_Context()
    : options_(new (std::nothrow) QEL_Name_Options) {
  if (options_ == nullptr)
    errno = ENOMEM;
}

QEL_Naming_Context::QEL_Naming_Context(Context_Scope_Type scope, int lite)
    : QEL_Naming_Context() {
  // Without options open() is skipped, so errno keeps the ENOMEM of the delegated constructor
  // instead of becoming EINVAL.
  if (options_ != nullptr && open(scope, lite) == -1)
    QELIB_LOG_RETURN(LM_ERROR, "%p\n",
                     "QEL_Naming_Context::QEL_Naming_Context");
}

QEL_Naming_Context::~QEL_Naming_Context() {
  close_down();
}

int QEL_Naming_Context::init(int argc, char *argv[]) {
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "QEL_Naming_Context::init\n");
  // fini() deletes the options, so a finished object cannot be initialised again.
  if (options_ == nullptr) {
    errno = EINVAL;
    return -1;
  }
  options_->parse_args(argc, argv);
  return open(options_->context(), 0);
}

int QEL_Naming_Context::fini() {
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "QEL_Naming_Context::fini\n");
  close_down();
  return 0;
}

int QEL_Naming_Context::info(char **text, size_t length) const {
  return qel_service_info(
      "QEL_Naming_Context\t#Proxy for making calls to a Name Server\n", text,
      length);
}

// Once a name space object has been created it stays in name_space_ even when its own open fails,
// so close() must come before another attempt, which would otherwise get EBUSY.
int QEL_Naming_Context::open(Context_Scope_Type scope, int lite) {
  // Only this call's records decide its result.
  QEL_Log_Msg::instance()->op_status(0);
  int result = -1;
  if (options_ == nullptr) {
    errno = EINVAL;
  } else if (name_space_ != nullptr) {
    errno = EBUSY;
  } else {
    QEL_OS::hostname(hostname_, sizeof hostname_);
    // Borrowed from the options, not copied: the pointer is good only until the host setting is
    // replaced or the options are deleted. Host and hostname are filled in before the scope test
    // because local() compares them.
    netnameserver_host_ = options_->nameserver_host();
    netnameserver_port_ = options_->nameserver_port();
    if (options_->use_registry()) {
      // No registry-backed name space on this platform.
      errno = ENOTSUP;
    } else if (scope == NET_LOCAL && !local()) {
      QEL_Remote_Name_Space *remote = new (std::nothrow) QEL_Remote_Name_Space;
      name_space_ = remote;
      if (remote != nullptr)
        result = remote->open(netnameserver_host_,
                              static_cast<uint16_t>(netnameserver_port_));
    } else if (lite) {
      QEL_LITE_LOCAL_NAME_SPACE *space =
          new (std::nothrow) QEL_LITE_LOCAL_NAME_SPACE;
      name_space_ = space;
      if (space != nullptr)
        result = space->open(scope, options_);
    } else {
      QEL_LOCAL_NAME_SPACE *space = new (std::nothrow) QEL_LOCAL_NAME_SPACE;
      name_space_ = space;
      if (space != nullptr)
        result = space->open(scope, options_);
    }
    // Null here means that new failed, except with the registry option, where no object was tried
    // and the ENOTSUP set above has to survive.
    if (name_space_ == nullptr && !options_->use_registry()) {
      errno = ENOMEM;
      return -1;
    }
  }
  // A nonzero log status left by the open counts as failure even when the result is 0. The EINVAL,
  // EBUSY and ENOTSUP cases arrive here with the initial -1.
  if (result == -1 || QEL_Log_Msg::instance()->op_status() != 0) {
    QELIB_LOG_RETURN(LM_ERROR, "NAME_SPACE::NAME_SPACE\n");
    return -1;
  }
  return 0;
}

int QEL_Naming_Context::close() {
  // Deleting null does nothing, so close() may be repeated. Clearing the pointer is what lets
  // open() get past its EBUSY test.
  delete name_space_;
  name_space_ = nullptr;
  return 0;
}

int QEL_Naming_Context::close_down() {
  delete options_;
  options_ = nullptr;
  return close();
}

// Works before open() too: the host then comes from the options and the machine name is fetched on
// demand. The comparison is case-sensitive, so under NET_LOCAL the host "LOCALHOST" leads to the
// remote name space unless the machine has that very name.
int QEL_Naming_Context::local() {
  const char *host =
      netnameserver_host_ != nullptr
          ? netnameserver_host_
          : (options_ != nullptr ? options_->nameserver_host() : nullptr);
  if (host == nullptr)
    return 0;
  if (hostname_[0] == '\0')
    QEL_OS::hostname(hostname_, sizeof hostname_);
  return std::strcmp(host, LOCALHOST) == 0 || std::strcmp(host, hostname_) == 0;
}

QEL_Name_Space *QEL_Naming_Context::space() {
  if (name_space_ == nullptr)
    errno = EINVAL;
  return name_space_;
}

// ------------------------------------------------------------ forwarding

int QEL_Naming_Context::bind(const QEL_NS_WString &name,
                             const QEL_NS_WString &value, const char *type) {
  QEL_Name_Space *ns = space();
  return ns != nullptr ? ns->bind(name, value, type) : -1;
}

int QEL_Naming_Context::bind(const char *name, const char *value,
                             const char *type) {
  return bind(QEL_NS_WString(name), QEL_NS_WString(value), type);
}

int QEL_Naming_Context::rebind(const QEL_NS_WString &name,
                               const QEL_NS_WString &value, const char *type) {
  QEL_Name_Space *ns = space();
  return ns != nullptr ? ns->rebind(name, value, type) : -1;
}

int QEL_Naming_Context::rebind(const char *name, const char *value,
                               const char *type) {
  return rebind(QEL_NS_WString(name), QEL_NS_WString(value), type);
}

int QEL_Naming_Context::unbind(const QEL_NS_WString &name) {
  QEL_Name_Space *ns = space();
  return ns != nullptr ? ns->unbind(name) : -1;
}

int QEL_Naming_Context::unbind(const char *name) {
  return unbind(QEL_NS_WString(name));
}

int QEL_Naming_Context::resolve(const QEL_NS_WString &name,
                                QEL_NS_WString &value, char *&type) {
  QEL_Name_Space *ns = space();
  return ns != nullptr ? ns->resolve(name, value, type) : -1;
}

int QEL_Naming_Context::resolve(const char *name, QEL_NS_WString &value,
                                char *&type) {
  return resolve(QEL_NS_WString(name), value, type);
}

// Looks the name up wide and narrows the value afterwards. The other overloads hand back the name
// space's result as it is; this one turns every nonzero result into -1.
int QEL_Naming_Context::resolve(const char *name, char *&value, char *&type) {
  QEL_NS_WString wide;
  if (resolve(name, wide, type) != 0)
    return -1;
  // An empty value narrows to "", not to null.
  char *narrow = wide.length() != 0 ? wide.char_rep() : QEL::strnew("");
  if (narrow == nullptr)
    return -1;
  value = narrow;
  return 0;
}

// Writes the wide and the narrow overload of one list operation. The narrow one calls the wide one
// by its plain name, so for the virtual operations an override of the wide form serves narrow
// calls too.
#define QEL_NAMING_FORWARD_LIST(OP, SET)                                       \
  int QEL_Naming_Context::OP(SET &set, const QEL_NS_WString &pattern) {        \
    QEL_Name_Space *ns = space();                                              \
    return ns != nullptr ? ns->OP(set, pattern) : -1;                          \
  }                                                                            \
  int QEL_Naming_Context::OP(SET &set, const char *pattern) {                  \
    return OP(set, QEL_NS_WString(pattern));                                   \
  }

QEL_NAMING_FORWARD_LIST(list_names, QEL_WString_Set)
QEL_NAMING_FORWARD_LIST(list_values, QEL_WString_Set)
QEL_NAMING_FORWARD_LIST(list_types, QEL_WString_Set)
QEL_NAMING_FORWARD_LIST(list_name_entries, QEL_BINDING_SET)
QEL_NAMING_FORWARD_LIST(list_value_entries, QEL_BINDING_SET)
QEL_NAMING_FORWARD_LIST(list_type_entries, QEL_BINDING_SET)

#undef QEL_NAMING_FORWARD_LIST

// ------------------------------------------------------------ the options

QEL_Name_Options::QEL_Name_Options()
    : nameserver_port_(20002),
      base_address_(static_cast<char *>(QEL_DEFAULT_BASE_ADDR)) {
  store(nameserver_host_, LOCALHOST);
  char dir[4097];
  if (QEL::get_temp_dir(dir, sizeof dir - 1) == -1) {
    QELIB_LOG(LM_ERROR,
              "Temporary path too long, defaulting to current directory\n");
    std::strcpy(dir, "./");
  }
  store(namespace_dir_, dir);
  store(database_, "localnames");
}

// free() matches the strdup() in store() and accepts the process name while it is still null.
QEL_Name_Options::~QEL_Name_Options() {
  std::free(nameserver_host_);
  std::free(namespace_dir_);
  std::free(process_name_);
  std::free(database_);
}

void QEL_Name_Options::nameserver_host(const char *host) {
  store(nameserver_host_, host);
}

void QEL_Name_Options::namespace_dir(const char *dir) {
  store(namespace_dir_, dir);
}

void QEL_Name_Options::process_name(const char *name) {
  store(process_name_, name != nullptr ? QEL::basename(name, '/') : nullptr);
}

void QEL_Name_Options::database(const char *name) {
  store(database_, name);
}

// The program name is applied first so that options can override it: "/opt/app/server -P x" ends
// with process name "x" and database "server", because -P leaves the database alone and only -s
// replaces it. The context returns to PROC_LOCAL on each call, while other settings not given keep
// their earlier values.
void QEL_Name_Options::parse_args(int argc, char *argv[]) {
  const char *program = argc >= 1 && argv != nullptr ? argv[0] : nullptr;
  QEL_Log_Msg::instance()->open(program, QEL_Log_Msg::STDERR);
  process_name(program);
  context_ = QEL_Naming_Context::PROC_LOCAL;
  // Without a program name the database stays as it was.
  if (process_name_ != nullptr)
    database(process_name_);
  if (argc < 1 || argv == nullptr)
    return;

  QEL_Get_Opt get_opt(argc, argv, "b:c:dh:l:P:p:s:T:vr", 1, 0,
                      QEL_Get_Opt::PERMUTE_ARGS);
  for (int c; (c = get_opt()) != -1;) {
    const char *arg = get_opt.opt_arg();
    switch (c) {
    case 'b':
      // Decimal only: "4096" gives address 0x1000, while "0x1000" stops at the x and gives 0.
      base_address_ = reinterpret_cast<char *>(
          static_cast<intptr_t>(std::strtol(arg, nullptr, 10)));
      break;
    case 'c':
      // An unknown word leaves the context as it is.
      if (std::strcmp(arg, "PROC_LOCAL") == 0)
        context_ = QEL_Naming_Context::PROC_LOCAL;
      else if (std::strcmp(arg, "NODE_LOCAL") == 0)
        context_ = QEL_Naming_Context::NODE_LOCAL;
      else if (std::strcmp(arg, "NET_LOCAL") == 0)
        context_ = QEL_Naming_Context::NET_LOCAL;
      break;
    case 'd':
      debugging_ = true;
      break;
    case 'h':
      nameserver_host(arg);
      break;
    case 'l':
      namespace_dir(arg);
      break;
    case 'P':
      process_name(arg);
      break;
    case 'p':
      nameserver_port_ = static_cast<int>(std::strtol(arg, nullptr, 10));
      break;
    case 's':
      database(arg);
      break;
    // Accepted and ignored; the colon after T in the option string still takes its argument off
    // the command line.
    case 'T':
      break;
    case 'v':
      verbosity_ = true;
      break;
    // Makes a later open() fail with ENOTSUP, whatever the scope.
    case 'r':
      use_registry_ = true;
      break;
    default:
      std::fprintf(stderr,
                   "%s\n\t[-d] (enable debugging)\n\t[-h nameserver host]\n"
                   "\t[-l namespace directory]\n\t[-P processname]\n"
                   "\t[-p nameserver port]\n\t[-s database name]\n"
                   "\t[-b base address]\n\t[-v] (verbose)\n"
                   "\t[-r] (use Win32 Registry)\n",
                   argv[0]);
      break;
    }
  }
}
