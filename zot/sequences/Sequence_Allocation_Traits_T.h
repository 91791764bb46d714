#ifndef ZOT_SEQUENCE_ALLOCATION_TRAITS_T_H
#define ZOT_SEQUENCE_ALLOCATION_TRAITS_T_H

// How sequence buffers are made and freed.
//
// Value elements live in a plain array (class elements default-constructed,
// basic ones left unset). String and reference elements live in pointer
// slots with a hidden slot in front that holds the address just past the
// last slot, so that freebuf can release every slot without being told the
// maximum: [end][e0][e1]...[e(max-1)], the buffer pointer addressing e0.

#include <cstddef>

#include "zot/types/Basic_Types.h"

namespace ZOT {
namespace details {

template <typename T> struct unbounded_value_allocation_traits {
  typedef T value_type;

  static value_type *allocbuf(CORBA::ULong maximum) {
    return new value_type[maximum];
  }
  // The same: the caller assigns every slot it uses.
  static value_type *allocbuf_noinit(CORBA::ULong maximum) {
    return allocbuf(maximum);
  }
  static void freebuf(value_type *buffer) { delete[] buffer; }
};

// ELEMENT_TRAITS says what an element's default is and how one is
// released.
template <typename T, class ELEMENT_TRAITS>
struct unbounded_reference_allocation_traits {
  typedef T value_type;

  // Every slot holds the element's default (the shared empty string, nil).
  static value_type *allocbuf(CORBA::ULong maximum) {
    value_type *const buffer = allocbuf_noinit(maximum);
    ELEMENT_TRAITS::initialize_range(buffer, buffer + maximum);
    return buffer;
  }
  // Every slot null, for slots about to be filled.
  static value_type *allocbuf_noinit(CORBA::ULong maximum) {
    const size_t slots = static_cast<size_t>(maximum) + 1;
    value_type *const all = new value_type[slots];
    all[0] = reinterpret_cast<value_type>(all + slots);
    for (size_t i = 1; i < slots; ++i)
      all[i] = nullptr;
    return all + 1;
  }
  // Releases every slot up to the hidden end address, then the array.
  static void freebuf(value_type *buffer) {
    if (buffer == nullptr)
      return;
    value_type *const end = reinterpret_cast<value_type *>(buffer[-1]);
    for (value_type *p = buffer; p != end; ++p)
      ELEMENT_TRAITS::release(*p);
    delete[](buffer - 1);
  }
};

} // namespace details
} // namespace ZOT

#endif // ZOT_SEQUENCE_ALLOCATION_TRAITS_T_H
