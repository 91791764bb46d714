#ifndef ZOT_TEST_ANY_VALUES_H
#define ZOT_TEST_ANY_VALUES_H

// Values for the Any tests: a three-member struct with its CDR form and
// TypeCode, a second struct class of the same layout, and Anys that keep a
// value in CDR form as one read from a stream does.

#include <functional>

#include "Dynamic_TypeCodes.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Any_Dual_Impl_T.h"
#include "zot/any_typecode/Unknown_IDL_Type.h"

namespace zot_test {

struct Point {
  CORBA::Long x = 0;
  CORBA::Long y = 0;
  CORBA::Long z = 0;
  static void _zot_any_destructor(void *p) { delete static_cast<Point *>(p); }
};
inline bool operator<<(ZOT_OutputCDR &cdr, const Point &p) {
  return (cdr << p.x) && (cdr << p.y) && (cdr << p.z);
}
inline bool operator>>(ZOT_InputCDR &cdr, Point &p) {
  return (cdr >> p.x) && (cdr >> p.y) && (cdr >> p.z);
}

// Another generated type of the same layout.
struct Triple {
  CORBA::Long a = 0;
  CORBA::Long b = 0;
  CORBA::Long c = 0;
  static void _zot_any_destructor(void *p) { delete static_cast<Triple *>(p); }
};
inline bool operator<<(ZOT_OutputCDR &cdr, const Triple &t) {
  return (cdr << t.a) && (cdr << t.b) && (cdr << t.c);
}
inline bool operator>>(ZOT_InputCDR &cdr, Triple &t) {
  return (cdr >> t.a) && (cdr >> t.b) && (cdr >> t.c);
}

inline CORBA::TypeCode_ptr point_tc(const char *id = "IDL:Point:1.0") {
  return make_struct(
      id, "Point",
      {{"x", CORBA::_tc_long}, {"y", CORBA::_tc_long}, {"z", CORBA::_tc_long}});
}

inline void insert(CORBA::Any &any, const Point &p, CORBA::TypeCode_ptr tc) {
  ZOT::Any_Dual_Impl_T<Point>::insert_copy(any, Point::_zot_any_destructor, tc,
                                           p);
}
inline bool extract(const CORBA::Any &any, const Point *&p,
                    CORBA::TypeCode_ptr tc) {
  return ZOT::Any_Dual_Impl_T<Point>::extract(any, Point::_zot_any_destructor,
                                              tc, p);
}

// Makes `any` keep, in CDR form under `tc`, what `write` puts in a stream
// of `byte_order`.
inline void hold_cdr(CORBA::Any &any, CORBA::TypeCode_ptr tc,
                     const std::function<bool(ZOT_OutputCDR &)> &write,
                     int byte_order = QEL_CDR::BYTE_ORDER_NATIVE) {
  ZOT_OutputCDR out(static_cast<size_t>(0), byte_order);
  if (!write(out))
    throw std::runtime_error("cannot write the held value");
  auto *const held = new ZOT::Unknown_IDL_Type(tc);
  held->_zot_get_cdr() = ZOT_InputCDR(out);
  any.replace(held);
}

} // namespace zot_test

#endif // ZOT_TEST_ANY_VALUES_H
