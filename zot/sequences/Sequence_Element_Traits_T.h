#ifndef ZOT_SEQUENCE_ELEMENT_TRAITS_T_H
#define ZOT_SEQUENCE_ELEMENT_TRAITS_T_H

// How the sequence templates initialise, copy, move and release elements:
// values by assignment, strings through the CORBA string functions,
// references through the interface's ZOT::Objref_Traits.

#include <algorithm>
#include <utility>

#include "zot/types/CORBA_String.h"
#include "zot/types/Objref_Traits_T.h"

namespace ZOT {
namespace details {

template <typename T> struct value_traits {
  typedef T value_type;

  // A value-initialised element: zero for basic types, all-zero members
  // for structs.
  static void initialize_range(T *begin, T *end) { std::fill(begin, end, T()); }
  // Elements cut off by a shorter length go back to the default.
  static void release_range(T *begin, T *end) { std::fill(begin, end, T()); }
  static void copy_range(const T *begin, const T *end, T *dst) {
    std::copy(begin, end, dst);
  }
  static void move_range(T *begin, T *end, T *dst) {
    std::copy(begin, end, dst);
  }
};

// The range operations of elements that own what they point to (strings,
// references), from the element's default_initializer, duplicate and
// release.
template <class ELEMENT, typename VALUE> struct owning_range_traits {
  static void initialize_range(VALUE *begin, VALUE *end) {
    std::fill(begin, end, ELEMENT::default_initializer());
  }
  static void release_range(VALUE *begin, VALUE *end) {
    for (VALUE *p = begin; p != end; ++p) {
      ELEMENT::release(*p);
      *p = ELEMENT::default_initializer();
    }
  }
  // Copies into slots that hold a default or null.
  static void copy_range(const VALUE *begin, const VALUE *end, VALUE *dst) {
    for (const VALUE *p = begin; p != end; ++p, ++dst) {
      VALUE copy = ELEMENT::duplicate(*p);
      std::swap(*dst, copy);
      ELEMENT::release(copy);
    }
  }
  // The destination slots must be null: they take the elements over.
  static void move_range(VALUE *begin, VALUE *end, VALUE *dst) {
    std::swap_ranges(begin, end, dst);
  }
};

// Elements of type charT*, each an owned CORBA string (possibly the shared
// empty one) or null.
template <typename charT>
struct string_traits : owning_range_traits<string_traits<charT>, charT *> {
  typedef charT char_type;
  typedef charT *value_type;
  typedef string_traits_base<charT> base;

  static value_type default_initializer() {
    return base::default_initializer();
  }
  static value_type duplicate(const charT *s) {
    return s != nullptr ? base::duplicate(s) : nullptr;
  }
  static void release(value_type s) { base::release(s); }
};

// Elements of type object_t*, each holding one reference or nil.
template <typename object_t>
struct object_reference_traits
    : owning_range_traits<object_reference_traits<object_t>, object_t *> {
  typedef object_t *value_type;
  typedef Objref_Traits<object_t> objref;

  static value_type default_initializer() { return objref::nil(); }
  static value_type duplicate(value_type p) { return objref::duplicate(p); }
  static void release(value_type p) { objref::release(p); }
};

} // namespace details
} // namespace ZOT

#endif // ZOT_SEQUENCE_ELEMENT_TRAITS_T_H
