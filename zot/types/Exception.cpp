/*
 * Keeps an exception's two strings as its own string_dup copies, released through string_free, and
 * logs or streams the exception.
 */
#include "zot/types/Exception.h"

#include <ostream>

#include "zot/types/CORBA_String.h"
#include "zot/types/Debug.h"

namespace {

// A null string stays null (and errno untouched: exceptions are copied on
// every throw).
char *copy(const char *s) {
  return s != nullptr ? CORBA::string_dup(s) : nullptr;
}

} // namespace

namespace CORBA {

Exception::Exception(const char *repository_id, const char *local_name)
    : id_(copy(repository_id)), name_(copy(local_name)) {}

Exception::Exception(const Exception &src)
    : id_(copy(src.id_)), name_(copy(src.name_)) {}

Exception &Exception::operator=(const Exception &src) {
  if (this == &src)
    return *this;
  // Each new copy is made before the old string goes.
  char *const id = copy(src.id_);
  // The old id goes even when the copy failed, which leaves id_ null.
  CORBA::string_free(id_);
  id_ = id;
  char *const name = copy(src.name_);
  CORBA::string_free(name_);
  name_ = name;
  return *this;
}

Exception::~Exception() {
  CORBA::string_free(name_);
  CORBA::string_free(id_);
}

const char *Exception::_rep_id() const {
  return id_;
}

const char *Exception::_name() const {
  return name_;
}

void Exception::_zot_print_exception(const char *info, FILE *) const {
  // The temporary from _info() lives until the log call's full expression ends, so its c_str()
  // stays valid there.
  ZOTLIB_LOG(LM_ERROR, "(%P|%t) EXCEPTION, %C\n%C\n", info, _info().c_str());
}

void Exception::_zot_any_destructor(void *x) {
  // The virtual destructor frees the concrete object; `x` must have been an Exception pointer,
  // since void * loses base-class adjustments.
  delete static_cast<Exception *>(x);
}

std::ostream &operator<<(std::ostream &os, const Exception &e) {
  const char *const name = e._name();
  const char *const id = e._rep_id();
  // Inserting a null char pointer is undefined, so each string is tested before it is written.
  if (name == nullptr) {
    os.setstate(std::ios::badbit);
    return os;
  }
  os << name << " (";
  if (id == nullptr) {
    os.setstate(std::ios::badbit);
    return os;
  }
  return os << id << ")";
}

std::ostream &operator<<(std::ostream &os, const Exception *e) {
  return os << *e;
}

} // namespace CORBA
