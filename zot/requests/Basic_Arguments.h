#ifndef ZOT_BASIC_ARGUMENTS_H
#define ZOT_BASIC_ARGUMENTS_H

// The argument objects a stub hands to the invocation adapter for values
// of basic types and object references. A collocated call hands them to
// the skeleton as they are: `arg()` is the value a skeleton reads (in) or
// fills (return), so a skeleton's command names these very classes for
// the caller's array. Each shows its current value to request
// interceptors that ask (`interceptor_value`), as a copy in an Any.

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/requests/Any_Insert_Policy.h"
#include "zot/requests/Argument.h"
#include "zot/types/CORBA_String.h"

namespace ZOT {

template <typename T> class In_Basic_Argument_T : public InArgument {
public:
  explicit In_Basic_Argument_T(T value) : value_(value) {}
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override {
    return (cdr << value_) && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override {
    Any_Insert_Policy_AnyTypeCode_Adapter::any_insert(any, value_);
  }
  T arg() const { return value_; }

private:
  T value_;
};

template <typename T> class Ret_Basic_Argument_T : public RetArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    return (cdr >> value_) && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override {
    Any_Insert_Policy_AnyTypeCode_Adapter::any_insert(any, value_);
  }
  T &arg() { return value_; }
  T retn() const { return value_; }

private:
  T value_{};
};

// A returned reference, held by its _var (nil at first); `Insert` shows
// it to interceptors.
template <typename T_ptr, typename T_var,
          typename Insert = Any_Insert_Policy_AnyTypeCode_Adapter>
class Ret_Object_Argument_T : public RetArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    T_ptr read = nullptr;
    const bool good = (cdr >> read) && cdr.good_bit();
    value_ = read;
    return good;
  }
  void interceptor_value(CORBA::Any *any) const override {
    Insert::any_insert(any, value_.in());
  }
  T_var &arg() { return value_; }
  // The reference, now the caller's.
  T_ptr retn() { return value_._retn(); }

private:
  T_var value_;
};

// A returned string (null at first), the holder's until taken.
class Ret_String_Argument : public RetArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    char *read = nullptr;
    const bool good = cdr.read_string(read) && cdr.good_bit();
    value_ = read;
    return good;
  }
  void interceptor_value(CORBA::Any *any) const override {
    Any_Insert_Policy_AnyTypeCode_Adapter::any_insert(any, value_.in());
  }
  CORBA::String_var &arg() { return value_; }
  // The string, now the caller's.
  char *retn() { return value_._retn(); }

private:
  CORBA::String_var value_;
};

} // namespace ZOT

#endif // ZOT_BASIC_ARGUMENTS_H
