#ifndef ZOT_TEST_SUPPORT_ANY_TEXT_H
#define ZOT_TEST_SUPPORT_ANY_TEXT_H

// What an Any holds, as text a test can expect: the IDL type and the value
// ("long 5", "string hi", "boolean true"), "null string" for a null one,
// "object" or "nil object" for a reference, "empty" when it holds nothing,
// "kind <n>" for a kind not listed here and "bad <type>" when the value
// does not come out.

#include <sstream>
#include <string>

#include "zot/any_typecode/Any.h"
#include "zot/policies/Object.h"

namespace zot_test {

namespace any_text_detail {

// "<type> <value>" once extracted, else "bad <type>".
template <typename T>
std::string text(const char *type, bool extracted, const T &value) {
  if (!extracted)
    return std::string("bad ") + type;
  std::ostringstream out;
  out << std::boolalpha << type << ' ' << value;
  return out.str();
}

template <typename T>
std::string basic(const CORBA::Any &any, const char *type) {
  T value{};
  const bool extracted = any >>= value;
  return text(type, extracted, value);
}

} // namespace any_text_detail

inline std::string any_text(const CORBA::Any &any) {
  using namespace any_text_detail;
  CORBA::TypeCode_var type = any.type();
  switch (type->kind()) {
  case CORBA::tk_null:
    return "empty";
  case CORBA::tk_short:
    return basic<CORBA::Short>(any, "short");
  case CORBA::tk_ushort:
    return basic<CORBA::UShort>(any, "ushort");
  case CORBA::tk_long:
    return basic<CORBA::Long>(any, "long");
  case CORBA::tk_ulong:
    return basic<CORBA::ULong>(any, "ulong");
  case CORBA::tk_longlong:
    return basic<CORBA::LongLong>(any, "longlong");
  case CORBA::tk_ulonglong:
    return basic<CORBA::ULongLong>(any, "ulonglong");
  case CORBA::tk_float:
    return basic<CORBA::Float>(any, "float");
  case CORBA::tk_double:
    return basic<CORBA::Double>(any, "double");
  // The types that share C++ types with the integers come out through
  // their CDR wrappers.
  case CORBA::tk_boolean: {
    CORBA::Boolean value = false;
    const bool extracted = any >>= QEL_InputCDR::to_boolean(value);
    return text("boolean", extracted, value);
  }
  case CORBA::tk_char: {
    CORBA::Char value = 0;
    const bool extracted = any >>= QEL_InputCDR::to_char(value);
    return text("char", extracted, value);
  }
  case CORBA::tk_octet: {
    CORBA::Octet value = 0;
    const bool extracted = any >>= QEL_InputCDR::to_octet(value);
    return text("octet", extracted, static_cast<int>(value));
  }
  case CORBA::tk_wchar: {
    CORBA::WChar value = 0;
    const bool extracted = any >>= QEL_InputCDR::to_wchar(value);
    return text("wchar", extracted, static_cast<long>(value));
  }
  case CORBA::tk_string: {
    const char *s = nullptr;
    if (!(any >>= s))
      return "bad string";
    return s != nullptr ? std::string("string ") + s : "null string";
  }
  case CORBA::tk_wstring: {
    const CORBA::WChar *s = nullptr;
    if (!(any >>= s))
      return "bad wstring";
    std::string narrow;
    for (; *s != 0; ++s)
      narrow += static_cast<char>(*s);
    return "wstring " + narrow;
  }
  case CORBA::tk_objref: {
    CORBA::Object_ptr obj = nullptr;
    if (!(any >>= CORBA::Any::to_object(obj)))
      return "bad object";
    const CORBA::Object_var held(obj);
    return CORBA::is_nil(held.in()) ? "nil object" : "object";
  }
  default:
    return "kind " + std::to_string(type->kind());
  }
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_ANY_TEXT_H
