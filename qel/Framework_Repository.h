#ifndef QEL_FRAMEWORK_REPOSITORY_H
#define QEL_FRAMEWORK_REPOSITORY_H

// Owns the component records of the framework's lazily made singletons and
// deletes them, closing the singletons, in reverse order of registration at
// process exit, or those of one library when it is unloaded.

#include <atomic>

#include "qel/Thread_Mutex.h"

class QEL_Framework_Component;

class QEL_Framework_Repository {
public:
  static constexpr int DEFAULT_SIZE = 1024;

  // Room for `size` components; the array never grows.
  explicit QEL_Framework_Repository(int size = DEFAULT_SIZE);
  // Closes the repository.
  ~QEL_Framework_Repository();

  QEL_Framework_Repository(const QEL_Framework_Repository &) = delete;
  QEL_Framework_Repository &
  operator=(const QEL_Framework_Repository &) = delete;

  // The process's repository, made on first use while the object manager is
  // starting up or not yet shutting down; `size` counts only then. Null
  // with ENOMEM when it cannot be allocated; the current pointer (possibly
  // null) when the static-object lock fails or the process is going down.
  static QEL_Framework_Repository *instance(int size = DEFAULT_SIZE);
  // Closes and deletes the process's repository; nothing when the
  // static-object lock cannot be taken.
  static void close_singleton();

  // Allocates the array: 0, or -1 with ENOMEM (EINVAL for a negative size
  // or a repository that is open).
  int open(int size = DEFAULT_SIZE);
  // Deletes every component, newest first, frees the array and then, with
  // the lock given back, deletes the process's library manager. 0, or -1
  // when the lock cannot be taken.
  int close();

  // Takes ownership of `component` after the registered ones: 0. -1 when a
  // registered component stands for the same object (logged), when the
  // repository is full or closed (the caller keeps `component`).
  int register_component(QEL_Framework_Component *component);
  // Deletes the first component of that name: 0, or -1 when there is none.
  int remove_component(const char *name);
  // Deletes every component of that library: 0, or -1 when there was none.
  // Takes no lock once a repository has begun closing: the library manager
  // that the close deletes calls back here.
  int remove_dll_components(const char *dll_name);

  // Entries in use, empty ones left by removals included.
  int current_size() const { return current_size_; }
  int total_size() const { return total_size_; }

private:
  int remove_dll_components_i(const char *dll_name);
  // Closes the first run of empty entries by moving the later entries down.
  void compact();
  bool is_registered(const void *object) const;

  QEL_Framework_Component **component_vector_;
  int current_size_;
  int total_size_;
  QEL_Thread_Mutex lock_;

  static std::atomic<QEL_Framework_Repository *> repository_;
  // Set by the first close and never cleared.
  static std::atomic<int> shutting_down_;
};

#endif
