#ifndef ZOT_PORTABLE_SERVER_BASIC_SARGUMENTS_H
#define ZOT_PORTABLE_SERVER_BASIC_SARGUMENTS_H

// Server-side argument holders of the built-in operations: a return value
// only marshals, an in argument only demarshals; each owns its value and
// shows it to request interceptors that ask (`interceptor_value`).

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/policies/Object.h"
#include "zot/requests/Any_Insert_Policy.h"
#include "zot/requests/Argument.h"
#include "zot/sequences/Basic_Sequences.h"
#include "zot/sequences/Seq_VarOut_T.h"
#include "zot/sequences/Sequence_CDR_T.h"
#include "zot/types/CORBA_String.h"

namespace ZOT {

// A return value of a type CDR writes specially (a boolean: one octet).
template <typename S> class Ret_Special_Basic_SArgument_T : public RetArgument {
public:
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override {
    return (cdr << value_) && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override {
    Any_Insert_Policy_AnyTypeCode_Adapter::any_insert(any, value_);
  }
  S &arg() { return value_; }

private:
  S value_{};
};

// A basic value read from the request.
template <typename S> class In_Basic_SArgument_T : public InArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    return (cdr >> value_) && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override {
    Any_Insert_Policy_AnyTypeCode_Adapter::any_insert(any, value_);
  }
  S arg() const { return value_; }

private:
  S value_{};
};

// A basic value returned.
template <typename S> class Ret_Basic_SArgument_T : public RetArgument {
public:
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override {
    return (cdr << value_) && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override {
    Any_Insert_Policy_AnyTypeCode_Adapter::any_insert(any, value_);
  }
  S &arg() { return value_; }

private:
  S value_{};
};

// An unbounded string read from the request. Its characters stay where the
// request holds them, which outlives the upcall, unless a code-set
// translator makes them anew: a long string is not copied for the servant
// to read.
template <typename charT, typename S_var>
class In_UB_String_SArgument_T : public InArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    value_ = static_cast<charT *>(nullptr);
    if (cdr.char_translator() == nullptr)
      return cdr.read_string_view(view_) && cdr.good_bit();
    charT *read = nullptr;
    const bool ok = cdr.read_string(read);
    value_ = read;
    view_ = read;
    return ok && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override {
    Any_Insert_Policy_AnyTypeCode_Adapter::any_insert(any, view_);
  }
  const charT *arg() const { return view_; }

private:
  // The translated copy, when there is one.
  S_var value_;
  const charT *view_ = nullptr;
};

// How a return holder writes its value into the reply: a string or an
// octet sequence is handed over (a long one goes out from the servant's
// own memory, not copied), anything else goes by its CDR insertion.
inline bool write_returned(ZOT_OutputCDR &cdr, CORBA::String_var &value) {
  return cdr.write_string_given(value._retn());
}
inline bool write_returned(ZOT_OutputCDR &cdr,
                           ZOT_Seq_Var_T<CORBA::OctetSeq> &value) {
  return marshal_sequence_given(cdr, value.inout());
}
template <typename S_var>
bool write_returned(ZOT_OutputCDR &cdr, S_var &value) {
  return cdr << value.in();
}

// A return value held by its _var and written as write_returned writes it
// (a null string goes out as the empty string, a nil reference as nil);
// `Insert` shows it to interceptors, which see it before it is written.
template <typename S_var,
          typename Insert = Any_Insert_Policy_AnyTypeCode_Adapter>
class Ret_Var_SArgument_T : public RetArgument {
public:
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override {
    return write_returned(cdr, value_) && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override {
    Insert::any_insert(any, value_.in());
  }
  S_var &arg() { return value_; }

private:
  S_var value_;
};

// An unbounded string returned.
template <typename charT, typename S_var>
using Ret_UB_String_SArgument_T = Ret_Var_SArgument_T<S_var>;

// An object reference returned (starts nil; released with the holder).
template <typename S_ptr, typename S_var,
          typename Insert = Any_Insert_Policy_AnyTypeCode_Adapter>
using Ret_Object_SArgument_T = Ret_Var_SArgument_T<S_var, Insert>;

typedef Ret_Special_Basic_SArgument_T<CORBA::Boolean> Ret_Boolean_SArgument;
typedef In_UB_String_SArgument_T<char, CORBA::String_var> In_String_SArgument;
typedef Ret_UB_String_SArgument_T<char, CORBA::String_var> Ret_String_SArgument;
typedef Ret_Object_SArgument_T<CORBA::Object_ptr, CORBA::Object_var>
    Ret_Object_SArgument;

} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_BASIC_SARGUMENTS_H
