/*
 * Keeps the list of things to do at program exit and runs it newest first. Each registration is a
 * node in a doubly linked list, holding an object, a hook, a parameter and an owned copy of a
 * name. call_hooks() takes nodes off the head and picks the form of call from the hook or the
 * marker object, while remove() and the destructor drop nodes without calling anything. The list
 * does no locking of its own.
 */
#include "qel/Cleanup.h"

#include <cerrno>
#include <cstring>
#include <new>

QEL_Cleanup::~QEL_Cleanup() = default;

// The default suits only objects made with new; a derived class with other storage has to override
// this.
void QEL_Cleanup::cleanup(void * /* param */) {
  delete this;
}

// The cast from void* adjusts nothing, so `object` must have been converted from a QEL_Cleanup
// pointer, not from a pointer to a derived class whose base lies at another offset.
extern "C" void qel_cleanup_destroyer(void *object, void *param) {
  static_cast<QEL_Cleanup *>(object)->cleanup(param);
}

bool QEL_Cleanup_Info_Node::operator==(
    const QEL_Cleanup_Info_Node &other) const {
  return object == other.object && cleanup_hook == other.cleanup_hook &&
         param == other.param;
}

namespace {

// Only its address matters: no other object can share it, so it marks the hooks without arguments.
char exit_hook_marker_object;

void free_node(QEL_Cleanup_Info_Node *node) {
  delete[] node->name;
  delete node;
}

} // namespace

void *QEL_OS_Exit_Info::exit_hook_marker() {
  return &exit_hook_marker_object;
}

QEL_OS_Exit_Info::~QEL_OS_Exit_Info() {
  while (head_ != nullptr) {
    QEL_Cleanup_Info_Node *node = head_;
    head_ = node->next;
    free_node(node);
  }
  tail_ = nullptr;
}

int QEL_OS_Exit_Info::at_exit_i(void *object, QEL_CLEANUP_FUNC hook,
                                void *param, const char *name) {
  QEL_Cleanup_Info_Node *node = new (std::nothrow) QEL_Cleanup_Info_Node;
  if (node == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // The node is linked only after its name is copied, so a failed allocation leaves the list as it
  // was.
  if (name != nullptr) {
    const size_t length = std::strlen(name) + 1;
    node->name = new (std::nothrow) char[length];
    if (node->name == nullptr) {
      delete node;
      errno = ENOMEM;
      return -1;
    }
    std::memcpy(node->name, name, length);
  }
  node->object = object;
  node->cleanup_hook = hook;
  node->param = param;
  node->next = head_;
  if (head_ != nullptr)
    head_->prev = node;
  head_ = node;
  if (tail_ == nullptr)
    tail_ = node;
  return 0;
}

int QEL_OS_Exit_Info::at_exit_i(QEL_EXIT_HOOK hook, const char *name) {
  // The hook is cast back to its own type before it is called.
  return at_exit_i(exit_hook_marker(), reinterpret_cast<QEL_CLEANUP_FUNC>(hook),
                   nullptr, name);
}

// Compares addresses only; given exit_hook_marker(), it tells whether a hook without arguments is
// registered.
bool QEL_OS_Exit_Info::find(void *object) const {
  for (QEL_Cleanup_Info_Node *node = head_; node != nullptr; node = node->next)
    if (node->object == object)
      return true;
  return false;
}

int QEL_OS_Exit_Info::remove(void *object) {
  for (QEL_Cleanup_Info_Node *node = head_; node != nullptr;
       node = node->next) {
    if (node->object != object)
      continue;
    (node->prev != nullptr ? node->prev->next : head_) = node->next;
    (node->next != nullptr ? node->next->prev : tail_) = node->prev;
    // Both neighbours, or head_ and tail_ at the ends, already bypass the node.
    free_node(node);
    return 1;
  }
  return 0;
}

void QEL_OS_Exit_Info::call_hooks() {
  // The head is unlinked before its hook runs, so a hook may register more
  // (they run next) or remove others.
  while (head_ != nullptr) {
    // Once unlinked, the node cannot be found by a remove() made from its own hook, so it is not
    // freed twice.
    QEL_Cleanup_Info_Node *node = head_;
    head_ = node->next;
    if (head_ != nullptr)
      head_->prev = nullptr;
    else
      tail_ = nullptr;

    if (node->cleanup_hook == qel_cleanup_destroyer)
      static_cast<QEL_Cleanup *>(node->object)->cleanup(node->param);
    else if (node->object == exit_hook_marker())
      reinterpret_cast<QEL_EXIT_HOOK>(node->cleanup_hook)();
    else
      node->cleanup_hook(node->object, node->param);
    free_node(node);
  }
}
