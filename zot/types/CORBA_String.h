#ifndef ZOT_CORBA_STRING_H
#define ZOT_CORBA_STRING_H

// CORBA strings: every string that crosses the CORBA programming interface
// is a heap array made and released by these functions, so that a string
// made in one library can be freed in another. Empty strings made by the
// dup functions are one shared static array: copying an empty string costs
// no allocation and freeing it costs a comparison.
//
// ZOT::String_var<charT> owns one such string; ZOT::String_out<charT> refers
// to a pointer owned elsewhere (an out argument). CORBA::String_var and
// CORBA::WString_var (and their _out forms) are the two instances.

#include <cstring>
#include <cwchar>
#include <iosfwd>

#include "zot/types/Basic_Types.h"

namespace CORBA {

// A new array of `len` + 1 characters, the first one 0. Null with ENOMEM.
char *string_alloc(ULong len);
// A copy of `s`: the shared empty string when `s` is empty, null with
// EINVAL for a null `s` and with ENOMEM when memory runs out.
char *string_dup(const char *s);
// Accepts null and the shared empty string.
void string_free(char *s);

// As above for wide strings; the characters of a new array are not set.
WChar *wstring_alloc(ULong len);
WChar *wstring_dup(const WChar *s);
void wstring_free(WChar *s);

} // namespace CORBA

namespace ZOT {
namespace details {

// The allocation functions of one character type, for the holders and the
// string sequences.
template <typename charT> struct string_traits_base;

template <> struct string_traits_base<char> {
  typedef char char_type;
  static char *alloc(CORBA::ULong len) { return CORBA::string_alloc(len); }
  static char *duplicate(const char *s) { return CORBA::string_dup(s); }
  static void release(char *s) { CORBA::string_free(s); }
  static char *default_initializer() { return CORBA::string_dup(""); }
  static size_t length(const char *s) { return std::strlen(s); }
};

template <> struct string_traits_base<CORBA::WChar> {
  typedef CORBA::WChar char_type;
  static CORBA::WChar *alloc(CORBA::ULong len) {
    return CORBA::wstring_alloc(len);
  }
  static CORBA::WChar *duplicate(const CORBA::WChar *s) {
    return CORBA::wstring_dup(s);
  }
  static void release(CORBA::WChar *s) { CORBA::wstring_free(s); }
  static CORBA::WChar *default_initializer() { return CORBA::wstring_dup(L""); }
  static size_t length(const CORBA::WChar *s) { return std::wcslen(s); }
};

} // namespace details

template <typename charT> class String_out;

// Owns one CORBA string (or null).
template <typename charT> class String_var {
public:
  typedef details::string_traits_base<charT> traits;

  String_var() = default;
  // Takes `p` over.
  String_var(charT *p) : ptr_(p) {}
  // Copies `p`.
  String_var(const charT *p) : ptr_(p ? traits::duplicate(p) : nullptr) {}
  String_var(const String_var &s)
      : ptr_(s.ptr_ ? traits::duplicate(s.ptr_) : nullptr) {}
  ~String_var() { traits::release(ptr_); }

  String_var &operator=(charT *p) {
    if (p != ptr_) {
      traits::release(ptr_);
      ptr_ = p;
    }
    return *this;
  }
  String_var &operator=(const charT *p) {
    charT *const copy = p ? traits::duplicate(p) : nullptr;
    traits::release(ptr_);
    ptr_ = copy;
    return *this;
  }
  String_var &operator=(const String_var &s) {
    if (this != &s)
      *this = static_cast<const charT *>(s.ptr_);
    return *this;
  }

  operator charT *&() { return ptr_; }
  operator const charT *() const { return ptr_; }
  charT &operator[](CORBA::ULong i) { return ptr_[i]; }
  charT operator[](CORBA::ULong i) const { return ptr_[i]; }

  // The IDL parameter-passing forms.
  const charT *in() const { return ptr_; }
  charT *&inout() { return ptr_; }
  // Frees the held string first.
  charT *&out() {
    traits::release(ptr_);
    ptr_ = nullptr;
    return ptr_;
  }
  // Hands the string to the caller.
  charT *_retn() {
    charT *const p = ptr_;
    ptr_ = nullptr;
    return p;
  }
  charT *ptr() const { return ptr_; }

private:
  charT *ptr_ = nullptr;
};

// Refers to a pointer owned elsewhere; what is stored through it belongs to
// the owner of that pointer.
template <typename charT> class String_out {
public:
  typedef details::string_traits_base<charT> traits;

  String_out(charT *&p) : ptr_(p) { ptr_ = nullptr; }
  // Frees the holder's string and refers to its pointer.
  String_out(String_var<charT> &s) : ptr_(s.out()) {}
  String_out(const String_out &s) : ptr_(s.ptr_) {}

  String_out &operator=(const String_out &s) {
    ptr_ = s.ptr_;
    return *this;
  }
  String_out &operator=(charT *p) {
    ptr_ = p;
    return *this;
  }
  String_out &operator=(const charT *p) {
    ptr_ = p ? traits::duplicate(p) : nullptr;
    return *this;
  }
  String_out &operator=(const String_var<charT> &s) {
    ptr_ = s.in() ? traits::duplicate(s.in()) : nullptr;
    return *this;
  }

  operator charT *&() { return ptr_; }
  charT *&ptr() { return ptr_; }
  charT *ptr() const { return ptr_; }

private:
  charT *&ptr_;
};

// Stream output: the characters up to the terminator (wide characters as
// their decimal numbers, one after the other); a null string sets the
// stream's bad state.
std::ostream &operator<<(std::ostream &os, const String_var<char> &s);
std::ostream &operator<<(std::ostream &os, String_out<char> s);
std::ostream &operator<<(std::ostream &os, const String_var<CORBA::WChar> &s);
std::ostream &operator<<(std::ostream &os, String_out<CORBA::WChar> s);

// Stream input, from the beginning of the stream whatever its position:
// narrow forms read the first white-space-delimited word; wide forms take
// the stream's raw bytes four at a time as wide characters. The _var forms
// free the old string; the _out forms only store.
std::istream &operator>>(std::istream &is, String_var<char> &s);
std::istream &operator>>(std::istream &is, String_out<char> s);
std::istream &operator>>(std::istream &is, String_var<CORBA::WChar> &s);
std::istream &operator>>(std::istream &is, String_out<CORBA::WChar> s);

// Equality of the strings held (strcmp): for tables keyed by owned names.
struct String_Var_Equal_To {
  bool operator()(const String_var<char> &a, const String_var<char> &b) const {
    return std::strcmp(a.in(), b.in()) == 0;
  }
};

} // namespace ZOT

namespace CORBA {

typedef ZOT::String_var<char> String_var;
typedef ZOT::String_out<char> String_out;
typedef ZOT::String_var<WChar> WString_var;
typedef ZOT::String_out<WChar> WString_out;

} // namespace CORBA

#endif // ZOT_CORBA_STRING_H
