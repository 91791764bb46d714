#ifndef QEL_IPC_SAP_H
#define QEL_IPC_SAP_H

#include <atomic>
#include <sys/types.h>

// The one-handle base of every socket, pipe and FIFO wrapper. A plain value:
// copies share the handle, and nothing here ever closes it.
class QEL_IPC_SAP {
public:
  // Property codes of enable() and disable(): signal-driven I/O (also
  // SIGIO), urgent-data signal ownership (also SIGURG), close-on-exec, and
  // non-blocking mode (O_NONBLOCK).
  enum { SIGNAL_DRIVEN_IO = -1, URGENT_DATA_OWNER = -2, CLOSE_ON_EXEC = -3 };

  // 0, or -1 when a system call failed; an unknown code gives -1 with
  // errno untouched.
  int enable(int value) const;
  int disable(int value) const;

  int get_handle() const { return handle_; }
  void set_handle(int handle) { handle_ = handle; }

protected:
  QEL_IPC_SAP() = default;

private:
  int handle_ = -1;
  // 0 until a property needs it, then the id of the process that last
  // asked (a forked child stores its own).
  static std::atomic<pid_t> pid_;
};

#endif
