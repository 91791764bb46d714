#ifndef ZOT_ENVIRONMENT_H
#define ZOT_ENVIRONMENT_H

// The error holder of the environment-passing style: owns at most one
// exception. An environment made for an ORB core installs itself as the
// calling thread's default environment and puts the previous one back when
// it is destroyed, so such environments nest like scopes and must be
// destroyed in reverse order of construction on their thread.

#include <cstdio>

#include "zot/types/CORBA_Fwd.h"

namespace CORBA {

// What exception_type() tells about the held exception.
enum exception_type {
  NO_EXCEPTION = 0,
  USER_EXCEPTION = 1,
  SYSTEM_EXCEPTION = 2
};

class Environment {
public:
  // No exception, no previous environment; not installed.
  Environment() = default;
  // Installs itself as the calling thread's default environment.
  explicit Environment(ZOT_ORB_Core *orb_core);
  // Holds a copy of the other's exception (none when the copy fails); not
  // installed.
  Environment(const Environment &src);
  Environment &operator=(const Environment &src);
  // Frees the exception; an installed environment puts the previous
  // default environment back.
  ~Environment();

  // Deletes the held exception.
  void clear();
  // Takes `ex` over and, when it is not null, throws a copy of it as its
  // concrete type (the environment keeps `ex`). Null only clears.
  void exception(Exception *ex);
  // The held exception, still owned by the environment.
  Exception *exception() const { return exception_; }
  // NO_EXCEPTION, USER_EXCEPTION or SYSTEM_EXCEPTION.
  int exception_type() const;
  const char *exception_id() const;
  // Logs the held exception at error priority. The stream is not used.
  void print_exception(const char *info, FILE *f = stdout) const;

  // The calling thread's default environment, cleared.
  static Environment &default_environment();

private:
  Exception *exception_ = nullptr;
  // The default environment before this one installed itself; null for
  // environments that never did.
  Environment *previous_ = nullptr;
};

} // namespace CORBA

// The calling thread's current default environment.
CORBA::Environment &ZOT_default_environment();

namespace ZOT {

// The calling thread's default-environment slot in the broker's per-thread
// record; null when the record cannot be made. The record belongs to the
// ORB core, above the exceptions, and defines this.
CORBA::Environment **thread_default_environment();

} // namespace ZOT

#endif // ZOT_ENVIRONMENT_H
