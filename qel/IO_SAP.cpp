/*
 * Forwards property switches to qel_handle_property(), with one process id shared by all objects.
 */
#include "qel/IO_SAP.h"

#include "qel/Handle_Property.h"

std::atomic<pid_t> QEL_IO_SAP::pid_{0};

int QEL_IO_SAP::enable(int value) const {
  return qel_handle_property(handle_, value, true, false, pid_);
}

int QEL_IO_SAP::disable(int value) const {
  return qel_handle_property(handle_, value, false, false, pid_);
}
