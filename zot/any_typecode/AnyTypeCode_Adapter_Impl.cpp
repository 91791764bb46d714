/*
 * Lets the core reach exception TypeCodes and Any insertion through a service instead of direct
 * calls. One macro generates the methods that return TypeCodes, another those that forward a value
 * to the insertion operator overload resolution picks for it. A constant at the end runs the
 * initializer during static initialization, which hands the service descriptor to the
 * configurator.
 */
#include "zot/any_typecode/AnyTypeCode_Adapter_Impl.h"

#include "qel/Service_Config.h"
#include "zot/any_typecode/Standard_Any.h"
#include "zot/any_typecode/SystemException_Any.h"
#include "zot/any_typecode/Unknown_IDL_Type.h"

// Token pasting ties the method to its constant: WrongTransaction yields
// _zot_type_WrongTransaction(), which returns CORBA::_tc_WrongTransaction.
#define ZOT_ANYTYPECODE_ADAPTER_IMPL_TYPE(NAME)                                \
  CORBA::TypeCode_ptr ZOT_AnyTypeCode_Adapter_Impl::_zot_type_##NAME() const { \
    return CORBA::_tc_##NAME;                                                  \
  }
// The header expands the same exception list, so declarations and definitions stay in step. An
// exception added to that list needs a _tc_ constant too.
ZOT_SYSTEM_EXCEPTIONS(ZOT_ANYTYPECODE_ADAPTER_IMPL_TYPE)
ZOT_ANYTYPECODE_ADAPTER_IMPL_TYPE(WrongTransaction)
ZOT_ANYTYPECODE_ADAPTER_IMPL_TYPE(PolicyError)
ZOT_ANYTYPECODE_ADAPTER_IMPL_TYPE(InvalidPolicies)
#undef ZOT_ANYTYPECODE_ADAPTER_IMPL_TYPE

// Every form is the copying insertion of its type, except Policy** which
// takes the reference over.
#define ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(T)                                 \
  void ZOT_AnyTypeCode_Adapter_Impl::insert_into_any(CORBA::Any *any,          \
                                                     T value) {                \
    *any <<= value;                                                            \
  }
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(const char *)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(const wchar_t *)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(const std::string &)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(const std::wstring &)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(CORBA::Policy *)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(CORBA::Policy **)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(CORBA::ULong)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(CORBA::Long)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(CORBA::Short)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(CORBA::UShort)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(CORBA::Float)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(CORBA::Double)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(CORBA::LongLong)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(CORBA::ULongLong)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(CORBA::LongDouble)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(QEL_OutputCDR::from_wchar)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(QEL_OutputCDR::from_char)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(QEL_OutputCDR::from_octet)
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(QEL_OutputCDR::from_boolean)
#define ZOT_ANYTYPECODE_ADAPTER_IMPL_SEQ(N)                                    \
  ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(const CORBA::N &)
ZOT_ANYTYPECODE_ADAPTER_SEQUENCES(ZOT_ANYTYPECODE_ADAPTER_IMPL_SEQ)
#undef ZOT_ANYTYPECODE_ADAPTER_IMPL_SEQ
ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT(CORBA::Object_ptr)
#undef ZOT_ANYTYPECODE_ADAPTER_IMPL_INSERT

int ZOT_AnyTypeCode_Adapter_Impl::Initializer() {
  // Making one CDR-held value creates the process-wide lock of such values
  // while loading is still single-threaded.
  (new ZOT::Unknown_IDL_Type(CORBA::TypeCode::_nil()))->_remove_ref();
  // The descriptor is defined further down by the static service macro; the header's declaration
  // makes it usable here.
  return QEL_Service_Config::current()->process_directive(
      qel_svc_desc_ZOT_AnyTypeCode_Adapter_Impl);
}

QEL_FACTORY_DEFINE(ZOT_AnyTypeCode_Adapter_Impl)
QEL_STATIC_SVC_DEFINE(ZOT_AnyTypeCode_Adapter_Impl, "AnyTypeCode_Adapter",
                      SVC_OBJ_T, DELETE_OBJECT | DELETE_SELF, 0)

namespace {
// Exists for the side effect of its initializer. C++ fixes no order between dynamic initializers
// of different source files, so Initializer must not count on those having run. A static link that
// leaves out this object file also leaves out the registration.
const int ZOT_Requires_ZOT_AnyTypeCode_Adapter_Impl =
    ZOT_AnyTypeCode_Adapter_Impl::Initializer();
} // namespace
