#ifndef QEL_RB_TREE_T_H
#define QEL_RB_TREE_T_H

// An ordered map kept as a red-black search tree. Nodes come from a
// QEL_Allocator and carry parent links; there is no sentinel, a null child
// stands for a black leaf. Removal relinks nodes instead of copying keys or
// items between them, so a node pointer handed out stays valid until that
// very node is removed.
//
// The tree takes no lock of its own: the LOCK member is there for an owner
// that serialises access through it (the `_i` operations assume it does).

#include <cerrno>
#include <cstddef>
#include <new>

#include "qel/Allocator.h"
#include "qel/Log_Macros.h"

class QEL_RB_Tree_Base {
public:
  enum RB_Tree_Node_Color { RED = 0, BLACK = 1 };
};

template <class EXT_ID, class INT_ID> class QEL_RB_Tree_Node {
public:
  QEL_RB_Tree_Node(const EXT_ID &k, const INT_ID &t) : k_(k), t_(t) {}

  QEL_RB_Tree_Node(const QEL_RB_Tree_Node &) = delete;
  QEL_RB_Tree_Node &operator=(const QEL_RB_Tree_Node &) = delete;

  EXT_ID &key() { return k_; }
  const EXT_ID &key() const { return k_; }
  INT_ID &item() { return t_; }
  const INT_ID &item() const { return t_; }

  QEL_RB_Tree_Base::RB_Tree_Node_Color color() const { return color_; }
  void color(QEL_RB_Tree_Base::RB_Tree_Node_Color c) { color_ = c; }
  QEL_RB_Tree_Node *parent() const { return parent_; }
  void parent(QEL_RB_Tree_Node *p) { parent_ = p; }
  QEL_RB_Tree_Node *left() const { return left_; }
  void left(QEL_RB_Tree_Node *l) { left_ = l; }
  QEL_RB_Tree_Node *right() const { return right_; }
  void right(QEL_RB_Tree_Node *r) { right_ = r; }
  // The child on one side: the left one when `left`.
  QEL_RB_Tree_Node *child(bool left) const { return left ? left_ : right_; }
  void child(bool left, QEL_RB_Tree_Node *c) { (left ? left_ : right_) = c; }

private:
  EXT_ID k_;
  INT_ID t_;
  QEL_RB_Tree_Base::RB_Tree_Node_Color color_ = QEL_RB_Tree_Base::RED;
  QEL_RB_Tree_Node *parent_ = nullptr;
  QEL_RB_Tree_Node *left_ = nullptr;
  QEL_RB_Tree_Node *right_ = nullptr;
};

template <class EXT_ID, class INT_ID, class COMPARE_KEYS, class LOCK>
class QEL_RB_Tree;

// In-order walk over the nodes, ascending (FORWARD) or descending. An
// iterator past the last node is `done()` and equals the tree's end.
template <class EXT_ID, class INT_ID, class COMPARE_KEYS, class LOCK,
          bool FORWARD>
class QEL_RB_Tree_Iterator_T {
public:
  typedef QEL_RB_Tree_Node<EXT_ID, INT_ID> NODE;
  typedef QEL_RB_Tree<EXT_ID, INT_ID, COMPARE_KEYS, LOCK> TREE;

  QEL_RB_Tree_Iterator_T(const TREE &tree, NODE *node)
      : tree_(&tree), node_(node) {}

  NODE &operator*() const { return *node_; }
  NODE *operator->() const { return node_; }
  NODE *node() const { return node_; }
  bool done() const { return node_ == nullptr; }

  // Moves on in the iterator's direction.
  QEL_RB_Tree_Iterator_T &operator++() {
    node_ = FORWARD ? TREE::successor(node_) : TREE::predecessor(node_);
    return *this;
  }
  // Moves back; from the end it reaches the last node of the walk.
  QEL_RB_Tree_Iterator_T &operator--() {
    if (node_ == nullptr)
      node_ = FORWARD ? tree_->rightmost() : tree_->leftmost();
    else
      node_ = FORWARD ? TREE::predecessor(node_) : TREE::successor(node_);
    return *this;
  }

  bool operator==(const QEL_RB_Tree_Iterator_T &o) const {
    return node_ == o.node_ && tree_ == o.tree_;
  }
  bool operator!=(const QEL_RB_Tree_Iterator_T &o) const {
    return !(*this == o);
  }

private:
  const TREE *tree_;
  NODE *node_;
};

template <class EXT_ID, class INT_ID, class COMPARE_KEYS, class LOCK>
class QEL_RB_Tree : public QEL_RB_Tree_Base {
public:
  typedef QEL_RB_Tree_Node<EXT_ID, INT_ID> NODE;
  typedef QEL_RB_Tree_Iterator_T<EXT_ID, INT_ID, COMPARE_KEYS, LOCK, true>
      ITERATOR;
  typedef QEL_RB_Tree_Iterator_T<EXT_ID, INT_ID, COMPARE_KEYS, LOCK, false>
      REVERSE_ITERATOR;
  typedef ITERATOR iterator;
  typedef REVERSE_ITERATOR reverse_iterator;

  // A null allocator means the process allocator.
  explicit QEL_RB_Tree(QEL_Allocator *alloc = nullptr)
      : allocator_(alloc != nullptr ? alloc : QEL_Allocator::instance()) {}

  // Frees every node and its key copy; items are left alone.
  virtual ~QEL_RB_Tree() {
    if (root_ != nullptr) {
      delete_children_i(root_);
      free_node(root_);
    }
    root_ = nullptr;
    current_size_ = 0;
  }

  QEL_RB_Tree(const QEL_RB_Tree &) = delete;
  QEL_RB_Tree &operator=(const QEL_RB_Tree &) = delete;

  // 0: a node with copies of `k` and `t` was added and `entry` is it.
  // 1: a node with an equal key exists; `entry` is that node, nothing
  //    changed and `t` was not stored.
  // -1: no memory (ENOMEM); nothing changed and `entry` is untouched.
  int insert_i(const EXT_ID &k, const INT_ID &t, NODE *&entry);

  // Unlinks `z` (which must belong to this tree), frees it and its key; its
  // item is the caller's business. Always 0.
  int remove_i(NODE *z);

  // Frees every descendant of `n` and clears its child links; `n` stays.
  void delete_children_i(NODE *n);

  // 0 and `entry` set when a node with key `k` exists, else -1.
  int find_i(const EXT_ID &k, NODE *&entry) const {
    NODE *const n = find_node(k);
    if (n == nullptr)
      return -1;
    entry = n;
    return 0;
  }

  NODE *root() const { return root_; }
  size_t current_size() const { return current_size_; }
  NODE *leftmost() const { return root_ == nullptr ? nullptr : min(root_); }
  NODE *rightmost() const { return root_ == nullptr ? nullptr : max(root_); }
  LOCK &mutex() { return lock_; }
  QEL_Allocator *allocator() const { return allocator_; }

  ITERATOR begin() const { return ITERATOR(*this, leftmost()); }
  ITERATOR end() const { return ITERATOR(*this, nullptr); }
  REVERSE_ITERATOR rbegin() const {
    return REVERSE_ITERATOR(*this, rightmost());
  }
  REVERSE_ITERATOR rend() const { return REVERSE_ITERATOR(*this, nullptr); }

  // In-order neighbours; null past either end.
  static NODE *successor(NODE *x);
  static NODE *predecessor(NODE *x);

private:
  static NODE *min(NODE *x) {
    while (x->left() != nullptr)
      x = x->left();
    return x;
  }
  static NODE *max(NODE *x) {
    while (x->right() != nullptr)
      x = x->right();
    return x;
  }
  static bool is_black(const NODE *x) {
    return x == nullptr || x->color() == BLACK;
  }

  NODE *find_node(const EXT_ID &k) const {
    NODE *n = root_;
    while (n != nullptr) {
      if (compare_keys_(n->key(), k))
        n = n->right();
      else if (compare_keys_(k, n->key()))
        n = n->left();
      else
        return n;
    }
    return nullptr;
  }

  NODE *new_node(const EXT_ID &k, const INT_ID &t);
  void free_node(NODE *n) {
    n->~NODE();
    allocator_->free(n);
  }

  // Puts `y` where `x` hangs from its parent (or the root link).
  void replace_child(NODE *x, NODE *y) {
    NODE *const p = x->parent();
    if (p == nullptr)
      root_ = y;
    else if (p->left() == x)
      p->left(y);
    else
      p->right(y);
  }

  void RB_rotate_left(NODE *x) {
    rotate(x, true,
           "\nerror: x is a null pointer in "
           "QEL_RB_Tree<EXT_ID, INT_ID>::RB_rotate_left\n",
           "\nerror: x->right () is a null pointer in "
           "QEL_RB_Tree<EXT_ID, INT_ID>::RB_rotate_left\n");
  }
  void RB_rotate_right(NODE *x) {
    rotate(x, false,
           "\nerror: x is a null pointer in "
           "QEL_RB_Tree<EXT_ID, INT_ID>::RB_rotate_right\n",
           "\nerror: x->left () is a null pointer in "
           "QEL_RB_Tree<EXT_ID, INT_ID>::RB_rotate_right\n");
  }
  // Rotates left (`to_left`) or right at x: x's child on the other side
  // takes x's place and x becomes its child. Nothing changes, and the
  // message is logged, when x or that child is missing.
  void rotate(NODE *x, bool to_left, const char *no_x, const char *no_child);
  void rotate(NODE *x, bool to_left) {
    if (to_left)
      RB_rotate_left(x);
    else
      RB_rotate_right(x);
  }
  void RB_rebalance(NODE *x);
  void RB_delete_fixup(NODE *x, NODE *parent);

  QEL_Allocator *allocator_;
  LOCK lock_;
  NODE *root_ = nullptr;
  COMPARE_KEYS compare_keys_;
  size_t current_size_ = 0;
};

// ---------------------------------------------------------------------------

template <class EXT_ID, class INT_ID, class COMPARE_KEYS, class LOCK>
typename QEL_RB_Tree<EXT_ID, INT_ID, COMPARE_KEYS, LOCK>::NODE *
QEL_RB_Tree<EXT_ID, INT_ID, COMPARE_KEYS, LOCK>::new_node(const EXT_ID &k,
                                                          const INT_ID &t) {
  void *const memory = allocator_->malloc(sizeof(NODE));
  if (memory == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  return new (memory) NODE(k, t);
}

template <class EXT_ID, class INT_ID, class COMPARE_KEYS, class LOCK>
int QEL_RB_Tree<EXT_ID, INT_ID, COMPARE_KEYS, LOCK>::insert_i(const EXT_ID &k,
                                                              const INT_ID &t,
                                                              NODE *&entry) {
  NODE *parent = nullptr;
  bool to_the_left = false;
  for (NODE *n = root_; n != nullptr;) {
    parent = n;
    if (compare_keys_(n->key(), k)) {
      n = n->right();
      to_the_left = false;
    } else if (compare_keys_(k, n->key())) {
      n = n->left();
      to_the_left = true;
    } else {
      entry = n;
      return 1;
    }
  }
  NODE *const x = new_node(k, t);
  if (x == nullptr)
    return -1;
  x->parent(parent);
  if (parent == nullptr)
    root_ = x;
  else if (to_the_left)
    parent->left(x);
  else
    parent->right(x);
  RB_rebalance(x);
  root_->color(BLACK);
  ++current_size_;
  entry = x;
  return 0;
}

template <class EXT_ID, class INT_ID, class COMPARE_KEYS, class LOCK>
int QEL_RB_Tree<EXT_ID, INT_ID, COMPARE_KEYS, LOCK>::remove_i(NODE *z) {
  // y leaves its place, x moves up into it.
  NODE *const y =
      (z->left() == nullptr || z->right() == nullptr) ? z : min(z->right());
  NODE *const x = y->left() != nullptr ? y->left() : y->right();
  NODE *xp = y->parent();
  if (x != nullptr)
    x->parent(xp);
  replace_child(y, x);

  RB_Tree_Node_Color removed = y->color();
  if (y != z) {
    // The successor node itself takes z's place: entries held for other
    // nodes stay valid and no key is copied.
    replace_child(z, y);
    y->parent(z->parent());
    y->left(z->left());
    y->right(z->right());
    if (y->left() != nullptr)
      y->left()->parent(y);
    if (y->right() != nullptr)
      y->right()->parent(y);
    removed = y->color();
    y->color(z->color());
    if (xp == z)
      xp = y;
  }
  if (removed == BLACK)
    RB_delete_fixup(x, xp);

  z->parent(nullptr);
  z->left(nullptr);
  z->right(nullptr);
  free_node(z);
  --current_size_;
  return 0;
}

template <class EXT_ID, class INT_ID, class COMPARE_KEYS, class LOCK>
void QEL_RB_Tree<EXT_ID, INT_ID, COMPARE_KEYS, LOCK>::delete_children_i(
    NODE *n) {
  if (n == nullptr)
    return;
  delete_children_i(n->left());
  delete_children_i(n->right());
  if (n->left() != nullptr)
    free_node(n->left());
  if (n->right() != nullptr)
    free_node(n->right());
  n->left(nullptr);
  n->right(nullptr);
}

template <class EXT_ID, class INT_ID, class COMPARE_KEYS, class LOCK>
typename QEL_RB_Tree<EXT_ID, INT_ID, COMPARE_KEYS, LOCK>::NODE *
QEL_RB_Tree<EXT_ID, INT_ID, COMPARE_KEYS, LOCK>::successor(NODE *x) {
  if (x == nullptr)
    return nullptr;
  if (x->right() != nullptr)
    return min(x->right());
  NODE *p = x->parent();
  while (p != nullptr && x == p->right()) {
    x = p;
    p = p->parent();
  }
  return p;
}

template <class EXT_ID, class INT_ID, class COMPARE_KEYS, class LOCK>
typename QEL_RB_Tree<EXT_ID, INT_ID, COMPARE_KEYS, LOCK>::NODE *
QEL_RB_Tree<EXT_ID, INT_ID, COMPARE_KEYS, LOCK>::predecessor(NODE *x) {
  if (x == nullptr)
    return nullptr;
  if (x->left() != nullptr)
    return max(x->left());
  NODE *p = x->parent();
  while (p != nullptr && x == p->left()) {
    x = p;
    p = p->parent();
  }
  return p;
}

template <class EXT_ID, class INT_ID, class COMPARE_KEYS, class LOCK>
void QEL_RB_Tree<EXT_ID, INT_ID, COMPARE_KEYS, LOCK>::rotate(
    NODE *x, bool to_left, const char *no_x, const char *no_child) {
  if (x == nullptr) {
    QELIB_LOG(LM_ERROR, "%p\n", no_x);
    return;
  }
  NODE *const y = x->child(!to_left);
  if (y == nullptr) {
    QELIB_LOG(LM_ERROR, "%p\n", no_child);
    return;
  }
  NODE *const inner = y->child(to_left);
  x->child(!to_left, inner);
  if (inner != nullptr)
    inner->parent(x);
  y->parent(x->parent());
  replace_child(x, y);
  y->child(to_left, x);
  x->parent(y);
}

template <class EXT_ID, class INT_ID, class COMPARE_KEYS, class LOCK>
void QEL_RB_Tree<EXT_ID, INT_ID, COMPARE_KEYS, LOCK>::RB_rebalance(NODE *x) {
  while (x->parent() != nullptr && x->parent()->color() == RED) {
    NODE *const p = x->parent();
    NODE *const g = p->parent();
    if (g == nullptr) {
      QELIB_LOG(LM_ERROR, "%p\n",
                "\nerror: parent's parent is null in "
                "QEL_RB_Tree<EXT_ID, INT_ID>::RB_rebalance\n");
      return;
    }
    // The same steps on either side, mirrored.
    const bool left = p == g->left();
    NODE *const uncle = g->child(!left);
    if (!is_black(uncle)) {
      p->color(BLACK);
      uncle->color(BLACK);
      g->color(RED);
      x = g;
      continue;
    }
    if (x == p->child(!left)) {
      x = p;
      rotate(x, left);
    }
    x->parent()->color(BLACK);
    x->parent()->parent()->color(RED);
    rotate(x->parent()->parent(), !left);
  }
}

template <class EXT_ID, class INT_ID, class COMPARE_KEYS, class LOCK>
void QEL_RB_Tree<EXT_ID, INT_ID, COMPARE_KEYS, LOCK>::RB_delete_fixup(
    NODE *x, NODE *parent) {
  // x may be null (a black leaf): its parent travels beside it. The steps
  // are mirrored when x is its parent's right child.
  while (x != root_ && is_black(x) && parent != nullptr) {
    const bool left = x == parent->left();
    NODE *w = parent->child(!left);
    if (!is_black(w)) {
      w->color(BLACK);
      parent->color(RED);
      rotate(parent, left);
      w = parent->child(!left);
    }
    if (w == nullptr) {
      // Cannot happen in a valid tree: end the fix-up as described.
      parent->color(BLACK);
      rotate(parent, left);
      x = root_;
      break;
    }
    if (is_black(w->left()) && is_black(w->right())) {
      w->color(RED);
      x = parent;
      parent = x->parent();
      continue;
    }
    if (is_black(w->child(!left))) {
      w->child(left)->color(BLACK);
      w->color(RED);
      rotate(w, !left);
      w = parent->child(!left);
    }
    w->color(parent->color());
    if (w->child(!left) != nullptr)
      w->child(!left)->color(BLACK);
    parent->color(BLACK);
    rotate(parent, left);
    x = root_;
  }
  if (x != nullptr)
    x->color(BLACK);
}

#endif // QEL_RB_TREE_T_H
