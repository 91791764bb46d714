#ifndef ZOT_OBJREF_TRAITS_T_H
#define ZOT_OBJREF_TRAITS_T_H

// What the reference holders and the reference sequences need of an
// interface: each interface specialises ZOT::Objref_Traits with
//   static T *duplicate(T *);        one more reference (nil stays nil)
//   static void release(T *);        one fewer (nil ignored)
//   static T *nil();
//   static bool marshal(const T *, ZOT_OutputCDR &);
// and declares `bool operator>>(ZOT_InputCDR &, T *&)`.

namespace ZOT {

template <typename T> struct Objref_Traits;

} // namespace ZOT

#endif // ZOT_OBJREF_TRAITS_T_H
