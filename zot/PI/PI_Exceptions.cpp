/*
 * Gives two interceptor exceptions their identity and their CDR form. Each constructor hands the
 * repository id to the base, and insertion sends that id ahead of any member, so a reader can pick
 * the exception type before extracting the rest.
 */
#include "zot/PI/PI_Exceptions.h"

#include "zot/cdr/InputCDR.h"
#include "zot/PI/PI_Ids.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/any_typecode/Any_Dual_Impl_T.h"

namespace PortableInterceptor {

ForwardRequest::ForwardRequest()
    : ZOT_User_Exception_T(ZOT_PI_ID("ForwardRequest"), "ForwardRequest") {}

ForwardRequest::ForwardRequest(CORBA::Object_ptr f) : ForwardRequest() {
  // The var takes over the raw pointer assigned to it, so the duplicate leaves the caller's own
  // reference untouched.
  forward = CORBA::Object::_duplicate(f);
}

ForwardRequest::~ForwardRequest() = default;

CORBA::TypeCode_ptr ForwardRequest::_zot_type() const {
  return _tc_ForwardRequest;
}

InvalidSlot::InvalidSlot()
    : ZOT_User_Exception_T(ZOT_PI_ID("InvalidSlot"), "InvalidSlot") {}

CORBA::TypeCode_ptr InvalidSlot::_zot_type() const {
  return _tc_InvalidSlot;
}

bool operator<<(ZOT_OutputCDR &strm, const ForwardRequest &e) {
  return (strm << e._rep_id()) && (strm << e.forward.in());
}

bool operator>>(ZOT_InputCDR &strm, ForwardRequest &e) {
  // out() first drops any reference already held, so extracting into a used exception does not
  // leak.
  return strm >> e.forward.out();
}

bool operator<<(ZOT_OutputCDR &strm, const InvalidSlot &e) {
  return strm << e._rep_id();
}

// No members follow the id, so nothing is read and extraction cannot fail.
bool operator>>(ZOT_InputCDR &, InvalidSlot &) {
  return true;
}

} // namespace PortableInterceptor

ZOT_DEFINE_ANY_VALUE_OPERATORS(PortableInterceptor, ForwardRequest)
ZOT_DEFINE_ANY_VALUE_OPERATORS(PortableInterceptor, InvalidSlot)
