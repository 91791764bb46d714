#ifndef ZOT_SEQUENCE_ELEMENT_T_H
#define ZOT_SEQUENCE_ELEMENT_T_H

// What indexing a string or reference sequence gives: a handle on one slot
// that frees the slot's old value on assignment only when the sequence owns
// its buffer, and copies what it is given from a const source.

#include <utility>

#include "zot/types/Basic_Types.h"
#include "zot/types/CORBA_String.h"

namespace ZOT {
namespace details {

// One slot of a sequence: storing into it frees the old value only when the
// sequence owns its buffer.
template <class TRAITS> class sequence_slot {
protected:
  typedef typename TRAITS::value_type value_type;

  sequence_slot(value_type &slot, CORBA::Boolean release)
      : slot_(&slot), release_(release) {}

  void store(value_type value) {
    if (release_)
      TRAITS::release(*slot_);
    *slot_ = value;
  }

  value_type *slot_;
  CORBA::Boolean release_;
};

template <class TRAITS> class string_sequence_element : sequence_slot<TRAITS> {
  typedef sequence_slot<TRAITS> slot_base;

public:
  typedef typename TRAITS::char_type char_type;
  typedef char_type *value_type;
  typedef const char_type *const_value_type;

  string_sequence_element(value_type &slot, CORBA::Boolean release)
      : slot_base(slot, release) {}

  // Takes `rhs` over.
  string_sequence_element &operator=(value_type rhs) {
    this->store(rhs);
    return *this;
  }
  string_sequence_element &operator=(const_value_type rhs) {
    this->store(TRAITS::duplicate(rhs));
    return *this;
  }
  string_sequence_element &operator=(const String_var<char_type> &rhs) {
    this->store(TRAITS::duplicate(rhs.in()));
    return *this;
  }
  string_sequence_element &operator=(const string_sequence_element &rhs) {
    if (this != &rhs)
      this->store(TRAITS::duplicate(*rhs.slot_));
    return *this;
  }

  operator const_value_type() const { return *this->slot_; }
  const_value_type in() const { return *this->slot_; }
  value_type &inout() { return *this->slot_; }
  char_type &operator[](CORBA::ULong i) { return (*this->slot_)[i]; }
  char_type operator[](CORBA::ULong i) const { return (*this->slot_)[i]; }
};

// VAR is the interface's reference holder (its _var type).
template <class TRAITS, class VAR>
class object_reference_sequence_element : sequence_slot<TRAITS> {
  typedef sequence_slot<TRAITS> slot_base;

public:
  typedef typename TRAITS::value_type value_type;

  object_reference_sequence_element(value_type &slot, CORBA::Boolean release)
      : slot_base(slot, release) {}

  // Takes the reference `rhs` carries over.
  object_reference_sequence_element &operator=(value_type rhs) {
    this->store(rhs);
    return *this;
  }
  object_reference_sequence_element &operator=(const VAR &rhs) {
    this->store(TRAITS::duplicate(rhs.in()));
    return *this;
  }
  object_reference_sequence_element &
  operator=(const object_reference_sequence_element &rhs) {
    if (this != &rhs)
      this->store(TRAITS::duplicate(*rhs.slot_));
    return *this;
  }

  operator value_type() const { return *this->slot_; }
  value_type operator->() const { return *this->slot_; }
  value_type in() const { return *this->slot_; }
  value_type &inout() { return *this->slot_; }
};

} // namespace details
} // namespace ZOT

#endif // ZOT_SEQUENCE_ELEMENT_T_H
