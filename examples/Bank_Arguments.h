#ifndef ZOT_EXAMPLES_BANK_ARGUMENTS_H
#define ZOT_EXAMPLES_BANK_ARGUMENTS_H

// The argument objects ("holders") of the Bank module's calls, as an IDL
// compiler emits them. An argument array holds the return value at
// element 0 (a ZOT::Void_Return_Argument for a void operation), then the
// parameters in order.
//
// Who calls what:
// - the stub calls `marshal` on every holder to write the request (in and
//   inout holders write; out and return holders write nothing), then, after
//   a reply without exception, `demarshal` on every holder (return, out
//   and inout holders read; in holders read nothing);
// - the skeleton has `demarshal` called on holders 1..n-1 (in and inout
//   read), runs the servant, then has `marshal` called on every holder
//   (return, out and inout write; in holders write nothing).
// So a holder's direction is in which of the two it does something; the
// base class (ZOT::InArgument, OutArgument, InoutArgument, RetArgument)
// does nothing in the other.
//
// A call inside the process through the POA marshals nothing: the
// skeleton works on the stub's own holders, and the direct strategy hands
// them to the skeleton's direct functions. So each stub holder has a
// skeleton holder whose `arg()` gives the same type, and both are named
// together (ZOT::Portable_Server::Caller_Arguments::value<Stub, Skeleton>).

#include <new>

#include "Bank_Stub.h"
#include "zot/portable_server/Basic_SArguments.h"
#include "zot/requests/Any_Insert_Policy.h"
#include "zot/requests/Basic_Arguments.h"

namespace Bank_Args {

// Shows a holder's value to request interceptors: a copy in an Any for
// the types the Any library knows, nothing for the others (a struct or a
// sequence of this module, which has no TypeCode here).
template <typename T> void show(CORBA::Any *any, const T &value) {
  ZOT::Any_Insert_Policy_AnyTypeCode_Adapter::any_insert(any, value);
}

// ----- Stub holders the library has (zot/requests/Basic_Arguments.h).

typedef ZOT::Ret_Basic_Argument_T<CORBA::LongLong> Ret_LongLong;
typedef ZOT::Ret_String_Argument Ret_String;
typedef ZOT::Ret_Object_Argument_T<Bank::Account_ptr, Bank::Account_var>
    Ret_Account;
// Copies the value and writes it with `cdr << value`: fits a string
// (borrowed) and an object reference (borrowed, not duplicated) as well.
typedef ZOT::In_Basic_Argument_T<const char *> In_String;
typedef ZOT::In_Basic_Argument_T<Bank::Account_ptr> In_Account;

// ----- Stub holders written here.

// An in struct or sequence: borrows the caller's value, writes it.
template <typename T> class In_Ref_Argument_T : public ZOT::InArgument {
public:
  explicit In_Ref_Argument_T(const T &value) : value_(value) {}
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override {
    return (cdr << value_) && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override { show(any, value_); }
  const T &arg() const { return value_; }

private:
  const T &value_;
};

// An inout value: writes the caller's value, then reads the reply's
// into it.
template <typename T> class Inout_Ref_Argument_T : public ZOT::InoutArgument {
public:
  explicit Inout_Ref_Argument_T(T &value) : value_(value) {}
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override {
    return (cdr << value_) && cdr.good_bit();
  }
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    return (cdr >> value_) && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override { show(any, value_); }
  T &arg() { return value_; }

private:
  T &value_;
};

// An out value of a basic type: read from the reply into the caller's
// variable.
template <typename T> class Out_Basic_Argument_T : public ZOT::OutArgument {
public:
  explicit Out_Basic_Argument_T(T &value) : value_(value) {}
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    return (cdr >> value_) && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override { show(any, value_); }
  T &arg() { return value_; }

private:
  T &value_;
};

// A returned variable-length value (a sequence): read into a new one the
// caller will own.
template <typename T, typename T_var>
class Ret_Var_Argument_T : public ZOT::RetArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    T *const read = new (std::nothrow) T;
    value_ = read;
    return read != nullptr && (cdr >> *read) && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override {
    if (value_.ptr() != nullptr)
      show(any, value_.in());
  }
  T_var &arg() { return value_; }
  T *retn() { return value_._retn(); }

private:
  T_var value_;
};

typedef In_Ref_Argument_T<Bank::Entry> In_Entry;
typedef In_Ref_Argument_T<Bank::Entries> In_Entries;
typedef Inout_Ref_Argument_T<Bank::Entry> Inout_Entry;
typedef Out_Basic_Argument_T<CORBA::LongLong> Out_LongLong;
typedef Ret_Var_Argument_T<Bank::Entries, Bank::Entries_var> Ret_Entries;

// ----- Skeleton holders the library has
// (zot/portable_server/Basic_SArguments.h).

typedef ZOT::Ret_Basic_SArgument_T<CORBA::LongLong> Ret_LongLong_S;
typedef ZOT::Ret_String_SArgument Ret_String_S;
typedef ZOT::In_String_SArgument In_String_S;
typedef ZOT::Ret_Object_SArgument_T<Bank::Account_ptr, Bank::Account_var>
    Ret_Account_S;
// Any return held by its _var and written with `cdr << var.in()`.
typedef ZOT::Ret_Var_SArgument_T<Bank::Entries_var> Ret_Entries_S;

// ----- Skeleton holders written here: each owns its value.

// An in value read from the request.
template <typename T> class In_Value_SArgument_T : public ZOT::InArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    return (cdr >> value_) && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override { show(any, value_); }
  const T &arg() const { return value_; }

private:
  T value_{};
};

// An inout value: read from the request, the servant's result written.
template <typename T>
class Inout_Value_SArgument_T : public ZOT::InoutArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    return (cdr >> value_) && cdr.good_bit();
  }
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override {
    return (cdr << value_) && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override { show(any, value_); }
  T &arg() { return value_; }

private:
  T value_{};
};

// An out value of a basic type, written into the reply.
template <typename T> class Out_Basic_SArgument_T : public ZOT::OutArgument {
public:
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override {
    return (cdr << value_) && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override { show(any, value_); }
  T &arg() { return value_; }

private:
  T value_{};
};

// An in object reference, read with the interface's extraction (nil for
// a nil reference) and released with the holder.
template <typename T_ptr, typename T_var>
class In_Object_SArgument_T : public ZOT::InArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    T_ptr read = nullptr;
    const bool good = (cdr >> read) && cdr.good_bit();
    value_ = read;
    return good;
  }
  void interceptor_value(CORBA::Any *any) const override {
    show(any, value_.in());
  }
  T_ptr arg() const { return value_.in(); }

private:
  T_var value_;
};

typedef In_Value_SArgument_T<Bank::Entry> In_Entry_S;
typedef In_Value_SArgument_T<Bank::Entries> In_Entries_S;
typedef Inout_Value_SArgument_T<Bank::Entry> Inout_Entry_S;
typedef Out_Basic_SArgument_T<CORBA::LongLong> Out_LongLong_S;
typedef In_Object_SArgument_T<Bank::Account_ptr, Bank::Account_var>
    In_Account_S;

} // namespace Bank_Args

#endif // ZOT_EXAMPLES_BANK_ARGUMENTS_H
