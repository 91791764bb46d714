#ifndef QEL_CLEANUP_H
#define QEL_CLEANUP_H

// What the at-exit lists of the object managers destroy, and the lists
// themselves.

#include <cstddef>

// The base of everything registered for destruction at exit.
class QEL_Cleanup {
public:
  QEL_Cleanup() = default;
  virtual ~QEL_Cleanup();
  // The default deletes the object; `param` is ignored.
  virtual void cleanup(void *param = nullptr);
};

// A hook of an at-exit registration: called with the object and parameter
// given when it was registered.
typedef void (*QEL_CLEANUP_FUNC)(void *object, void *param);
// A hook without arguments (registered with QEL_OS_Object_Manager::at_exit).
typedef void (*QEL_EXIT_HOOK)();

// The hook of every QEL_Cleanup registration: calls object->cleanup(param).
extern "C" void qel_cleanup_destroyer(void *object, void *param);

// One registration of an at-exit list.
struct QEL_Cleanup_Info_Node {
  QEL_Cleanup_Info_Node *prev = nullptr;
  QEL_Cleanup_Info_Node *next = nullptr;
  void *object = nullptr;
  QEL_CLEANUP_FUNC cleanup_hook = nullptr;
  void *param = nullptr;
  // Owned copy of the caller's text; may be null.
  char *name = nullptr;

  // Equal when object, hook and parameter are.
  bool operator==(const QEL_Cleanup_Info_Node &other) const;
  bool operator!=(const QEL_Cleanup_Info_Node &other) const {
    return !(*this == other);
  }
};

// A list of at-exit registrations, run newest first.
class QEL_OS_Exit_Info {
public:
  QEL_OS_Exit_Info() = default;
  // Frees the nodes still listed without running their hooks.
  ~QEL_OS_Exit_Info();

  QEL_OS_Exit_Info(const QEL_OS_Exit_Info &) = delete;
  QEL_OS_Exit_Info &operator=(const QEL_OS_Exit_Info &) = delete;

  // Adds a registration at the head; the name is copied. -1 with ENOMEM.
  int at_exit_i(void *object, QEL_CLEANUP_FUNC hook, void *param,
                const char *name);
  // Registers a hook without arguments (see exit_hook_marker).
  int at_exit_i(QEL_EXIT_HOOK hook, const char *name);
  // True when any node holds `object`.
  bool find(void *object) const;
  // Unlinks and frees the first node holding `object`, without running its
  // hook: 1 when there was one, else 0.
  int remove(void *object);
  // Unlinks the head and runs its hook, over and over until the list is
  // empty; a hook may register more, which then run next.
  void call_hooks();

  // The object of every node registered by the argument-less at_exit_i: its
  // hook is then called without arguments.
  static void *exit_hook_marker();

private:
  QEL_Cleanup_Info_Node *head_ = nullptr; // newest
  QEL_Cleanup_Info_Node *tail_ = nullptr; // oldest
};

#endif
