#ifndef QEL_SERVICE_CONFIG_H
#define QEL_SERVICE_CONFIG_H

// The process-wide face of the service configurator: the global
// configuration context, each thread's current one, the reconfiguration
// signal and the process's shut-down of its services.
//
// Reconfiguration is not done by the signal itself: opening the
// configurator has the process's reactor (QEL_Reactor::instance()) catch
// the reconfiguration signal (SIGHUP unless -s says otherwise), and the
// signal only marks a reconfiguration as pending. It is carried out by an
// event loop of that reactor run with the hook
//   reactor->run_reactor_event_loop(QEL_Reactor::check_reconfiguration);
// or by the program calling reconfigure() once reconfig_occurred() says
// so. Without either, the signal is caught and nothing else happens.

#include <csignal>
#include <cstddef>

#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/Service_Object.h"
#include "qel/Service_Gestalt.h"
#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"
#include "qel/Threading_Helper_T.h"

class QEL_Service_Type_Impl;
class QEL_Sig_Adapter;
struct QEL_Static_Svc_Descriptor;

class QEL_Service_Config {
public:
  // Makes the global gestalt (not owning its repository) and makes it the
  // constructing thread's current one. Out of memory leaves the global
  // gestalt empty with ENOMEM.
  explicit QEL_Service_Config(bool ignore_static_svcs = true,
                              size_t size = QEL_Service_Gestalt::MAX_SERVICES,
                              int signum = SIGHUP);
  // The same, then opens the process's configurator and its current
  // gestalt as open() does without options (a failure other than a missing
  // ./svc.conf is logged).
  QEL_Service_Config(
      const char *program_name,
      const char *logger_key = QEL_Service_Gestalt::DEFAULT_LOGGER_KEY);
  virtual ~QEL_Service_Config();

  QEL_Service_Config(const QEL_Service_Config &) = delete;
  QEL_Service_Config &operator=(const QEL_Service_Config &) = delete;

  // The process's configurator, made on first use; null with ENOMEM.
  static QEL_Service_Config *singleton();

  // Reads the configurator's options ("bs:p:"), then the current gestalt's
  // ("df:k:nyS:"), from `argv` (argv[0] is the program), and opens both:
  // see open_i here and in QEL_Service_Gestalt. The gestalt's result: the
  // number of failed directives (errno EINVAL), 0, or -1.
  static int
  open(int argc, char *argv[],
       const char *logger_key = QEL_Service_Gestalt::DEFAULT_LOGGER_KEY,
       bool ignore_static_svcs = true,
       bool ignore_default_svc_conf_file = false,
       bool ignore_debug_flag = false);

  // The configurator's options: -b run as a daemon, -p FILE write the
  // process id into FILE, -s NUMBER the reconfiguration signal instead of
  // SIGHUP (caught by the process's reactor from then on; see above for
  // when the reconfiguration happens). Other arguments are passed over. 0,
  // or -1 when the signal cannot be handled.
  virtual int parse_args_i(int argc, char *argv[]);
  // Only the first call works: it turns the process into a daemon when
  // asked, writes the process-id file (a file that cannot be written is
  // skipped), opens the logger, makes the process's repository and reactor
  // and has the reactor handle the reconfiguration signal. 0, or -1 when
  // the process cannot become a daemon or the logger cannot be opened.
  virtual int open_i(const char *program_name, const char *logger_key,
                     bool ignore_static_svcs, bool ignore_default_svc_conf_file,
                     bool ignore_debug_flag);

  // The calling thread's current gestalt; a thread without one gets the
  // global gestalt, which stays its current one from then on.
  static QEL_Service_Gestalt *current();
  // Makes `gestalt` the calling thread's current one and returns it.
  static QEL_Service_Gestalt *current(QEL_Service_Gestalt *gestalt);
  // The process-wide gestalt; null when the configurator cannot be made.
  static QEL_Service_Gestalt *global();

  // Lists a static service in the current gestalt (how libraries and the
  // framework register their services while they load).
  static int insert(QEL_Static_Svc_Descriptor *stsd);

  // On the process's repository, whatever gestalt is current: -1 when the
  // name is unknown.
  static int remove(const char *svc_name);
  static int suspend(const char *svc_name);
  static int resume(const char *svc_name);

  // Asks for a reconfiguration (sets the pending flag, nothing more); safe
  // in a signal handler.
  static void handle_signal(int sig, siginfo_t *info, void *context);
  // Whether a reconfiguration was asked for and not yet performed.
  static bool reconfig_occurred();
  static void reconfig_occurred(bool value);
  // Performs a requested reconfiguration: clears the request and processes
  // the configuration files of the current gestalt again, in order (-S
  // directives are not repeated). QEL_Reactor::check_reconfiguration calls
  // it from an event loop when a reconfiguration is pending.
  static void reconfigure();

  // Finalises every service of the process-wide repository (not made here
  // while the process is going down): its fini result, 0 when there is
  // none.
  static int fini_svcs();
  // Closes the global gestalt, deletes the process-wide repository and
  // destroys the configurator. 0.
  static int close();

  // The type implementation of a service of that type code (STREAM_T,
  // SVC_OBJ_T with its destroy function, MODULE_T), or null: "unknown case"
  // is logged for any other code, ENOMEM when it cannot be allocated.
  static QEL_Service_Type_Impl *create_service_type_impl(const char *name,
                                                         int type, void *object,
                                                         unsigned flags,
                                                         gobbler gobbler);

  // The adapter through which the reconfiguration signal reaches
  // handle_signal; made by the object manager at start-up.
  static QEL_Sig_Adapter *signal_handler_;
  // The descriptor of the control port (QEL_Service_Manager), made by the
  // object manager at start-up: every global gestalt lists it.
  static QEL_Static_Svc_Descriptor *service_manager_descriptor_;

private:
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> instance_;
  QEL_Threading_Helper<QEL_Thread_Mutex> threadkey_;
  QEL_Thread_Mutex lock_;
  bool opened_ QEL_GUARDED_BY(lock_) = false;

  // Set by -b.
  static bool be_a_daemon_;
  // Own copy of the -p file name; null when none was given.
  static char *pid_file_name_;
  // The reconfiguration signal.
  static int signum_;
  // Written from a signal handler.
  static volatile sig_atomic_t reconfig_occurred_;
};

// Makes a gestalt the calling thread's current one for a scope, holding a
// reference to the one it replaces, which comes back at the end. A gestalt
// that is current already is left as it is: nothing is set, held or
// restored.
class QEL_Service_Config_Guard {
public:
  explicit QEL_Service_Config_Guard(QEL_Service_Gestalt *gestalt);
  ~QEL_Service_Config_Guard();

  QEL_Service_Config_Guard(const QEL_Service_Config_Guard &) = delete;
  QEL_Service_Config_Guard &
  operator=(const QEL_Service_Config_Guard &) = delete;

private:
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> saved_;
  bool replaced_ = false;
};

#endif
