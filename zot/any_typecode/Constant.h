#ifndef ZOT_ANY_TYPECODE_CONSTANT_H
#define ZOT_ANY_TYPECODE_CONSTANT_H

// The storage of a static TypeCode. The TypeCode is built by a constexpr
// constructor, so it is in place before any static initialiser runs: a
// library that reads a constant of another one while it is itself being
// loaded never finds it unbuilt.
//
// The TypeCode is deliberately never destroyed. It owns nothing, so
// nothing is lost, and a library's exit handler that still reads it after
// its own library has begun to shut down finds it intact.

namespace ZOT {
namespace TypeCode {

template <class T> union Constant {
  T object;

  template <typename... Args>
  constexpr explicit Constant(Args... args) : object(args...) {}
  ~Constant() {}
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_CONSTANT_H
