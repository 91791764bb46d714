/*
 * Turns a library name into a counted reference held by the process's manager, and gives it back
 * under the same name. open and set_handle meet in open_i, which fetches the shared record; symbol
 * and get_handle then ask that record directly. Errors are kept as a flag and an owned text,
 * copied from the calling thread's last loading error before another load or lookup replaces it.
 * The object has no lock of its own, so threads sharing one must serialise their calls.
 */
#include "qel/DLL.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "qel/DLL_Manager.h"
#include "qel/Log_Macros.h"
#include "qel/OS_Errno.h"
#include "qel/OS_NS_Thread.h"
#include "qel/QEL.h"

namespace {

// Room for the name set_handle makes (an address and a process id).
constexpr size_t UNIQUE_NAME_LENGTH = 100;

} // namespace

QEL_DLL::QEL_DLL(bool close_handle_on_destruction)
    : open_mode_(0), dll_name_(nullptr),
      close_handle_on_destruction_(close_handle_on_destruction),
      dll_handle_(nullptr), error_(false), error_text_(nullptr) {}

QEL_DLL::QEL_DLL(const char *dll_name, int open_mode,
                 bool close_handle_on_destruction)
    : QEL_DLL(close_handle_on_destruction) {
  if (open(dll_name, open_mode, close_handle_on_destruction) != 0 &&
      QEL::debug())
    QELIB_LOG(LM_ERROR, "QEL_DLL::open: error calling open: %s\n",
              error() != nullptr ? error() : "no error");
}

QEL_DLL::QEL_DLL(const QEL_DLL &other) : QEL_DLL(false) {
  // A name survives a failed open, so copying such a source tries the load again.
  if (other.dll_name_ != nullptr &&
      open(other.dll_name_, other.open_mode_,
           other.close_handle_on_destruction_) != 0 &&
      QEL::debug())
    QELIB_LOG(LM_ERROR, "QEL_DLL::copy_ctor: error: %s\n",
              error() != nullptr ? error() : "no error");
}

QEL_DLL &QEL_DLL::operator=(const QEL_DLL &other) {
  // The copy takes its reference before the old one goes: assigning an owning object to itself
  // raises the count from 1 to 2 and back to 1, so the library stays loaded. The old state leaves
  // with the copy's destructor.
  QEL_DLL copy(other);
  swap(copy);
  return *this;
}

QEL_DLL::~QEL_DLL() {
  close();
  delete[] error_text_;
}

void QEL_DLL::swap(QEL_DLL &other) {
  std::swap(open_mode_, other.open_mode_);
  std::swap(dll_name_, other.dll_name_);
  std::swap(close_handle_on_destruction_, other.close_handle_on_destruction_);
  std::swap(dll_handle_, other.dll_handle_);
  std::swap(error_, other.error_);
  std::swap(error_text_, other.error_text_);
}

int QEL_DLL::open(const char *dll_name, int open_mode,
                  bool close_handle_on_destruction) {
  return open_i(dll_name, open_mode, close_handle_on_destruction, nullptr);
}

int QEL_DLL::open_i(const char *dll_name, int open_mode,
                    bool close_handle_on_destruction, void *handle) {
  error_ = false;
  if (dll_name == nullptr) {
    if (QEL::debug())
      QELIB_LOG(LM_ERROR, "QEL_DLL::open_i: dll_name is %s\n",
                dll_name_ != nullptr ? dll_name_ : "(null)");
    errno = EINVAL;
    error_ = true;
    return -1;
  }

  if (dll_handle_ != nullptr) {
    if (dll_name_ != nullptr && std::strcmp(dll_name_, dll_name) == 0)
      return 0;
    close();
  }

  // Copied before the old name is freed, because dll_name may be this object's own dll_name_, left
  // by a failed open.
  char *name = QEL::strnew(dll_name);
  if (name == nullptr) {
    error_ = true;
    return -1;
  }
  delete[] dll_name_;
  dll_name_ = name;
  open_mode_ = open_mode;
  close_handle_on_destruction_ = close_handle_on_destruction;

  QEL_DLL_Manager *manager = QEL_DLL_Manager::instance();
  dll_handle_ = manager != nullptr
                    ? manager->open_dll(dll_name_, open_mode, handle)
                    : nullptr;
  if (dll_handle_ == nullptr) {
    set_error();
    return -1;
  }
  return 0;
}

int QEL_DLL::close() {
  int result = 0;
  // An object that does not own its reference just forgets the record, and the manager's count
  // stays up.
  if (dll_handle_ != nullptr && close_handle_on_destruction_ &&
      dll_name_ != nullptr) {
    QEL_DLL_Manager *manager = QEL_DLL_Manager::instance();
    result = manager != nullptr ? manager->close_dll(dll_name_) : -1;
    if (result != 0)
      set_error();
  }
  dll_handle_ = nullptr;
  delete[] dll_name_;
  dll_name_ = nullptr;
  close_handle_on_destruction_ = false;
  return result;
}

void *QEL_DLL::symbol(const char *symbol_name, int ignore_errors) {
  error_ = false;
  void *address = dll_handle_ != nullptr
                      ? dll_handle_->symbol(symbol_name, ignore_errors != 0)
                      : nullptr;
  if (address == nullptr)
    set_error();
  return address;
}

const char *QEL_DLL::error() const {
  return error_ ? (error_text_ != nullptr ? error_text_ : "no error") : nullptr;
}

void *QEL_DLL::get_handle(bool become_owner) const {
  return dll_handle_ != nullptr ? dll_handle_->get_handle(become_owner)
                                : nullptr;
}

int QEL_DLL::set_handle(void *handle, bool close_handle_on_destruction) {
  if (handle == nullptr) {
    errno = EINVAL;
    error_ = true;
    return -1;
  }
  char name[UNIQUE_NAME_LENGTH + 1];
  // A name made for this object gives the adopted handle its own record, which close later finds
  // by that name.
  QEL_OS::unique_name(this, name, sizeof name);
  return open_i(name, RTLD_LAZY, close_handle_on_destruction, handle);
}

void QEL_DLL::set_error() {
  // Copying the text may change errno, which the caller is still to see as the failure left it.
  QEL_Errno_Guard keep_errno;
  error_ = true;
  const char *text = QEL_DLL_Handle::last_error();
  char *copy = QEL::strnew(*text != '\0' ? text : "no error reported");
  delete[] error_text_;
  error_text_ = copy;
}
