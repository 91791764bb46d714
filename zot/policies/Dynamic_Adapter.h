#ifndef ZOT_DYNAMIC_ADAPTER_H
#define ZOT_DYNAMIC_ADAPTER_H

// How the core reaches a dynamic-invocation library ("Dynamic_Adapter"):
// requests made at run time rather than through generated stubs.

#include "qel/Service_Object.h"
#include "zot/types/CORBA_Fwd.h"

namespace CORBA {
class ORB;
class Request;
class NVList;
class NamedValue;
class ExceptionList;
typedef ORB *ORB_ptr;
typedef Request *Request_ptr;
typedef NVList *NVList_ptr;
typedef NamedValue *NamedValue_ptr;
typedef ExceptionList *ExceptionList_ptr;
} // namespace CORBA

class ZOT_Dynamic_Adapter : public QEL_Service_Object {
public:
  ~ZOT_Dynamic_Adapter() override = default;

  // The request of CORBA::Object::_create_request; `exceptions` may be
  // null.
  virtual void create_request(CORBA::Object_ptr obj, CORBA::ORB_ptr orb,
                              const char *operation, CORBA::NVList_ptr arg_list,
                              CORBA::NamedValue_ptr result,
                              CORBA::ExceptionList_ptr exceptions,
                              CORBA::Request_ptr &request,
                              CORBA::ULong req_flags) = 0;
  // A new request of CORBA::Object::_request.
  virtual CORBA::Request_ptr request(CORBA::Object_ptr obj, CORBA::ORB_ptr orb,
                                     const char *operation) = 0;
  // A new, empty exception list.
  virtual void create_exception_list(CORBA::ExceptionList_ptr &list) = 0;
};

#endif // ZOT_DYNAMIC_ADAPTER_H
