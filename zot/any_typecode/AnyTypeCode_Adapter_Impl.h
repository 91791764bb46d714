#ifndef ZOT_ANY_TYPECODE_ANYTYPECODE_ADAPTER_IMPL_H
#define ZOT_ANY_TYPECODE_ANYTYPECODE_ADAPTER_IMPL_H

// The "AnyTypeCode_Adapter" service: what the core asks of this library
// (exception TypeCodes, Any insertion of basic values, strings, policies,
// the basic sequences and object references). Registered, suspended, when the
// library is loaded. The TypeCodes it returns are the library's static
// constants: the caller neither duplicates nor releases them.

#include "qel/Static_Svc_Descriptor.h"
#include "zot/types/AnyTypeCode_Adapter.h"

class ZOT_AnyTypeCode_Adapter_Impl : public ZOT_AnyTypeCode_Adapter {
public:
#define ZOT_ANYTYPECODE_ADAPTER_IMPL_TYPE(NAME)                                \
  CORBA::TypeCode_ptr _zot_type_##NAME() const override;
  ZOT_SYSTEM_EXCEPTIONS(ZOT_ANYTYPECODE_ADAPTER_IMPL_TYPE)
#undef ZOT_ANYTYPECODE_ADAPTER_IMPL_TYPE
  CORBA::TypeCode_ptr _zot_type_WrongTransaction() const override;
  CORBA::TypeCode_ptr _zot_type_PolicyError() const override;
  CORBA::TypeCode_ptr _zot_type_InvalidPolicies() const override;

  void insert_into_any(CORBA::Any *any, const char *value) override;
  void insert_into_any(CORBA::Any *any, const wchar_t *value) override;
  void insert_into_any(CORBA::Any *any, const std::string &value) override;
  void insert_into_any(CORBA::Any *any, const std::wstring &value) override;
  void insert_into_any(CORBA::Any *any, CORBA::Policy *value) override;
  void insert_into_any(CORBA::Any *any, CORBA::Policy **value) override;
  void insert_into_any(CORBA::Any *any, CORBA::ULong value) override;
  void insert_into_any(CORBA::Any *any, CORBA::Long value) override;
  void insert_into_any(CORBA::Any *any, CORBA::Short value) override;
  void insert_into_any(CORBA::Any *any, CORBA::UShort value) override;
  void insert_into_any(CORBA::Any *any, CORBA::Float value) override;
  void insert_into_any(CORBA::Any *any, CORBA::Double value) override;
  void insert_into_any(CORBA::Any *any, CORBA::LongLong value) override;
  void insert_into_any(CORBA::Any *any, CORBA::ULongLong value) override;
  void insert_into_any(CORBA::Any *any, CORBA::LongDouble value) override;
  void insert_into_any(CORBA::Any *any,
                       QEL_OutputCDR::from_wchar value) override;
  void insert_into_any(CORBA::Any *any,
                       QEL_OutputCDR::from_char value) override;
  void insert_into_any(CORBA::Any *any,
                       QEL_OutputCDR::from_octet value) override;
  void insert_into_any(CORBA::Any *any,
                       QEL_OutputCDR::from_boolean value) override;
#define ZOT_ANYTYPECODE_ADAPTER_IMPL_SEQ(N)                                    \
  void insert_into_any(CORBA::Any *any, const CORBA::N &value) override;
  ZOT_ANYTYPECODE_ADAPTER_SEQUENCES(ZOT_ANYTYPECODE_ADAPTER_IMPL_SEQ)
#undef ZOT_ANYTYPECODE_ADAPTER_IMPL_SEQ
  void insert_into_any(CORBA::Any *any, CORBA::Object_ptr value) override;

  // Registers the descriptor with the current configuration (an existing
  // service of the name stays); the configurator's result.
  static int Initializer();
};

QEL_STATIC_SVC_DECLARE(ZOT_AnyTypeCode_Adapter_Impl)
QEL_FACTORY_DECLARE(ZOT_AnyTypeCode_Adapter_Impl)

#endif // ZOT_ANY_TYPECODE_ANYTYPECODE_ADAPTER_IMPL_H
