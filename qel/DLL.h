#ifndef QEL_DLL_H
#define QEL_DLL_H

// The handle through which users load a shared library by name, look its
// symbols up and give their reference back. Handles of the same name share
// one record of the process's library manager.

#include <dlfcn.h>

class QEL_DLL_Handle;

class QEL_DLL {
public:
  // Empty. With `close_handle_on_destruction` the reference opened later is
  // given back by close() and by the destructor; without it, never.
  explicit QEL_DLL(bool close_handle_on_destruction = true);
  // Opens at once (see open); a failure shows in error().
  explicit QEL_DLL(const char *dll_name, int open_mode = RTLD_LAZY,
                   bool close_handle_on_destruction = true);
  // Opens its own reference to the same library (nothing for an empty
  // source).
  QEL_DLL(const QEL_DLL &other);
  // Takes its own reference to the other's library and gives back the one
  // held before.
  QEL_DLL &operator=(const QEL_DLL &other);
  ~QEL_DLL();

  // Loads the library of that name (decorated as QEL_DLL_Handle tries
  // names) or takes one more reference to it. Opening the name already
  // held does nothing; another name gives the held reference back first.
  // 0, or -1 with error() set.
  int open(const char *dll_name, int open_mode = RTLD_LAZY,
           bool close_handle_on_destruction = true);
  // Gives the reference back (when this handle is to) and forgets the
  // library. 0, or -1 when the manager failed to close it.
  int close();

  // The symbol's address; null (and error() set) when it is missing or
  // nothing is open.
  void *symbol(const char *symbol_name, int ignore_errors = 0);

  // The text of the last failure of this handle, naming every file tried
  // when an open failed; null after a success.
  const char *error() const;

  // The loader's handle, null when closed; see QEL_DLL_Handle::get_handle.
  void *get_handle(bool become_owner = false) const;
  // Registers a library the caller has already loaded, under a name made
  // unique to this object; the record takes over the caller's reference.
  // 0, or -1 (EINVAL for a null handle).
  int set_handle(void *handle, bool close_handle_on_destruction = true);

  // The name opened, null when closed.
  const char *dll_name() const { return dll_name_; }

private:
  int open_i(const char *dll_name, int open_mode,
             bool close_handle_on_destruction, void *handle);
  // Records the calling thread's last loading error as this handle's.
  void set_error();
  void swap(QEL_DLL &other);

  int open_mode_;
  char *dll_name_;
  bool close_handle_on_destruction_;
  QEL_DLL_Handle *dll_handle_;
  bool error_;
  // Owned copy of the failure's text.
  char *error_text_;
};

#endif
