#include "qel/OS_NS_stdlib.h"

#include <cstdlib>

QEL_EXIT_HOOK QEL_OS::exit_hook_ = nullptr;

void QEL_OS::exit(int status) {
  std::exit(status);
}
