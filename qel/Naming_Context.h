#ifndef QEL_NAMING_CONTEXT_H
#define QEL_NAMING_CONTEXT_H

// The naming service's entry point for applications: a service object that
// reads its options, opens a name space (local: a memory-mapped file on
// this machine; remote: a name server over TCP) and forwards every naming
// operation to it, with wide or with narrow (byte-widened) texts. Also the
// options it reads.

#include <cstddef>

#include "qel/Name_Space.h"
#include "qel/Service_Object.h"
#include "qel/Static_Svc_Descriptor.h"

class QEL_Name_Options;

class QEL_Naming_Context : public QEL_Service_Object {
public:
  enum Context_Scope_Type { PROC_LOCAL = 0, NODE_LOCAL = 1, NET_LOCAL = 2 };

  // Options, no name space (ENOMEM: no options either).
  QEL_Naming_Context();
  // Then open(scope, lite); a failure is logged, the object still made.
  explicit QEL_Naming_Context(Context_Scope_Type scope, int lite = 0);
  ~QEL_Naming_Context() override;

  QEL_Naming_Context(const QEL_Naming_Context &) = delete;
  QEL_Naming_Context &operator=(const QEL_Naming_Context &) = delete;

  // Parses the options (argv[0] is the program) and opens the full pool.
  int init(int argc, char *argv[]) override;
  int fini() override;
  // "QEL_Naming_Context\t#Proxy for making calls to a Name Server\n".
  int info(char **text, size_t length = 0) const override;

  // A local name space for PROC_LOCAL, NODE_LOCAL and a NET_LOCAL whose
  // server is this host; a remote one otherwise. 0, or -1 after
  // "NAME_SPACE::NAME_SPACE\n" (EINVAL without options, EBUSY when a name
  // space is already open).
  int open(Context_Scope_Type scope = PROC_LOCAL, int lite = 0);
  // Deletes the name space; the options stay.
  int close();
  // Deletes the options and the name space.
  int close_down();

  QEL_Name_Options *name_options() { return options_; }
  // The server host is "localhost" or this machine's name, exactly.
  int local();

  // Forwarded to the name space: its results; -1 with EINVAL while there
  // is none.
  int bind(const QEL_NS_WString &name, const QEL_NS_WString &value,
           const char *type = "");
  int bind(const char *name, const char *value, const char *type = "");
  int rebind(const QEL_NS_WString &name, const QEL_NS_WString &value,
             const char *type = "");
  int rebind(const char *name, const char *value, const char *type = "");
  int unbind(const QEL_NS_WString &name);
  int unbind(const char *name);
  int resolve(const QEL_NS_WString &name, QEL_NS_WString &value, char *&type);
  int resolve(const char *name, QEL_NS_WString &value, char *&type);
  // `value` receives a new[] narrow copy ("" for an empty value); left
  // alone on failure.
  int resolve(const char *name, char *&value, char *&type);
  int list_names(QEL_WString_Set &set, const QEL_NS_WString &pattern);
  int list_names(QEL_WString_Set &set, const char *pattern);
  int list_values(QEL_WString_Set &set, const QEL_NS_WString &pattern);
  int list_values(QEL_WString_Set &set, const char *pattern);
  int list_types(QEL_WString_Set &set, const QEL_NS_WString &pattern);
  int list_types(QEL_WString_Set &set, const char *pattern);
  virtual int list_name_entries(QEL_BINDING_SET &set,
                                const QEL_NS_WString &pattern);
  virtual int list_name_entries(QEL_BINDING_SET &set, const char *pattern);
  virtual int list_value_entries(QEL_BINDING_SET &set,
                                 const QEL_NS_WString &pattern);
  virtual int list_value_entries(QEL_BINDING_SET &set, const char *pattern);
  virtual int list_type_entries(QEL_BINDING_SET &set,
                                const QEL_NS_WString &pattern);
  virtual int list_type_entries(QEL_BINDING_SET &set, const char *pattern);

  void dump() const {}

private:
  // The name space, or null with EINVAL.
  QEL_Name_Space *space();

  QEL_Name_Options *options_ = nullptr;
  QEL_Name_Space *name_space_ = nullptr;
  char hostname_[65] = {};
  const char *netnameserver_host_ = nullptr;
  int netnameserver_port_ = 0;
};

// The settings of a naming context. Texts are owned malloc'ed copies.
class QEL_Name_Options {
public:
  // Port 20002, host "localhost", the temporary directory, database
  // "localnames", base address QEL_DEFAULT_BASE_ADDR, PROC_LOCAL.
  QEL_Name_Options();
  ~QEL_Name_Options();

  QEL_Name_Options(const QEL_Name_Options &) = delete;
  QEL_Name_Options &operator=(const QEL_Name_Options &) = delete;

  // Parses "b:c:dh:l:P:p:s:T:vr" from argv[1]; argv[0] names the program,
  // whose base name becomes the process name and the database. Unknown
  // options print the usage text to standard error.
  void parse_args(int argc, char *argv[]);

  void nameserver_port(int port) { nameserver_port_ = port; }
  int nameserver_port() const { return nameserver_port_; }
  void nameserver_host(const char *host);
  const char *nameserver_host() const { return nameserver_host_; }
  void namespace_dir(const char *dir);
  const char *namespace_dir() const { return namespace_dir_; }
  // Keeps what follows the last '/'.
  void process_name(const char *name);
  const char *process_name() const { return process_name_; }
  void database(const char *name);
  const char *database() const { return database_; }
  void base_address(char *address) { base_address_ = address; }
  char *base_address() const { return base_address_; }
  void context(QEL_Naming_Context::Context_Scope_Type scope) {
    context_ = scope;
  }
  QEL_Naming_Context::Context_Scope_Type context() const { return context_; }

  bool debug() const { return debugging_; }
  bool verbose() const { return verbosity_; }
  bool use_registry() const { return use_registry_; }

private:
  bool debugging_ = false;
  bool verbosity_ = false;
  bool use_registry_ = false;
  int nameserver_port_;
  char *nameserver_host_ = nullptr;
  char *namespace_dir_ = nullptr;
  char *process_name_ = nullptr;
  char *database_ = nullptr;
  char *base_address_;
  QEL_Naming_Context::Context_Scope_Type context_ =
      QEL_Naming_Context::PROC_LOCAL;
};

QEL_FACTORY_DECLARE(QEL_Naming_Context)
QEL_STATIC_SVC_DECLARE(QEL_Naming_Context)

#endif
