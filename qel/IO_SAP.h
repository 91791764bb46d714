#ifndef QEL_IO_SAP_H
#define QEL_IO_SAP_H

#include <atomic>
#include <sys/types.h>

// The one-handle base of the file and device wrappers: the twin of
// QEL_IPC_SAP without close-on-exec, which files get when they are opened.
class QEL_IO_SAP {
public:
  // Property codes: signal-driven I/O (also SIGIO), urgent-data signal
  // ownership (also SIGURG) and non-blocking mode (O_NONBLOCK).
  enum { SIGNAL_DRIVEN_IO = -1, URGENT_DATA_OWNER = -2 };

  // 0, or -1 when a system call failed; an unknown code gives -1 with
  // errno untouched.
  int enable(int value) const;
  int disable(int value) const;

  int get_handle() const { return handle_; }
  void set_handle(int handle) { handle_ = handle; }

protected:
  QEL_IO_SAP() = default;

private:
  int handle_ = -1;
  // 0 until a property needs it, then the id of the process that last
  // asked (a forked child stores its own).
  static std::atomic<pid_t> pid_;
};

#endif
