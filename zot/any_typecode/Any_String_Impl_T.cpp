// The Any operators of strings and wide strings.

#include "zot/any_typecode/Any_String_Impl_T.h"

#include <new>

#include "zot/any_typecode/Dynamic_Variants.h"

namespace {

// Inserts `text` (may be null), of at most `bound` characters when `bound`
// is not 0: a longer text changes nothing. The holder takes `text` over
// when `nocopy`, else a copy.
template <class Holder, typename charT>
void insert_string(CORBA::Any &any, CORBA::TypeCode_ptr unbounded,
                   ZOT::Any_Impl::_zot_destructor destructor, const charT *text,
                   CORBA::ULong bound, bool nocopy) {
  typedef typename Holder::traits traits;
  // With a bound of 5, "abcde" passes and "abcdef" returns here, before anything is copied, so a
  // nocopy text still belongs to the caller.
  if (bound != 0 && text != nullptr && traits::length(text) > bound)
    return;
  // A null text is kept as null (the copy said EINVAL).
  charT *const value =
      nocopy ? const_cast<charT *>(text) : traits::duplicate(text);
  // Only a failed copy stops here; a null text goes on and is held as a null value.
  if (value == nullptr && text != nullptr)
    return;
  // This reference is the function's own and is dropped on return, as the holder's constructor
  // takes another.
  CORBA::TypeCode_var tc(CORBA::TypeCode::_duplicate(unbounded));
  if (bound != 0)
    tc = new (std::nothrow)
        ZOT::TypeCode::Dynamic_String(unbounded->kind(), bound);
  // Set here because a nil TypeCode skips insert(), which reports its own lack of memory.
  if (tc.in() == nullptr)
    errno = ENOMEM;
  if (tc.in() == nullptr ||
      !Holder::insert(any, destructor, tc.in(), value, bound)) {
    // The holder was not made, so the copy is freed here, while a nocopy text stays with the
    // caller.
    if (!nocopy)
      traits::release(value);
  }
}

} // namespace

namespace CORBA {

using ZOT::Any_String_Impl;
using ZOT::Any_WString_Impl;

void operator<<=(Any &any, const char *x) {
  insert_string<Any_String_Impl>(
      any, _tc_string, ZOT::Any_Impl::_zot_any_string_destructor, x, 0, false);
}

void operator<<=(Any &any, const WChar *x) {
  insert_string<Any_WString_Impl>(any, _tc_wstring,
                                  ZOT::Any_Impl::_zot_any_wstring_destructor, x,
                                  0, false);
}

void operator<<=(Any &any, const std::string &x) {
  // Passed on as a null-terminated string, so the value ends at the first embedded null character.
  any <<= x.c_str();
}

void operator<<=(Any &any, const std::wstring &x) {
  any <<= x.c_str();
}

void operator<<=(Any &, std::string *) {}

void operator<<=(Any &, std::wstring *) {}

void Any::operator<<=(QEL_OutputCDR::from_string x) {
  // With nocopy_ the holder later frees the text with CORBA::string_free, so it must come from the
  // matching CORBA allocator and not be freed by the caller after success.
  insert_string<Any_String_Impl>(*this, _tc_string,
                                 ZOT::Any_Impl::_zot_any_string_destructor,
                                 x.val_, x.bound_, x.nocopy_);
}

void Any::operator<<=(QEL_OutputCDR::from_wstring x) {
  insert_string<Any_WString_Impl>(*this, _tc_wstring,
                                  ZOT::Any_Impl::_zot_any_wstring_destructor,
                                  x.val_, x.bound_, x.nocopy_);
}

Boolean operator>>=(const Any &any, const char *&x) {
  // Bound 0 matches unbounded strings only: an Any whose TypeCode is a string of bound 5 gives
  // false. The pointer stays owned by the holder, so it is valid only while that holder lives.
  return Any_String_Impl::extract(
      any, ZOT::Any_Impl::_zot_any_string_destructor, _tc_string, x, 0);
}

Boolean operator>>=(const Any &any, const WChar *&x) {
  return Any_WString_Impl::extract(
      any, ZOT::Any_Impl::_zot_any_wstring_destructor, _tc_wstring, x, 0);
}

Boolean operator>>=(const Any &any, std::string &x) {
  const char *s = nullptr;
  const Boolean found = any >>= s;
  // Building a std::string from null is undefined, so x is left as it was both when extraction
  // fails and when the held string is null; in the second case the result is still true.
  if (s != nullptr)
    x = s;
  return found;
}

Boolean operator>>=(const Any &any, std::wstring &x) {
  const WChar *s = nullptr;
  const Boolean found = any >>= s;
  // Guards against null as in the narrow version: true can come back with x unchanged.
  if (s != nullptr)
    x = s;
  return found;
}

Boolean Any::operator>>=(QEL_InputCDR::to_string x) const {
  const char *s = nullptr;
  // The bound must match exactly, not merely be large enough: asking for 8 from a string type of
  // bound 5 fails.
  const Boolean found =
      Any_String_Impl::extract(*this, ZOT::Any_Impl::_zot_any_string_destructor,
                               _tc_string, s, x.bound_);
  // The cast drops const but gives no ownership: the holder still frees the string. On failure
  // this stores null, since extract() clears s first.
  x.val_ = const_cast<char *>(s);
  return found;
}

Boolean Any::operator>>=(QEL_InputCDR::to_wstring x) const {
  const WChar *s = nullptr;
  const Boolean found = Any_WString_Impl::extract(
      *this, ZOT::Any_Impl::_zot_any_wstring_destructor, _tc_wstring, s,
      x.bound_);
  x.val_ = const_cast<WChar *>(s);
  return found;
}

} // namespace CORBA
