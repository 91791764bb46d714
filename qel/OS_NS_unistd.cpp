#include "qel/OS_NS_unistd.h"

#include <unistd.h>

long QEL_OS::num_processors() {
  return ::sysconf(_SC_NPROCESSORS_CONF);
}

long QEL_OS::num_processors_online() {
  return ::sysconf(_SC_NPROCESSORS_ONLN);
}
