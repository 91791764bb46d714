#include "qel/DLL_Manager.h"

#include <cerrno>
#include <new>

#include "qel/Guard_T.h"
#include "qel/Object_Manager.h"
#include "qel/Recursive_Thread_Mutex.h"

QEL_DLL_Manager *QEL_DLL_Manager::instance_ = nullptr;

QEL_DLL_Manager::QEL_DLL_Manager(int size) : total_size_(size) {}

QEL_DLL_Manager::~QEL_DLL_Manager() = default;

QEL_DLL_Manager *QEL_DLL_Manager::instance(int size) {
  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return nullptr;

  if (instance_ == nullptr) {
    instance_ = new (std::nothrow) QEL_DLL_Manager(size);
    if (instance_ == nullptr)
      errno = ENOMEM;
  }
  return instance_;
}

void QEL_DLL_Manager::close_singleton() {
  QEL_Static_Object_Guard guard;
  if (!guard.locked())
    return;
  delete instance_;
  instance_ = nullptr;
}
