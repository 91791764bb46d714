#ifndef QEL_OS_NS_STDLIB_H
#define QEL_OS_NS_STDLIB_H

#include "qel/Cleanup.h"

namespace QEL_OS {

// Finalises the operating-system object manager; set by that manager when it
// starts up (null until then).
extern QEL_EXIT_HOOK exit_hook_;

// Ends the process through the C library, so static destructors (and with
// them the object managers) run.
[[noreturn]] void exit(int status = 0);

} // namespace QEL_OS

#endif
