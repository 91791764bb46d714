/*
 * Every factory goes through one template that allocates without throwing and raises on null, so
 * callers get a usable object or an exception.
 */
#include "zot/PI/RequestInfo_Util.h"

#include <new>

#include "zot/PI/PI_Raise.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

template <class T> T *made() {
  // The nothrow form covers only the allocation; an exception from T's constructor still reaches
  // the caller.
  T *const value = new (std::nothrow) T;
  if (value == nullptr)
    ZOT::PI::raise_no_memory();
  return value;
}

} // namespace

Dynamic::ParameterList *ZOT_RequestInfo_Util::make_parameter_list() {
  return made<Dynamic::ParameterList>();
}

Dynamic::ExceptionList *ZOT_RequestInfo_Util::make_exception_list() {
  return made<Dynamic::ExceptionList>();
}

Dynamic::ContextList *ZOT_RequestInfo_Util::make_context_list() {
  return made<Dynamic::ContextList>();
}

Dynamic::RequestContext *ZOT_RequestInfo_Util::make_request_context() {
  return made<Dynamic::RequestContext>();
}

CORBA::Any *ZOT_RequestInfo_Util::make_any(CORBA::Boolean tk_void_any) {
  CORBA::Any *const any = made<CORBA::Any>();
  // When false, the Any stays as its default constructor left it.
  if (tk_void_any)
    any->_zot_set_typecode(CORBA::_tc_void);
  return any;
}
