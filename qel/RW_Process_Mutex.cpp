/*
 * Opens the record lock under the caller's name or a generated one.
 */
#include "qel/RW_Process_Mutex.h"

#include "qel/OS_NS_Thread.h"

// name_ is declared before lock_, so the buffer is ready when name_for fills it.
QEL_RW_Process_Mutex::QEL_RW_Process_Mutex(const char *name, int flags,
                                           mode_t mode)
    : lock_(name_for(name), flags, mode, true) {}

const char *QEL_RW_Process_Mutex::name_for(const char *name) {
  if (name != nullptr)
    return name;
  QEL_OS::unique_name(this, name_, sizeof name_);
  return name_;
}
