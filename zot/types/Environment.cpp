#include "zot/types/Environment.h"

#include <utility>

#include "zot/types/Debug.h"
#include "zot/types/Exception.h"
#include "zot/types/SystemException.h"

namespace {

// Replaces the calling thread's default environment and returns the one
// it had (null when the thread's record cannot be made).
CORBA::Environment *install(CORBA::Environment *env) {
  CORBA::Environment **const slot = ZOT::thread_default_environment();
  if (slot == nullptr)
    return nullptr;
  CORBA::Environment *const old = *slot;
  *slot = env;
  return old;
}

} // namespace

namespace CORBA {

Environment::Environment(ZOT_ORB_Core *) : previous_(install(this)) {}

Environment::Environment(const Environment &src)
    : exception_(src.exception_ != nullptr ? src.exception_->_zot_duplicate()
                                           : nullptr) {}

Environment &Environment::operator=(const Environment &src) {
  if (this == &src)
    return *this;
  // The temporary leaves with this environment's old exception and old
  // previous link, and its destructor frees the one and reinstalls the
  // other.
  Environment old(src);
  std::swap(exception_, old.exception_);
  old.previous_ = previous_;
  previous_ = src.previous_;
  return *this;
}

Environment::~Environment() {
  clear();
  if (previous_ != nullptr)
    install(previous_);
}

void Environment::clear() {
  delete exception_;
  exception_ = nullptr;
}

void Environment::exception(Exception *ex) {
  // Handing back the held exception must not free it before it is raised.
  if (ex != exception_) {
    clear();
    exception_ = ex;
  }
  if (exception_ != nullptr)
    exception_->_raise();
}

int Environment::exception_type() const {
  if (exception_ == nullptr)
    return NO_EXCEPTION;
  // By class, not by repository id: the CORBA module also declares user
  // exceptions (WrongTransaction, PolicyError, InvalidPolicies).
  return dynamic_cast<const SystemException *>(exception_) != nullptr
             ? SYSTEM_EXCEPTION
             : USER_EXCEPTION;
}

const char *Environment::exception_id() const {
  return exception_ != nullptr ? exception_->_rep_id() : nullptr;
}

void Environment::print_exception(const char *info, FILE *f) const {
  if (exception_ == nullptr) {
    ZOTLIB_LOG(LM_ERROR, "ZOT: (%P|%t) no exception, %C\n", info);
    return;
  }
  ZOTLIB_LOG(LM_ERROR, "ZOT: (%P|%t) EXCEPTION, %C\n", info);
  const SystemException *const sysex =
      dynamic_cast<const SystemException *>(exception_);
  if (sysex != nullptr)
    sysex->_zot_print_system_exception(f);
  else
    ZOTLIB_LOG(LM_ERROR, "ZOT: (%P|%t) user exception, ID '%C'\n",
               exception_->_rep_id());
}

Environment &Environment::default_environment() {
  Environment &env = ZOT_default_environment();
  env.clear();
  return env;
}

} // namespace CORBA

CORBA::Environment &ZOT_default_environment() {
  CORBA::Environment **const slot = ZOT::thread_default_environment();
  // A thread whose record cannot be made still gets an environment: one
  // of its own for the thread's life.
  if (slot == nullptr) {
    static thread_local CORBA::Environment fallback;
    return fallback;
  }
  return **slot;
}
