#ifndef QEL_ATOMIC_OP_H
#define QEL_ATOMIC_OP_H

// The framework's atomic integer: reference counts, sequence numbers.
//
// QEL_Atomic_Op<LOCK, TYPE> keeps a TYPE value under a LOCK. The forms over
// QEL_Thread_Mutex with long and unsigned long take no lock at all: every
// update goes through one of four process-wide routines, chosen once per
// process by init_functions().

#include <type_traits>

#include "qel/Guard_T.h"
#include "qel/Thread_Mutex.h"

template <class LOCK, class TYPE> class QEL_Atomic_Op {
public:
  typedef TYPE Value;

  QEL_Atomic_Op() : value_(0) {}
  QEL_Atomic_Op(const TYPE &c) : value_(c) {}
  QEL_Atomic_Op(const QEL_Atomic_Op &rhs) : value_(rhs.value()) {}

  // The arithmetic operators return the value they leave behind (or, for
  // the postfix forms, the value they found), read under the same lock hold
  // as the update so the result is exact under contention.
  TYPE operator++() {
    QEL_Guard<LOCK> guard(mutex_);
    return ++value_;
  }
  TYPE operator++(int) {
    QEL_Guard<LOCK> guard(mutex_);
    return value_++;
  }
  TYPE operator--() {
    QEL_Guard<LOCK> guard(mutex_);
    return --value_;
  }
  TYPE operator--(int) {
    QEL_Guard<LOCK> guard(mutex_);
    return value_--;
  }
  TYPE operator+=(const TYPE &rhs) {
    QEL_Guard<LOCK> guard(mutex_);
    return value_ += rhs;
  }
  TYPE operator-=(const TYPE &rhs) {
    QEL_Guard<LOCK> guard(mutex_);
    return value_ -= rhs;
  }

  QEL_Atomic_Op &operator=(const TYPE &rhs) {
    QEL_Guard<LOCK> guard(mutex_);
    value_ = rhs;
    return *this;
  }
  // The source is read under its own lock and released before this lock is
  // taken: never holding both keeps a = b racing b = a from deadlocking, and
  // makes self-assignment harmless.
  QEL_Atomic_Op &operator=(const QEL_Atomic_Op &rhs) {
    TYPE v = rhs.value();
    return *this = v;
  }

  // Stores new_value and returns the value it replaced.
  TYPE exchange(const TYPE &new_value) {
    QEL_Guard<LOCK> guard(mutex_);
    TYPE old = value_;
    value_ = new_value;
    return old;
  }

  bool operator==(const TYPE &rhs) const { return value() == rhs; }
  bool operator!=(const TYPE &rhs) const { return value() != rhs; }
  bool operator<(const TYPE &rhs) const { return value() < rhs; }
  bool operator<=(const TYPE &rhs) const { return value() <= rhs; }
  bool operator>(const TYPE &rhs) const { return value() > rhs; }
  bool operator>=(const TYPE &rhs) const { return value() >= rhs; }

  TYPE value() const {
    QEL_Guard<LOCK> guard(mutex_);
    return value_;
  }
  // The value itself, for a caller that already holds mutex().
  TYPE &value_i() { return value_; }
  const TYPE &value_i() const { return value_; }

  LOCK &mutex() { return mutex_; }

private:
  // Mutable so that the const readers can lock it.
  mutable LOCK mutex_;
  TYPE value_;
};

// The lock-free long and unsigned long forms share this body; each of the
// two instantiations has its own four routine pointers. Only those two
// instantiations exist (their pointers are defined in Atomic_Op.cpp).
template <class TYPE> class QEL_Atomic_Op_Long_T {
  static_assert(std::is_same<TYPE, long>::value ||
                    std::is_same<TYPE, unsigned long>::value,
                "only long and unsigned long have routine sets");

public:
  typedef TYPE Value;

  // Routines over the whole TYPE (64 bits on this platform). increment and
  // decrement return the new value, exchange and exchange_add the old one.
  typedef TYPE (*Unary_Fn)(TYPE *value);
  typedef TYPE (*Binary_Fn)(TYPE *value, TYPE arg);

  // The process-wide routines. They start out as the multi-processor set (a
  // constant initialisation, so they are usable by static constructors that
  // run before any object manager); init_functions() then chooses by
  // processor count. Read and written with relaxed atomics, so re-choosing
  // while other threads count is not a data race (both sets are correct on
  // any number of processors). Public so that a caller may use a routine
  // directly on its own word; change them only through the functions below.
  static Unary_Fn increment_fn_;
  static Unary_Fn decrement_fn_;
  static Binary_Fn exchange_fn_;
  static Binary_Fn exchange_add_fn_;

  // Installs the single-processor set when QEL_OS::num_processors() is 1,
  // the multi-processor set otherwise.
  static void init_functions();
  // Install one set whatever the processor count.
  static void single_cpu_functions();
  static void multi_cpu_functions();

  TYPE operator++() { return fn(increment_fn_)(&value_); }
  TYPE operator++(int) { return wrap_add(++*this, wrap_neg(1)); }
  TYPE operator--() { return fn(decrement_fn_)(&value_); }
  TYPE operator--(int) { return wrap_add(--*this, 1); }
  // Both return the new value.
  TYPE operator+=(TYPE rhs) {
    return wrap_add(fn(exchange_add_fn_)(&value_, rhs), rhs);
  }
  TYPE operator-=(TYPE rhs) {
    TYPE minus = wrap_neg(rhs);
    return wrap_add(fn(exchange_add_fn_)(&value_, minus), minus);
  }

  // Stores new_value and returns the value it replaced.
  TYPE exchange(TYPE new_value) { return fn(exchange_fn_)(&value_, new_value); }

  bool operator==(TYPE rhs) const { return value() == rhs; }
  bool operator!=(TYPE rhs) const { return value() != rhs; }
  bool operator<(TYPE rhs) const { return value() < rhs; }
  bool operator<=(TYPE rhs) const { return value() <= rhs; }
  bool operator>(TYPE rhs) const { return value() > rhs; }
  bool operator>=(TYPE rhs) const { return value() >= rhs; }

  TYPE value() const { return __atomic_load_n(&value_, __ATOMIC_SEQ_CST); }
  // The value itself, for a caller that knows no other thread touches it.
  TYPE &value_i() { return value_; }
  const TYPE &value_i() const { return value_; }

protected:
  QEL_Atomic_Op_Long_T() : value_(0) {}
  QEL_Atomic_Op_Long_T(TYPE c) : value_(c) {}
  QEL_Atomic_Op_Long_T(const QEL_Atomic_Op_Long_T &rhs) : value_(rhs.value()) {}
  // Assignment belongs to the derived forms (it returns them).
  QEL_Atomic_Op_Long_T &operator=(const QEL_Atomic_Op_Long_T &) = delete;
  ~QEL_Atomic_Op_Long_T() = default;

  void assign(TYPE v) { fn(exchange_fn_)(&value_, v); }

private:
  template <class FN> static FN fn(const FN &p) {
    return __atomic_load_n(&p, __ATOMIC_RELAXED);
  }
  // Wrapping arithmetic for the results computed from an old value: the
  // routines themselves wrap, so the derived results must too (signed
  // overflow would be undefined in plain arithmetic).
  static TYPE wrap_add(TYPE a, TYPE b) {
    return static_cast<TYPE>(static_cast<unsigned long>(a) +
                             static_cast<unsigned long>(b));
  }
  static TYPE wrap_neg(TYPE a) {
    return static_cast<TYPE>(0UL - static_cast<unsigned long>(a));
  }

  TYPE value_;
};

// Made once, in the library: each form's routine pointers are one per
// process.
extern template class QEL_Atomic_Op_Long_T<long>;
extern template class QEL_Atomic_Op_Long_T<unsigned long>;

template <>
class QEL_Atomic_Op<QEL_Thread_Mutex, long>
    : public QEL_Atomic_Op_Long_T<long> {
public:
  QEL_Atomic_Op() = default;
  QEL_Atomic_Op(long c) : QEL_Atomic_Op_Long_T<long>(c) {}
  QEL_Atomic_Op(const QEL_Atomic_Op &rhs) = default;

  QEL_Atomic_Op &operator=(long rhs) {
    assign(rhs);
    return *this;
  }
  QEL_Atomic_Op &operator=(const QEL_Atomic_Op &rhs) {
    assign(rhs.value());
    return *this;
  }
};

template <>
class QEL_Atomic_Op<QEL_Thread_Mutex, unsigned long>
    : public QEL_Atomic_Op_Long_T<unsigned long> {
public:
  QEL_Atomic_Op() = default;
  QEL_Atomic_Op(unsigned long c) : QEL_Atomic_Op_Long_T<unsigned long>(c) {}
  QEL_Atomic_Op(const QEL_Atomic_Op &rhs) = default;

  QEL_Atomic_Op &operator=(unsigned long rhs) {
    assign(rhs);
    return *this;
  }
  QEL_Atomic_Op &operator=(const QEL_Atomic_Op &rhs) {
    assign(rhs.value());
    return *this;
  }
};

#endif
