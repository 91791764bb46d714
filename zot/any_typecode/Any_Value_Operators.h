#ifndef ZOT_ANY_TYPECODE_ANY_VALUE_OPERATORS_H
#define ZOT_ANY_TYPECODE_ANY_VALUE_OPERATORS_H

// The Any operators of a struct, union, sequence or user exception M::N
// with TypeCode M::_tc_N, declared and defined the same way in every
// library that has such types: any <<= t (a copy), any <<= new T (taken
// over), any >>= const T* / T* (lent: the Any keeps the value).

#define ZOT_DECLARE_ANY_VALUE_OPERATORS(M, N)                                  \
  void operator<<=(CORBA::Any &any, const M::N &value);                        \
  void operator<<=(CORBA::Any &any, M::N *value);                              \
  CORBA::Boolean operator>>=(const CORBA::Any &any, const M::N *&value);       \
  CORBA::Boolean operator>>=(const CORBA::Any &any, M::N *&value);

// Needs "zot/any_typecode/Any_Dual_Impl_T.h".
#define ZOT_DEFINE_ANY_VALUE_OPERATORS(M, N)                                   \
  void operator<<=(CORBA::Any &any, const M::N &value) {                       \
    ZOT::Any_Dual_Impl_T<M::N>::insert_copy(any, &M::N::_zot_any_destructor,   \
                                            M::_tc_##N, value);                \
  }                                                                            \
  void operator<<=(CORBA::Any &any, M::N *value) {                             \
    ZOT::Any_Dual_Impl_T<M::N>::insert(any, &M::N::_zot_any_destructor,        \
                                       M::_tc_##N, value);                     \
  }                                                                            \
  CORBA::Boolean operator>>=(const CORBA::Any &any, const M::N *&value) {      \
    return ZOT::Any_Dual_Impl_T<M::N>::extract(                                \
        any, &M::N::_zot_any_destructor, M::_tc_##N, value);                   \
  }                                                                            \
  CORBA::Boolean operator>>=(const CORBA::Any &any, M::N *&value) {            \
    const M::N *lent = nullptr;                                                \
    const CORBA::Boolean found = any >>= lent;                                 \
    value = const_cast<M::N *>(lent);                                          \
    return found;                                                              \
  }

#endif // ZOT_ANY_TYPECODE_ANY_VALUE_OPERATORS_H
