#ifndef ZOT_UNBOUNDED_OBJECT_REFERENCE_SEQUENCE_T_H
#define ZOT_UNBOUNDED_OBJECT_REFERENCE_SEQUENCE_T_H

// Sequences of references to one interface (OBJECT) with its reference
// holder (VAR); each element holds one reference or nil. New elements are
// nil; an owning buffer releases its elements.

#include "zot/sequences/Generic_Sequence_T.h"
#include "zot/sequences/Sequence_Allocation_Traits_T.h"
#include "zot/sequences/Sequence_Element_T.h"
#include "zot/sequences/Sequence_Element_Traits_T.h"

namespace ZOT {

template <typename OBJECT, typename VAR>
class unbounded_object_reference_sequence
    : public details::generic_sequence<
          OBJECT *,
          details::unbounded_reference_allocation_traits<
              OBJECT *, details::object_reference_traits<OBJECT>>,
          details::object_reference_traits<OBJECT>> {
public:
  typedef OBJECT object_type;
  typedef details::object_reference_traits<OBJECT> element_traits;
  typedef details::generic_sequence<
      OBJECT *,
      details::unbounded_reference_allocation_traits<OBJECT *, element_traits>,
      element_traits>
      implementation_type;
  typedef details::object_reference_sequence_element<element_traits, VAR>
      element_type;

  using implementation_type::implementation_type;

  OBJECT *operator[](CORBA::ULong i) const {
    return implementation_type::operator[](i);
  }
  element_type operator[](CORBA::ULong i) {
    return element_type(implementation_type::operator[](i), this->release());
  }
};

} // namespace ZOT

#endif // ZOT_UNBOUNDED_OBJECT_REFERENCE_SEQUENCE_T_H
