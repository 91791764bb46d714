#ifndef QEL_REFCOUNTED_AUTO_PTR_H
#define QEL_REFCOUNTED_AUTO_PTR_H

// A shared owning pointer: copies share one representation that owns the
// object and counts, atomically, the references beyond the first. The last
// reference to go deletes the object and the representation.

#include <new>

#include "qel/Atomic_Op.h"
#include "qel/Thread_Mutex.h"

template <class X, class LOCK> class QEL_Refcounted_Auto_Ptr;

template <class X, class LOCK = QEL_Thread_Mutex>
class QEL_Refcounted_Auto_Ptr_Rep {
private:
  friend class QEL_Refcounted_Auto_Ptr<X, LOCK>;

  explicit QEL_Refcounted_Auto_Ptr_Rep(X *p) : ptr(p), ref_count(0) {}
  ~QEL_Refcounted_Auto_Ptr_Rep() { delete ptr; }

  QEL_Refcounted_Auto_Ptr_Rep(const QEL_Refcounted_Auto_Ptr_Rep &) = delete;
  QEL_Refcounted_Auto_Ptr_Rep &
  operator=(const QEL_Refcounted_Auto_Ptr_Rep &) = delete;

  // Throws std::bad_alloc; p is deleted then, so the caller never leaks it.
  static QEL_Refcounted_Auto_Ptr_Rep *create(X *p) {
    try {
      return new QEL_Refcounted_Auto_Ptr_Rep(p);
    } catch (...) {
      delete p;
      throw;
    }
  }
  static QEL_Refcounted_Auto_Ptr_Rep *attach(QEL_Refcounted_Auto_Ptr_Rep *rep) {
    ++rep->ref_count;
    return rep;
  }
  static void detach(QEL_Refcounted_Auto_Ptr_Rep *rep) {
    if (--rep->ref_count == -1)
      delete rep;
  }

  X *ptr;
  QEL_Atomic_Op<LOCK, long> ref_count;
};

template <class X, class LOCK = QEL_Thread_Mutex>
class QEL_Refcounted_Auto_Ptr {
public:
  typedef QEL_Refcounted_Auto_Ptr_Rep<X, LOCK> Rep;

  // Owns p (deleted when the last reference goes, or at once when the
  // representation cannot be allocated: std::bad_alloc).
  explicit QEL_Refcounted_Auto_Ptr(X *p = nullptr) : rep_(Rep::create(p)) {}
  QEL_Refcounted_Auto_Ptr(const QEL_Refcounted_Auto_Ptr &other)
      : rep_(Rep::attach(other.rep_)) {}
  ~QEL_Refcounted_Auto_Ptr() { Rep::detach(rep_); }

  // Attaches to the new representation before leaving the old one, so
  // self-assignment is harmless.
  QEL_Refcounted_Auto_Ptr &operator=(const QEL_Refcounted_Auto_Ptr &other) {
    Rep *old = rep_;
    rep_ = Rep::attach(other.rep_);
    Rep::detach(old);
    return *this;
  }

  X *get() const { return rep_->ptr; }
  X *operator->() const { return rep_->ptr; }
  X &operator*() const { return *rep_->ptr; }
  // The number of references to the object.
  long count() const { return rep_->ref_count.value() + 1; }

private:
  Rep *rep_;
};

#endif
