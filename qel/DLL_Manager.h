#ifndef QEL_DLL_MANAGER_H
#define QEL_DLL_MANAGER_H

// The shared record of one loaded library, and the process-wide registry of
// those records, keyed by the name under which each library was first
// opened. QEL_DLL is the handle users hold; it reaches these.

#include <csignal>

#include "qel/Thread_Annotations.h"
#include "qel/Thread_Mutex.h"

// One library: found by trying decorated forms of its name, counted by
// reference and unloaded, when asked, as the last reference goes.
class QEL_DLL_Handle {
public:
  // The file names tried for one library name, in order.
  struct Names {
    static constexpr int MAX = 3;
    Names() = default;
    ~Names();
    Names(const Names &) = delete;
    Names &operator=(const Names &) = delete;

    char *name[MAX] = {};
    int count = 0;
  };

  QEL_DLL_Handle();
  // Unloads the library (whatever the count) and frees the name.
  ~QEL_DLL_Handle();

  QEL_DLL_Handle(const QEL_DLL_Handle &) = delete;
  QEL_DLL_Handle &operator=(const QEL_DLL_Handle &) = delete;

  // The name under which the library was first opened; null before that.
  // Set by the first open, before the manager publishes the record, and
  // fixed from then on: read without the lock.
  const char *dll_name() const QEL_NO_THREAD_SAFETY_ANALYSIS {
    return dll_name_;
  }

  // One more reference. The first open adopts `handle` when one is given,
  // else loads the first of get_dll_names(dll_name) the loader accepts.
  // 0; -1 when nothing could be loaded (the texts of every attempt are
  // then last_error()), or with EINVAL when the record already stands for
  // another name.
  int open(const char *dll_name, int open_mode, void *handle);
  // One reference less (never below 0). With `unload` 1 and no reference
  // left, the framework components registered under the library's name
  // are deleted and the library is unloaded. 0, or the loader's non-zero
  // result.
  int close(int unload = 0);

  int refcount() const;

  // The address of a symbol, null when it is missing (its text is then
  // last_error(), logged in debug mode unless `ignore_errors`) or nothing
  // is loaded.
  void *symbol(const char *symbol_name, bool ignore_errors = false);
  // As symbol(), but only a definition in the library's own object counts:
  // the loader's lookup through a library handle also searches the
  // libraries it depends on.
  void *own_symbol(const char *symbol_name);

  // The loader's handle, null when not loaded. With `become_owner` the
  // caller takes over one reference; taking the last one makes the record
  // forget the handle, so that closing it no longer unloads anything. Null
  // when there is no reference to take over.
  void *get_handle(bool become_owner = false);

  // A new[] copy of the calling thread's last loading error, or of "no
  // error"; null with ENOMEM.
  char *error() const;
  // The calling thread's last loading error ("" when there was none); valid
  // until the thread's next load or lookup.
  static const char *last_error();

  // The candidates for a name: without an extension in its file part,
  // directory + "lib" + base + ".so", then directory + base + ".so", then
  // the name itself; with one, only the name itself. 0, or -1 with ENOMEM.
  static int get_dll_names(const char *dll_name, Names &names);

private:
  void *lookup_i(const char *symbol_name, bool ignore_errors, bool own_only)
      QEL_REQUIRES(lock_);
  // Tries each candidate with the loader: the first handle it gives, or
  // null (the texts of every attempt are then last_error()).
  static void *load(const char *dll_name, int open_mode);
  // Counts the reference an open took.
  void count_open_i() QEL_REQUIRES(lock_);

  sig_atomic_t refcount_ QEL_GUARDED_BY(lock_);
  char *dll_name_ QEL_GUARDED_BY(lock_);
  void *handle_ QEL_GUARDED_BY(lock_);
  mutable QEL_Thread_Mutex lock_;
};

// Every library loaded through QEL_DLL: one record per first name. The
// array is allocated once and never shrinks before close.
class QEL_DLL_Manager {
public:
  static constexpr int DEFAULT_SIZE = 1024;

  // Unload policy bits: ask the library itself whether it may be unloaded
  // (its exported _get_dll_unload_policy), and keep libraries loaded when
  // their count reaches zero.
  static constexpr unsigned long UNLOAD_ASK_LIBRARY = 1;
  static constexpr unsigned long UNLOAD_LAZY = 2;

  // Room for `size` libraries; the policy asks each library.
  explicit QEL_DLL_Manager(int size = DEFAULT_SIZE);
  // Unloads and deletes every record.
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

  // One more reference to the library of that name, its record made and
  // loaded first when there is none: the record, or null (nothing loaded,
  // the manager full, ENOMEM).
  QEL_DLL_Handle *open_dll(const char *dll_name, int open_mode, void *handle);
  // One reference less to the library of that name, unloaded as the policy
  // says when it was the last. 0; -1 when no record has that name or the
  // unload failed.
  int close_dll(const char *dll_name);

  unsigned long unload_policy() const;
  // A policy that no longer keeps libraries loaded unloads, newest first,
  // every library kept so far without a reference.
  void unload_policy(unsigned long unload_policy);

  // Allocates the array: 0, or -1 with ENOMEM (EINVAL for a negative size
  // or a manager that is open).
  int open(int size);
  // Unloads and deletes every record, newest first. Takes no lock: for
  // shut-down only. 0.
  int close() QEL_NO_THREAD_SAFETY_ANALYSIS;

  // Records in use.
  int current_size() const;

private:
  int open_i(int size) QEL_REQUIRES(lock_);
  QEL_DLL_Handle *find_dll_i(const char *dll_name) const QEL_REQUIRES(lock_);
  // Closes one reference of `record`; `force` 1 unloads whatever the
  // policy, 0 lets the policy (and the library) decide.
  int unload_dll(QEL_DLL_Handle *record, int force = 0);
  // Whether a library whose last reference goes is to be unloaded.
  bool should_unload(QEL_DLL_Handle &record) const;

  QEL_DLL_Handle **handle_vector_ QEL_GUARDED_BY(lock_);
  int current_size_ QEL_GUARDED_BY(lock_);
  int total_size_ QEL_GUARDED_BY(lock_);
  unsigned long unload_policy_ QEL_GUARDED_BY(lock_);
  mutable QEL_Thread_Mutex lock_;

  static QEL_DLL_Manager *instance_;
};

#endif
