#ifndef QEL_TEST_SUPPORT_EXPECT_RAISES_H
#define QEL_TEST_SUPPORT_EXPECT_RAISES_H

// expect_raises<CORBA::BAD_PARAM>(minor, [&] { ... }): the call must raise
// that system exception with that minor code, COMPLETED_NO.
// raises_as<E>(e): whether e._raise() throws something caught as an E.

#include <gtest/gtest.h>

#include "zot/types/SystemException.h"

namespace zot_test {

template <class E, class F> void expect_raises(CORBA::ULong minor, F f) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const E &e) {
    EXPECT_EQ(minor, e.minor());
    EXPECT_EQ(CORBA::COMPLETED_NO, e.completed());
  }
}

template <class E> bool raises_as(const CORBA::Exception &e) {
  try {
    e._raise();
  } catch (const E &) {
    return true;
  } catch (...) {
  }
  return false;
}

} // namespace zot_test

#endif // QEL_TEST_SUPPORT_EXPECT_RAISES_H
