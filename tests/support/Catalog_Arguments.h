#ifndef ZOT_TEST_SUPPORT_CATALOG_ARGUMENTS_H
#define ZOT_TEST_SUPPORT_CATALOG_ARGUMENTS_H

// The argument holders of the Catalog module's calls
// (tests/interop/idl/Catalog.idl): the library's for an in or returned
// enum, the bank example's templates (examples/Bank_Arguments.h) for the
// other directions of the enum and for the struct in, inout and returned,
// and the two written here for an out variable-length value. Each stub
// holder is named beside the skeleton holder whose `arg()` gives the same
// type: the skeleton names both for a call from this process.

#include <memory>
#include <new>

#include "Bank_Arguments.h"
#include "support/Catalog_Stub.h"
#include "zot/portable_server/Basic_SArguments.h"
#include "zot/requests/Basic_Arguments.h"

namespace Catalog_Args {

// An out variable-length value (a struct, a sequence): read into a new
// one that the caller's pointer, which its _out refers to, then owns.
template <typename T> class Out_Var_Argument_T : public ZOT::OutArgument {
public:
  explicit Out_Var_Argument_T(T *&value) : value_(value) {}
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    std::unique_ptr<T> read(new (std::nothrow) T);
    if (read == nullptr || !(cdr >> *read) || !cdr.good_bit())
      return false;
    value_ = read.release();
    return true;
  }
  void interceptor_value(CORBA::Any *any) const override {
    if (value_ != nullptr)
      Bank_Args::show(any, *value_);
  }
  T *&arg() { return value_; }

private:
  T *&value_;
};

// The same in the skeleton: the servant stores a new value through
// `arg()` (its _out), which is written into the reply and freed with
// the holder.
template <typename T, typename T_var>
class Out_Var_SArgument_T : public ZOT::OutArgument {
public:
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override {
    return value_.ptr() != nullptr && (cdr << value_.in()) && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override {
    if (value_.ptr() != nullptr)
      Bank_Args::show(any, value_.in());
  }
  T *&arg() { return value_.out(); }

private:
  T_var value_;
};

// The stub's, then the skeleton's (_S): pairs whose `arg()` agree.
typedef ZOT::In_Basic_Argument_T<Catalog::Shelf> In_Shelf;
typedef ZOT::Ret_Basic_Argument_T<Catalog::Shelf> Ret_Shelf;
typedef Bank_Args::Out_Basic_Argument_T<Catalog::Shelf> Out_Shelf;
typedef Bank_Args::Inout_Ref_Argument_T<Catalog::Shelf> Inout_Shelf;
typedef Bank_Args::In_Ref_Argument_T<Catalog::Item> In_Item;
typedef Bank_Args::Inout_Ref_Argument_T<Catalog::Item> Inout_Item;
typedef Out_Var_Argument_T<Catalog::Item> Out_Item;
typedef Bank_Args::Ret_Var_Argument_T<Catalog::Item, Catalog::Item_var>
    Ret_Item;

typedef ZOT::In_Basic_SArgument_T<Catalog::Shelf> In_Shelf_S;
typedef ZOT::Ret_Basic_SArgument_T<Catalog::Shelf> Ret_Shelf_S;
typedef Bank_Args::Out_Basic_SArgument_T<Catalog::Shelf> Out_Shelf_S;
typedef Bank_Args::Inout_Value_SArgument_T<Catalog::Shelf> Inout_Shelf_S;
typedef Bank_Args::In_Value_SArgument_T<Catalog::Item> In_Item_S;
typedef Bank_Args::Inout_Value_SArgument_T<Catalog::Item> Inout_Item_S;
typedef Out_Var_SArgument_T<Catalog::Item, Catalog::Item_var> Out_Item_S;
// Written with `cdr << var.in()`: Item_var has in(), as a sequence's has.
typedef ZOT::Ret_Var_SArgument_T<Catalog::Item_var> Ret_Item_S;

} // namespace Catalog_Args

#endif // ZOT_TEST_SUPPORT_CATALOG_ARGUMENTS_H
