#ifndef ZOT_STRING_MANAGER_T_H
#define ZOT_STRING_MANAGER_T_H

// The string member of a generated struct or exception: owns its CORBA
// string like String_var, but starts as the (shared, allocation-free) empty
// string rather than null, so that a default-constructed struct marshals.

#include "zot/types/CORBA_String.h"

namespace ZOT {

template <typename charT> class String_Manager_T {
public:
  typedef details::string_traits_base<charT> traits;

  String_Manager_T() : ptr_(traits::default_initializer()) {}
  String_Manager_T(const String_Manager_T &rhs) : ptr_(copy(rhs.ptr_)) {}
  // Copies `s`.
  String_Manager_T(const charT *s) : ptr_(copy(s)) {}
  ~String_Manager_T() { traits::release(ptr_); }

  String_Manager_T &operator=(const String_Manager_T &rhs) {
    if (this != &rhs)
      reset(copy(rhs.ptr_));
    return *this;
  }
  // Copies `s`.
  String_Manager_T &operator=(const charT *s) {
    reset(copy(s));
    return *this;
  }
  // Takes `s` over.
  String_Manager_T &operator=(charT *s) {
    if (s != ptr_)
      reset(s);
    return *this;
  }
  String_Manager_T &operator=(const String_var<charT> &s) {
    reset(copy(s.in()));
    return *this;
  }

  operator const charT *() const { return ptr_; }
  const charT *in() const { return ptr_; }
  charT *&inout() { return ptr_; }
  // Frees the held string first.
  charT *&out() {
    reset(nullptr);
    return ptr_;
  }
  charT *_retn() {
    charT *const p = ptr_;
    ptr_ = nullptr;
    return p;
  }

private:
  static charT *copy(const charT *s) {
    return s != nullptr ? traits::duplicate(s) : nullptr;
  }
  void reset(charT *s) {
    traits::release(ptr_);
    ptr_ = s;
  }

  charT *ptr_;
};

typedef String_Manager_T<char> String_Manager;
typedef String_Manager_T<CORBA::WChar> WString_Manager;

} // namespace ZOT

#endif // ZOT_STRING_MANAGER_T_H
