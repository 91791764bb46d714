#ifndef ZOT_UNBOUNDED_VALUE_SEQUENCE_T_H
#define ZOT_UNBOUNDED_VALUE_SEQUENCE_T_H

// Sequences of fixed-size basic values and of structs, held in a plain
// array. Octets have a specialisation of their own (Unbounded_Octet_
// Sequence.h) that can share a received message block.

#include "zot/sequences/Generic_Sequence_T.h"
#include "zot/sequences/Sequence_Allocation_Traits_T.h"
#include "zot/sequences/Sequence_Element_Traits_T.h"

namespace ZOT {

template <typename T>
class unbounded_value_sequence
    : public details::generic_sequence<
          T, details::unbounded_value_allocation_traits<T>,
          details::value_traits<T>> {
public:
  typedef details::generic_sequence<
      T, details::unbounded_value_allocation_traits<T>,
      details::value_traits<T>>
      implementation_type;
  using implementation_type::implementation_type;
};

} // namespace ZOT

// Every user of the template sees the octet specialisation.
#include "zot/sequences/Unbounded_Octet_Sequence.h"

#endif // ZOT_UNBOUNDED_VALUE_SEQUENCE_T_H
