#include "qel/Process_Mutex.h"

#include <sys/ipc.h>

#include "qel/OS_NS_Thread.h"

QEL_Process_Mutex::QEL_Process_Mutex(const char *name, void *, mode_t mode)
    : lock_(name_for(name), IPC_CREAT, 1, 1, mode) {}

QEL_Process_Mutex::QEL_Process_Mutex(const wchar_t *name, void *, mode_t mode)
    : lock_(name_for(name), IPC_CREAT, 1, 1, mode) {}

const char *QEL_Process_Mutex::name_for(const char *name) {
  if (name != nullptr)
    return name;
  QEL_OS::unique_name(this, name_, sizeof name_);
  return name_;
}

const char *QEL_Process_Mutex::name_for(const wchar_t *name) {
  if (name == nullptr)
    return name_for(static_cast<const char *>(nullptr));
  size_t i = 0;
  for (; name[i] != L'\0' && i + 1 < sizeof name_; ++i)
    name_[i] = static_cast<char>(name[i] & 0xFF);
  name_[i] = '\0';
  return name_;
}
