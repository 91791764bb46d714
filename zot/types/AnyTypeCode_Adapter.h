#ifndef ZOT_ANYTYPECODE_ADAPTER_H
#define ZOT_ANYTYPECODE_ADAPTER_H

// How the core reaches the Any and TypeCode library without linking against
// it: that library registers an implementation of this service object under
// the name "AnyTypeCode_Adapter" when it is loaded.

#include <string>

#include "qel/OutputCDR.h"
#include "qel/Service_Object.h"
#include "zot/types/CORBA_Fwd.h"
#include "zot/types/SystemException_List.h"

namespace CORBA {
class Any;
class Policy;
class BooleanSeq;
class OctetSeq;
class CharSeq;
class WCharSeq;
class ShortSeq;
class UShortSeq;
class LongSeq;
class ULongSeq;
class LongLongSeq;
class ULongLongSeq;
class FloatSeq;
class DoubleSeq;
class LongDoubleSeq;
class StringSeq;
class WStringSeq;
} // namespace CORBA

// The standard sequences of the basic numeric and character types.
#define ZOT_BASIC_SEQUENCES(X)                                                 \
  X(BooleanSeq)                                                                \
  X(OctetSeq)                                                                  \
  X(CharSeq)                                                                   \
  X(WCharSeq)                                                                  \
  X(ShortSeq)                                                                  \
  X(UShortSeq)                                                                 \
  X(LongSeq)                                                                   \
  X(ULongSeq)                                                                  \
  X(LongLongSeq)                                                               \
  X(ULongLongSeq)                                                              \
  X(FloatSeq)                                                                  \
  X(DoubleSeq)                                                                 \
  X(LongDoubleSeq)

// The sequences the adapter inserts, in the order of its slots.
#define ZOT_ANYTYPECODE_ADAPTER_SEQUENCES(X)                                   \
  ZOT_BASIC_SEQUENCES(X)                                                       \
  X(StringSeq)                                                                 \
  X(WStringSeq)

class ZOT_AnyTypeCode_Adapter : public QEL_Service_Object {
public:
  ~ZOT_AnyTypeCode_Adapter() override;

  // The static TypeCode constants of the exceptions (no new reference).
#define ZOT_ANYTYPECODE_ADAPTER_TYPE(NAME)                                     \
  virtual CORBA::TypeCode_ptr _zot_type_##NAME() const = 0;
  ZOT_SYSTEM_EXCEPTIONS(ZOT_ANYTYPECODE_ADAPTER_TYPE)
#undef ZOT_ANYTYPECODE_ADAPTER_TYPE
  virtual CORBA::TypeCode_ptr _zot_type_WrongTransaction() const = 0;
  virtual CORBA::TypeCode_ptr _zot_type_PolicyError() const = 0;
  virtual CORBA::TypeCode_ptr _zot_type_InvalidPolicies() const = 0;

  // Stores a value in an Any (implemented by the Any library).
  virtual void insert_into_any(CORBA::Any *any, const char *value) = 0;
  virtual void insert_into_any(CORBA::Any *any, const wchar_t *value) = 0;
  virtual void insert_into_any(CORBA::Any *any, const std::string &value) = 0;
  virtual void insert_into_any(CORBA::Any *any, const std::wstring &value) = 0;
  // A copy of the reference.
  virtual void insert_into_any(CORBA::Any *any, CORBA::Policy *value) = 0;
  // Takes the reference over.
  virtual void insert_into_any(CORBA::Any *any, CORBA::Policy **value) = 0;
  virtual void insert_into_any(CORBA::Any *any, CORBA::ULong value) = 0;
  virtual void insert_into_any(CORBA::Any *any, CORBA::Long value) = 0;
  virtual void insert_into_any(CORBA::Any *any, CORBA::Short value) = 0;
  virtual void insert_into_any(CORBA::Any *any, CORBA::UShort value) = 0;
  virtual void insert_into_any(CORBA::Any *any, CORBA::Float value) = 0;
  virtual void insert_into_any(CORBA::Any *any, CORBA::Double value) = 0;
  virtual void insert_into_any(CORBA::Any *any, CORBA::LongLong value) = 0;
  virtual void insert_into_any(CORBA::Any *any, CORBA::ULongLong value) = 0;
  virtual void insert_into_any(CORBA::Any *any, CORBA::LongDouble value) = 0;
  virtual void insert_into_any(CORBA::Any *any,
                               QEL_OutputCDR::from_wchar value) = 0;
  virtual void insert_into_any(CORBA::Any *any,
                               QEL_OutputCDR::from_char value) = 0;
  virtual void insert_into_any(CORBA::Any *any,
                               QEL_OutputCDR::from_octet value) = 0;
  virtual void insert_into_any(CORBA::Any *any,
                               QEL_OutputCDR::from_boolean value) = 0;
  // The basic sequences, copied.
#define ZOT_ANYTYPECODE_ADAPTER_SEQ(N)                                         \
  virtual void insert_into_any(CORBA::Any *any, const CORBA::N &value) = 0;
  ZOT_ANYTYPECODE_ADAPTER_SEQUENCES(ZOT_ANYTYPECODE_ADAPTER_SEQ)
#undef ZOT_ANYTYPECODE_ADAPTER_SEQ
  // A copy of any object reference (nil too), typed as CORBA::Object: how
  // a holder shows the reference it carries to request interceptors.
  virtual void insert_into_any(CORBA::Any *any, CORBA::Object_ptr value) = 0;
};

namespace ZOT {

typedef CORBA::TypeCode_ptr (ZOT_AnyTypeCode_Adapter::*Exception_Type)() const;

// What an exception's _zot_type answers: `type` of the "AnyTypeCode_Adapter"
// service of the calling thread's current configuration, or, when that
// service is missing, the nil TypeCode after an error line in the log.
CORBA::TypeCode_ptr exception_type(Exception_Type type);

// The service through which argument holders put their values into Anys
// for request interceptors, or, when it is missing, null after an error
// line in the log.
ZOT_AnyTypeCode_Adapter *any_insertion_adapter();

} // namespace ZOT

#endif // ZOT_ANYTYPECODE_ADAPTER_H
