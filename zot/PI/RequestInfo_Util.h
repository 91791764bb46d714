#ifndef ZOT_PI_REQUESTINFO_UTIL_H
#define ZOT_PI_REQUESTINFO_UTIL_H

// New empty values for request information results, owned by the caller;
// NO_MEMORY when one cannot be allocated.

#include "zot/PI/RequestInfo.h"

class ZOT_RequestInfo_Util {
public:
  static Dynamic::ParameterList *make_parameter_list();
  static Dynamic::ExceptionList *make_exception_list();
  static Dynamic::ContextList *make_context_list();
  static Dynamic::RequestContext *make_request_context();
  // Typed void when `tk_void_any`, else empty.
  static CORBA::Any *make_any(CORBA::Boolean tk_void_any);
};

#endif // ZOT_PI_REQUESTINFO_UTIL_H
