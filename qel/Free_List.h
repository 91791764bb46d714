#ifndef QEL_FREE_LIST_H
#define QEL_FREE_LIST_H

#include <cerrno>
#include <cstddef>
#include <new>
#include <type_traits>

#include "qel/Guard_T.h"
#include "qel/OS_ASan.h"

// Free-list modes: in pool mode the list creates and deletes its objects
// itself and keeps its size between two marks; in pure mode it only stores
// what it is given.
enum : int { QEL_FREE_LIST_ALWAYS_ALLOC = 1, QEL_PURE_FREE_LIST = 2 };

constexpr size_t QEL_DEFAULT_FREE_LIST_PREALLOC = 0;
constexpr size_t QEL_DEFAULT_FREE_LIST_LWM = 0;
constexpr size_t QEL_DEFAULT_FREE_LIST_HWM = 25000;
constexpr size_t QEL_DEFAULT_FREE_LIST_INC = 100;

// Spare objects of one type kept for reuse.
template <class T> class QEL_Free_List {
public:
  virtual ~QEL_Free_List() = default;
  // Stores an object (or deletes it when the list is full).
  virtual void add(T *element) = 0;
  // Takes an object out; null when none is stored.
  virtual T *remove() = 0;
  virtual size_t size() = 0;
  virtual void resize(size_t newsize) = 0;
};

// A free list guarded by LOCK. T chains the stored objects through its own
// next link: it offers `T *get_next() const` and `void set_next(T *)`.
// A stored object is unaddressable in sanitized builds, its link included:
// the list reads the link only to hand the object out. The virtual-table
// pointer at the start of a polymorphic T stays readable, since the
// sanitizer's own type checks read it through the link of a neighbour.
template <class T, class LOCK>
class QEL_Locked_Free_List : public QEL_Free_List<T> {
public:
  explicit QEL_Locked_Free_List(
      int mode = QEL_FREE_LIST_ALWAYS_ALLOC,
      size_t prealloc = QEL_DEFAULT_FREE_LIST_PREALLOC,
      size_t lwm = QEL_DEFAULT_FREE_LIST_LWM,
      size_t hwm = QEL_DEFAULT_FREE_LIST_HWM,
      size_t inc = QEL_DEFAULT_FREE_LIST_INC)
      : mode_(mode), lwm_(lwm), hwm_(hwm), inc_(inc) {
    if (mode_ == QEL_FREE_LIST_ALWAYS_ALLOC)
      alloc(prealloc);
  }

  ~QEL_Locked_Free_List() override {
    if (mode_ != QEL_PURE_FREE_LIST)
      dealloc(size_);
  }

  QEL_Locked_Free_List(const QEL_Locked_Free_List &) = delete;
  QEL_Locked_Free_List &operator=(const QEL_Locked_Free_List &) = delete;

  void add(T *element) override {
    QEL_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return;
    if (mode_ == QEL_PURE_FREE_LIST || size_ < hwm_) {
      push(element);
    } else {
      delete element;
    }
  }

  T *remove() override {
    QEL_Guard<LOCK> guard(lock_);
    if (!guard.locked())
      return nullptr;
    if (mode_ == QEL_FREE_LIST_ALWAYS_ALLOC && size_ <= lwm_)
      alloc(inc_);
    return pop();
  }

  // Read without the lock: a hint, exact only while nobody else uses the list.
  size_t size() override { return size_; }

  void resize(size_t newsize) override {
    QEL_Guard<LOCK> guard(lock_);
    if (!guard.locked() || mode_ == QEL_PURE_FREE_LIST)
      return;
    if (newsize < size_)
      dealloc(size_ - newsize);
    else
      alloc(newsize - size_);
  }

protected:
  // Creates n objects and stores them; stops with ENOMEM at the first
  // failure. Runs with the lock held (or before the list is shared).
  virtual void alloc(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      T *element = new (std::nothrow) T;
      if (element == nullptr) {
        errno = ENOMEM;
        return;
      }
      push(element);
    }
  }

  // Deletes up to n stored objects. Runs with the lock held.
  virtual void dealloc(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      T *element = pop();
      if (element == nullptr)
        return;
      delete element;
    }
  }

private:
  static constexpr size_t kept =
      std::is_polymorphic<T>::value ? sizeof(void *) : 0;

  void push(T *element) {
    element->set_next(free_list_);
    QEL_POISON_MEMORY(reinterpret_cast<char *>(element) + kept,
                      sizeof(T) - kept);
    free_list_ = element;
    ++size_;
  }

  T *pop() {
    T *element = free_list_;
    if (element != nullptr) {
      QEL_UNPOISON_MEMORY(element, sizeof(T));
      free_list_ = element->get_next();
      element->set_next(nullptr);
      --size_;
    }
    return element;
  }

  int mode_;
  T *free_list_ = nullptr;
  size_t lwm_;
  size_t hwm_;
  size_t inc_;
  size_t size_ = 0;
  LOCK lock_;
};

#endif
