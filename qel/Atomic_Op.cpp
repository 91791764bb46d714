#include "qel/Atomic_Op.h"

#include "qel/OS_NS_unistd.h"

namespace {

// The routine sets work on the whole TYPE: long is 64 bits here, and a
// reference count or sequence number must not wrap at 32 bits.
//
// Sequentially consistent ordering: a reference count's last decrement must
// see every write made by the other holders before their decrements, and the
// cost on this processor family is that of the locked instruction anyway.
template <class TYPE> TYPE mp_increment(TYPE *value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}
template <class TYPE> TYPE mp_decrement(TYPE *value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}
template <class TYPE> TYPE mp_exchange(TYPE *value, TYPE new_value) {
  return __atomic_exchange_n(value, new_value, __ATOMIC_SEQ_CST);
}
template <class TYPE> TYPE mp_exchange_add(TYPE *value, TYPE addend) {
  return __atomic_fetch_add(value, addend, __ATOMIC_SEQ_CST);
}

// A plain read-modify-write is not enough even on one processor: a thread
// preempted between its read and its write loses every update made in
// between. So the single-processor routines are atomic too; they are the
// same instructions, kept as their own set so the choice by processor count
// stays in one place should a cheaper correct form appear.
template <class TYPE> TYPE up_increment(TYPE *value) {
  return mp_increment(value);
}
template <class TYPE> TYPE up_decrement(TYPE *value) {
  return mp_decrement(value);
}
template <class TYPE> TYPE up_exchange(TYPE *value, TYPE new_value) {
  return mp_exchange(value, new_value);
}
template <class TYPE> TYPE up_exchange_add(TYPE *value, TYPE addend) {
  return mp_exchange_add(value, addend);
}

template <class TYPE> struct Routine_Set {
  typename QEL_Atomic_Op_Long_T<TYPE>::Unary_Fn increment;
  typename QEL_Atomic_Op_Long_T<TYPE>::Unary_Fn decrement;
  typename QEL_Atomic_Op_Long_T<TYPE>::Binary_Fn exchange;
  typename QEL_Atomic_Op_Long_T<TYPE>::Binary_Fn exchange_add;
};

template <class TYPE>
constexpr Routine_Set<TYPE> multi_cpu_set = {
    &mp_increment<TYPE>, &mp_decrement<TYPE>, &mp_exchange<TYPE>,
    &mp_exchange_add<TYPE>};

template <class TYPE>
constexpr Routine_Set<TYPE> single_cpu_set = {
    &up_increment<TYPE>, &up_decrement<TYPE>, &up_exchange<TYPE>,
    &up_exchange_add<TYPE>};

template <class FN> void store(FN &slot, FN fn) {
  __atomic_store_n(&slot, fn, __ATOMIC_RELAXED);
}

template <class TYPE> void install(const Routine_Set<TYPE> &set) {
  store(QEL_Atomic_Op_Long_T<TYPE>::increment_fn_, set.increment);
  store(QEL_Atomic_Op_Long_T<TYPE>::decrement_fn_, set.decrement);
  store(QEL_Atomic_Op_Long_T<TYPE>::exchange_fn_, set.exchange);
  store(QEL_Atomic_Op_Long_T<TYPE>::exchange_add_fn_, set.exchange_add);
}

} // namespace

template <class TYPE>
typename QEL_Atomic_Op_Long_T<TYPE>::Unary_Fn
    QEL_Atomic_Op_Long_T<TYPE>::increment_fn_ = multi_cpu_set<TYPE>.increment;
template <class TYPE>
typename QEL_Atomic_Op_Long_T<TYPE>::Unary_Fn
    QEL_Atomic_Op_Long_T<TYPE>::decrement_fn_ = multi_cpu_set<TYPE>.decrement;
template <class TYPE>
typename QEL_Atomic_Op_Long_T<TYPE>::Binary_Fn
    QEL_Atomic_Op_Long_T<TYPE>::exchange_fn_ = multi_cpu_set<TYPE>.exchange;
template <class TYPE>
typename QEL_Atomic_Op_Long_T<TYPE>::Binary_Fn
    QEL_Atomic_Op_Long_T<TYPE>::exchange_add_fn_ =
        multi_cpu_set<TYPE>.exchange_add;

template <class TYPE> void QEL_Atomic_Op_Long_T<TYPE>::init_functions() {
  if (QEL_OS::num_processors() == 1)
    single_cpu_functions();
  else
    multi_cpu_functions();
}

template <class TYPE> void QEL_Atomic_Op_Long_T<TYPE>::single_cpu_functions() {
  install(single_cpu_set<TYPE>);
}

template <class TYPE> void QEL_Atomic_Op_Long_T<TYPE>::multi_cpu_functions() {
  install(multi_cpu_set<TYPE>);
}

template class QEL_Atomic_Op_Long_T<long>;
template class QEL_Atomic_Op_Long_T<unsigned long>;
