/*
 * Gets an enumerator's number from a label Any through CDR, using the bytes it holds or
 * marshalling its native value into a scratch stream.
 */
#include "zot/any_typecode/Union_Case_Enum_T.h"

namespace ZOT {
namespace TypeCode {

bool enum_label_value(const CORBA::Any &label, CORBA::ULong &value) {
  Any_Impl *const impl = label.impl();
  if (impl == nullptr)
    return false;
  if (impl->encoded()) {
    // Reading from a local stream leaves the held one's read position unmoved.
    ZOT_InputCDR in(static_cast<Unknown_IDL_Type *>(impl)->_zot_get_cdr());
    return in >> value;
  }
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  if (!impl->marshal_value(out))
    return false;
  ZOT_InputCDR in(out);
  return in >> value;
}

} // namespace TypeCode
} // namespace ZOT
