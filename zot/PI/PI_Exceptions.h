#ifndef ZOT_PI_PI_EXCEPTIONS_H
#define ZOT_PI_PI_EXCEPTIONS_H

// The two interceptor exceptions that travel: a forward to another object
// raised by an interceptor, and a slot id beyond the allocated slots.

#include "zot/policies/Object.h"
#include "zot/cdr/User_Exception_T.h"
#include "zot/any_typecode/Any_Value_Operators.h"

namespace CORBA {
class Any;
}

namespace PortableInterceptor {

extern CORBA::TypeCode_ptr const _tc_ForwardRequest;
extern CORBA::TypeCode_ptr const _tc_InvalidSlot;

class ForwardRequest : public ZOT_User_Exception_T<ForwardRequest> {
public:
  ForwardRequest();
  // Keeps its own reference to `forward`.
  explicit ForwardRequest(CORBA::Object_ptr forward);
  ForwardRequest(const ForwardRequest &src) = default;
  ForwardRequest &operator=(const ForwardRequest &src) = default;
  ~ForwardRequest() override;

  CORBA::TypeCode_ptr _zot_type() const override;

  CORBA::Object_var forward;
};

class InvalidSlot : public ZOT_User_Exception_T<InvalidSlot> {
public:
  InvalidSlot();
  CORBA::TypeCode_ptr _zot_type() const override;
};

// The repository id, then the members; extraction reads the members only
// (the caller has read the id).
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const ForwardRequest &e);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, ForwardRequest &e);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const InvalidSlot &e);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, InvalidSlot &e);

} // namespace PortableInterceptor

ZOT_DECLARE_ANY_VALUE_OPERATORS(PortableInterceptor, ForwardRequest)
ZOT_DECLARE_ANY_VALUE_OPERATORS(PortableInterceptor, InvalidSlot)

#endif // ZOT_PI_PI_EXCEPTIONS_H
