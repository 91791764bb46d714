/*
 * Keeps one service's name, implementation and library reference together and winds them down in a
 * fixed order. suspend() and resume() set the active flag first and then forward to the
 * implementation. fini() finalises the implementation before it closes the library, since the code
 * that runs there may live in that library. The fini_called_ flag lets this happen once, so after
 * an explicit fini() the destructor's own call finds nothing left to do.
 */
#include "qel/Service_Type.h"

#include <cstdio>

#include "qel/Log_Macros.h"
#include "qel/QEL.h"
#include "qel/Service_Type_Impl.h"

QEL_Service_Type::QEL_Service_Type(const char *name,
                                   QEL_Service_Type_Impl *type,
                                   const QEL_DLL &dll, bool active)
    : name_(QEL::strnew(name)), type_(type), dll_(dll), active_(active),
      fini_called_(false) {}

QEL_Service_Type::QEL_Service_Type(const char *name,
                                   QEL_Service_Type_Impl *type, void *handle,
                                   bool active)
    : name_(QEL::strnew(name)), type_(type), dll_(true), active_(active),
      fini_called_(false) {
  dll_.set_handle(handle, true);
}

QEL_Service_Type::~QEL_Service_Type() {
  // Runs before the name is freed, because fini() may still log it.
  fini();
  delete[] name_;
}

const char *QEL_Service_Type::name() const {
  return name_ != nullptr ? name_ : "";
}

void QEL_Service_Type::name(const char *name) {
  // Copied before the old text is freed, so a caller may pass the record's own name().
  char *copy = QEL::strnew(name);
  delete[] name_;
  name_ = copy;
}

int QEL_Service_Type::suspend() {
  active_ = false;
  return type_ != nullptr ? type_->suspend() : -1;
}

int QEL_Service_Type::resume() {
  active_ = true;
  return type_ != nullptr ? type_->resume() : -1;
}

int QEL_Service_Type::fini() {
  if (QEL::debug())
    QELIB_LOG(LM_DEBUG, "QEL (%P|%t) ST::fini - destroying name=%s, dll=%s\n",
              name(), dll_.dll_name() != nullptr ? dll_.dll_name() : "<null>");
  if (fini_called_)
    return 0;
  // Set before the implementation runs, so a nested call to fini() returns 0 at once.
  fini_called_ = true;
  if (type_ == nullptr)
    return 1;

  // The implementation may delete itself (and the object) here; the
  // library its code came from goes only afterwards.
  const int result = type_->fini();
  type_ = nullptr;
  // The bitwise or, unlike ||, closes the library whatever the first result was: -1 | 0 gives -1.
  return result | dll_.close();
}

void QEL_Service_Type::dump() const {
  std::fprintf(
      stderr, "// [ST] dump, this=%p, name=%s, type=%p, so=%p, active=%d\n",
      static_cast<const void *>(this), name(), static_cast<const void *>(type_),
      type_ != nullptr ? type_->object() : nullptr, static_cast<int>(active_));
}
