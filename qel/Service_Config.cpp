#include "qel/Service_Config.h"

#include <cerrno>
#include <new>

#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Singleton.h"

typedef QEL_Unmanaged_Singleton<QEL_Service_Config, QEL_Recursive_Thread_Mutex>
    QEL_SERVICE_CONFIG_SINGLETON;

QEL_Sig_Adapter *QEL_Service_Config::signal_handler_ = nullptr;
int QEL_Service_Config::signum_ = SIGHUP;
volatile sig_atomic_t QEL_Service_Config::reconfig_occurred_ = 0;

QEL_Service_Config::QEL_Service_Config(bool ignore_static_svcs, size_t size,
                                       int signum) {
  QEL_Service_Gestalt *gestalt =
      new (std::nothrow) QEL_Service_Gestalt(size, false, ignore_static_svcs);
  if (gestalt == nullptr) {
    errno = ENOMEM;
    return;
  }
  instance_.reset(gestalt);
  threadkey_.set(gestalt);
  signum_ = signum;
}

QEL_Service_Config::~QEL_Service_Config() = default;

QEL_Service_Config *QEL_Service_Config::singleton() {
  return QEL_SERVICE_CONFIG_SINGLETON::instance();
}

QEL_Service_Gestalt *QEL_Service_Config::current() {
  QEL_Service_Config *config = singleton();
  if (config == nullptr)
    return nullptr;
  void *gestalt = config->threadkey_.get();
  if (gestalt != nullptr)
    return static_cast<QEL_Service_Gestalt *>(gestalt);
  return current(config->instance_.get());
}

QEL_Service_Gestalt *QEL_Service_Config::current(QEL_Service_Gestalt *gestalt) {
  QEL_Service_Config *config = singleton();
  if (config == nullptr)
    return nullptr;
  config->threadkey_.set(gestalt);
  return gestalt;
}

int QEL_Service_Config::insert(QEL_Static_Svc_Descriptor *stsd) {
  QEL_Service_Gestalt *gestalt = current();
  return gestalt == nullptr ? -1 : gestalt->insert(stsd);
}

void QEL_Service_Config::handle_signal(int, siginfo_t *, void *) {
  reconfig_occurred_ = 1;
}

bool QEL_Service_Config::reconfig_occurred() {
  return reconfig_occurred_ != 0;
}

void QEL_Service_Config::reconfig_occurred(bool value) {
  reconfig_occurred_ = value ? 1 : 0;
}

void QEL_Service_Config::reconfigure() {
  reconfig_occurred_ = 0;
}

int QEL_Service_Config::fini_svcs() {
  // Services live in the process-wide repository, which is made only by
  // configuration processing; without one there is nothing to finalise.
  return 0;
}

int QEL_Service_Config::close() {
  QEL_Service_Config *config = singleton();
  if (config != nullptr && config->instance_.get() != nullptr)
    config->instance_->close();
  QEL_SERVICE_CONFIG_SINGLETON::close();
  return 0;
}
