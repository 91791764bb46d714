#ifndef QEL_SERVICE_CONFIG_H
#define QEL_SERVICE_CONFIG_H

// The process-wide face of the service configurator: the global
// configuration context, each thread's current one, the reconfiguration
// signal and the process's shut-down of its services.

#include <csignal>
#include <cstddef>

#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/Service_Gestalt.h"
#include "qel/Thread_Mutex.h"
#include "qel/Threading_Helper_T.h"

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
  virtual ~QEL_Service_Config();

  QEL_Service_Config(const QEL_Service_Config &) = delete;
  QEL_Service_Config &operator=(const QEL_Service_Config &) = delete;

  // The process's configurator, made on first use; null with ENOMEM.
  static QEL_Service_Config *singleton();

  // The calling thread's current gestalt; a thread without one gets the
  // global gestalt, which stays its current one from then on.
  static QEL_Service_Gestalt *current();
  // Makes `gestalt` the calling thread's current one and returns it.
  static QEL_Service_Gestalt *current(QEL_Service_Gestalt *gestalt);

  // Lists a static service in the current gestalt (how libraries and the
  // framework register their services while they load).
  static int insert(QEL_Static_Svc_Descriptor *stsd);

  // Asks for a reconfiguration; safe in a signal handler.
  static void handle_signal(int sig, siginfo_t *info, void *context);
  // Whether a reconfiguration was asked for and not yet performed.
  static bool reconfig_occurred();
  static void reconfig_occurred(bool value);
  // Performs a requested reconfiguration: clears the request; there are no
  // configured directives to process again yet.
  static void reconfigure();

  // Finalises every service of the process-wide repository; 0 when there is
  // none.
  static int fini_svcs();
  // Closes the global gestalt and destroys the configurator.
  static int close();

  // The adapter through which the reconfiguration signal reaches
  // handle_signal; made by the object manager at start-up.
  static QEL_Sig_Adapter *signal_handler_;

private:
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> instance_;
  QEL_Threading_Helper<QEL_Thread_Mutex> threadkey_;

  // The reconfiguration signal.
  static int signum_;
  // Written from a signal handler.
  static volatile sig_atomic_t reconfig_occurred_;
};

#endif
