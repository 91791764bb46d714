/*
 * Switches handle properties as QEL_IO_SAP does, but with close-on-exec included and a separate
 * shared process id.
 */
#include "qel/IPC_SAP.h"

#include "qel/Handle_Property.h"

std::atomic<pid_t> QEL_IPC_SAP::pid_{0};

int QEL_IPC_SAP::enable(int value) const {
  return qel_handle_property(handle_, value, true, true, pid_);
}

int QEL_IPC_SAP::disable(int value) const {
  return qel_handle_property(handle_, value, false, true, pid_);
}
