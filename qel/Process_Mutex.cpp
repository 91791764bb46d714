/*
 * Chooses the name that lock_ is opened under: the caller's own, or text written into name_.
 */
#include "qel/Process_Mutex.h"

#include <sys/ipc.h>

#include "qel/OS_NS_Thread.h"
#include "qel/OS_NS_string.h"

QEL_Process_Mutex::QEL_Process_Mutex(const char *name, void *, mode_t mode)
    : lock_(name_for(name), IPC_CREAT, 1, 1, mode) {}

QEL_Process_Mutex::QEL_Process_Mutex(const wchar_t *name, void *, mode_t mode)
    : lock_(name_for(name), IPC_CREAT, 1, 1, mode) {}

// Runs while lock_ is being constructed, so name_ must stay declared before lock_; otherwise its
// own initializer would wipe the result.
const char *QEL_Process_Mutex::name_for(const char *name) {
  if (name != nullptr)
    return name;
  QEL_OS::unique_name(this, name_, sizeof name_);
  return name_;
}

const char *QEL_Process_Mutex::name_for(const wchar_t *name) {
  if (name == nullptr)
    return name_for(static_cast<const char *>(nullptr));
  QEL_OS::narrow_copy(name_, sizeof name_, name);
  return name_;
}
