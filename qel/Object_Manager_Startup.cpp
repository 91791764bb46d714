// The framework's objects that exist before main() runs. Their order
// matters and C++ fixes it only within one translation unit, so they are
// all defined here, in the order of start-up; static destruction runs them
// down in reverse.

#include "qel/Addr.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Object_Manager.h"
#include "qel/Ping_Socket.h"
#include "qel/UUID.h"

// Every field zero; constant-initialised.
const QEL_Utils::UUID QEL_Utils::UUID::NIL_UUID;

// The wildcard address {-1, -1}; constant-initialised.
const QEL_Addr QEL_Addr::sap_any(-1, -1);

// Creates the object manager (which creates the operating-system manager)
// while the library loads, and finalises it at exit, but only on the
// thread that loaded the library.
class QEL_Object_Manager_Manager {
public:
  QEL_Object_Manager_Manager() : loading_thread_(QEL_OS::thr_self()) {
    QEL_Object_Manager::instance();
  }
  ~QEL_Object_Manager_Manager() {
    if (!QEL_OS::thr_equal(QEL_OS::thr_self(), loading_thread_))
      return;
    delete QEL_Object_Manager::instance_;
    QEL_Object_Manager::instance_ = nullptr;
  }

private:
  QEL_thread_t loading_thread_;
};

// Finalises the operating-system manager at exit, which first finalises
// the object manager; again only on the loading thread.
class QEL_OS_Object_Manager_Manager {
public:
  QEL_OS_Object_Manager_Manager() : loading_thread_(QEL_OS::thr_self()) {
    QEL_OS_Object_Manager::instance();
  }
  ~QEL_OS_Object_Manager_Manager() {
    if (!QEL_OS::thr_equal(QEL_OS::thr_self(), loading_thread_))
      return;
    delete QEL_OS_Object_Manager::instance_;
    QEL_OS_Object_Manager::instance_ = nullptr;
  }

private:
  QEL_thread_t loading_thread_;
};

namespace {

QEL_Object_Manager_Manager object_manager_manager;
QEL_OS_Object_Manager_Manager os_object_manager_manager;

} // namespace

// The reply time-out callers of the ping socket may pass.
const QEL_Time_Value QEL_Ping_Socket::time_default_(0, 500000);
