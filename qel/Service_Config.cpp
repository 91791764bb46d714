#include "qel/Service_Config.h"

#include <cerrno>
#include <new>

#include "qel/Log_Macros.h"
#include "qel/Log_Msg.h"
#include "qel/QEL.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Service_Repository.h"
#include "qel/Service_Type_Impl.h"
#include "qel/Singleton.h"
#include "qel/Svc_Conf_Tokens.h"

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

QEL_Service_Gestalt *QEL_Service_Config::global() {
  QEL_Service_Config *config = singleton();
  return config != nullptr ? config->instance_.get() : nullptr;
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
  if (config != nullptr && config->instance_.get() != nullptr)
    config->instance_->close();
  QEL_Service_Repository::close_singleton();
  QEL_SERVICE_CONFIG_SINGLETON::close();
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
    QELIB_LOG(LM_ERROR, "unknown case\n");
    return nullptr;
  }
  if (impl == nullptr)
    errno = ENOMEM;
  return impl;
}

// ------------------------------------------------------------------ guard

QEL_Service_Config_Guard::QEL_Service_Config_Guard(QEL_Service_Gestalt *gestalt)
    : saved_(QEL_Service_Config::current()) {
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
  QEL_Service_Config::current(saved_.get());
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "QEL (%P|%t) SCG:<dtor=%@> - new repo=%@\n", this,
              saved_.get() != nullptr ? saved_->current_service_repository()
                                      : nullptr);
}
