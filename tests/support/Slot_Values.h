#ifndef ZOT_TEST_SUPPORT_SLOT_VALUES_H
#define ZOT_TEST_SUPPORT_SLOT_VALUES_H

// PICurrent slot values as shorts: an Any holding one, and the short a
// slot Any returned by get_slot holds (-1 when it is empty).

#include <memory>

#include "zot/any_typecode/Any.h"

namespace zot_test {

inline CORBA::Any short_any(CORBA::Short v) {
  CORBA::Any a;
  a <<= v;
  return a;
}

// Takes `slot` over.
inline CORBA::Short slot_value(CORBA::Any *slot) {
  std::unique_ptr<CORBA::Any> held(slot);
  CORBA::Short v = -1;
  return (*held >>= v) ? v : -1;
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_SLOT_VALUES_H
