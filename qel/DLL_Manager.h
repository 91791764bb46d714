#ifndef QEL_DLL_MANAGER_H
#define QEL_DLL_MANAGER_H

// The process-wide registry of loaded shared libraries.

class QEL_DLL_Manager {
public:
  static constexpr int DEFAULT_SIZE = 1024;

  // Unload policy bits: ask the library itself whether it may be unloaded,
  // and keep libraries loaded when their count reaches zero.
  static constexpr unsigned long UNLOAD_ASK_LIBRARY = 1;
  static constexpr unsigned long UNLOAD_LAZY = 2;

  // Room for `size` libraries.
  explicit QEL_DLL_Manager(int size = DEFAULT_SIZE);
  ~QEL_DLL_Manager();

  QEL_DLL_Manager(const QEL_DLL_Manager &) = delete;
  QEL_DLL_Manager &operator=(const QEL_DLL_Manager &) = delete;

  // The process's manager, made on first use under the static-object lock;
  // null with ENOMEM when it cannot be allocated (null also when the lock
  // cannot be taken).
  static QEL_DLL_Manager *instance(int size = DEFAULT_SIZE);
  // Deletes the process's manager under the same lock; nothing when the
  // lock cannot be taken.
  static void close_singleton();

private:
  [[maybe_unused]] int total_size_;

  static QEL_DLL_Manager *instance_;
};

#endif
