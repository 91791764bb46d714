#ifndef ZOT_UNBOUNDED_BASIC_STRING_SEQUENCE_T_H
#define ZOT_UNBOUNDED_BASIC_STRING_SEQUENCE_T_H

// Sequences of narrow or wide CORBA strings, each element owned by the
// sequence (when it owns its buffer). New elements are the shared empty
// string, so they cost no allocation.

#include "zot/sequences/Generic_Sequence_T.h"
#include "zot/sequences/Sequence_Allocation_Traits_T.h"
#include "zot/sequences/Sequence_Element_T.h"
#include "zot/sequences/Sequence_Element_Traits_T.h"

namespace ZOT {

template <typename charT>
class unbounded_basic_string_sequence
    : public details::generic_sequence<
          charT *,
          details::unbounded_reference_allocation_traits<
              charT *, details::string_traits<charT>>,
          details::string_traits<charT>> {
public:
  typedef details::string_traits<charT> element_traits;
  typedef details::generic_sequence<
      charT *,
      details::unbounded_reference_allocation_traits<charT *, element_traits>,
      element_traits>
      implementation_type;
  typedef const charT *const_value_type;
  typedef details::string_sequence_element<element_traits> element_type;

  using implementation_type::implementation_type;

  const_value_type operator[](CORBA::ULong i) const {
    return implementation_type::operator[](i);
  }
  element_type operator[](CORBA::ULong i) {
    return element_type(implementation_type::operator[](i), this->release());
  }
};

} // namespace ZOT

#endif // ZOT_UNBOUNDED_BASIC_STRING_SEQUENCE_T_H
