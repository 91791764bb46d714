#ifndef QEL_OS_NS_UNISTD_H
#define QEL_OS_NS_UNISTD_H

namespace QEL_OS {

// Configured processors; -1 with errno when the system cannot tell.
long num_processors();
// Processors online now; -1 with errno when the system cannot tell.
long num_processors_online();

} // namespace QEL_OS

#endif
