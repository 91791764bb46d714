// What the library's argument holders show to request interceptors (their
// interceptor_value), for every type they carry: the stub's in holder and
// the skeleton's after reading what it wrote, the skeleton's return holder
// and the stub's after reading what that wrote. A type the Any library's
// adapter cannot insert leaves the Any empty, and so does a holder told to
// show nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Any_Text.h"
#include "support/Broker_CDR.h"
#include "zot/policies/Policy.h"
#include "zot/portable_server/Basic_SArguments.h"
#include "zot/requests/Basic_Arguments.h"
#include "zot/types/CORBA_String.h"

namespace {

std::string shown(const ZOT::Argument &holder) {
  CORBA::Any any;
  holder.interceptor_value(&any);
  return zot_test::any_text(any);
}

// `to` after reading what `from` wrote.
template <class To> std::string read_back(ZOT::Argument &from) {
  ZOT_OutputCDR out;
  if (!from.marshal(out))
    return "not written";
  qel_test::Broker_Input in(qel_test::written(out));
  To to;
  return to.demarshal(in.cdr()) ? shown(to) : "not read";
}

// In: the stub's holder, then the skeleton's. Return: the skeleton's
// holder, then the stub's.
template <class In, class S_In, class S_Ret, class Ret, typename T, typename V>
std::vector<std::string> both_ways(T in_value, V ret_value) {
  In in(in_value);
  S_Ret s_ret;
  s_ret.arg() = ret_value;
  return {shown(in), read_back<S_In>(in), shown(s_ret), read_back<Ret>(s_ret)};
}

template <typename T> std::vector<std::string> basic(T value) {
  return both_ways<ZOT::In_Basic_Argument_T<T>, ZOT::In_Basic_SArgument_T<T>,
                   ZOT::Ret_Basic_SArgument_T<T>, ZOT::Ret_Basic_Argument_T<T>>(
      value, value);
}

std::vector<std::string> four(const char *text) {
  return {text, text, text, text};
}

TEST(Argument_Holders, ShowTheirValuesToInterceptors) {
  EXPECT_EQ(basic<CORBA::Short>(-7), four("short -7"));
  EXPECT_EQ(basic<CORBA::UShort>(7), four("ushort 7"));
  EXPECT_EQ(basic<CORBA::Long>(-70000), four("long -70000"));
  EXPECT_EQ(basic<CORBA::ULong>(70000), four("ulong 70000"));
  EXPECT_EQ(basic<CORBA::LongLong>(-5000000000LL),
            four("longlong -5000000000"));
  EXPECT_EQ(basic<CORBA::ULongLong>(5000000000ULL),
            four("ulonglong 5000000000"));
  EXPECT_EQ(basic<CORBA::Float>(1.5F), four("float 1.5"));
  EXPECT_EQ(basic<CORBA::Double>(2.25), four("double 2.25"));
  EXPECT_EQ(basic<CORBA::Char>('z'), four("char z"));
  EXPECT_EQ(basic<CORBA::Octet>(200), four("octet 200"));
  EXPECT_EQ(basic<CORBA::WChar>(L'w'), four("wchar 119"));
  // The boolean a skeleton returns is written as one octet.
  const std::vector<std::string> boolean =
      both_ways<ZOT::In_Basic_Argument_T<CORBA::Boolean>,
                ZOT::In_Basic_SArgument_T<CORBA::Boolean>,
                ZOT::Ret_Boolean_SArgument,
                ZOT::Ret_Basic_Argument_T<CORBA::Boolean>>(true, true);
  EXPECT_EQ(boolean, four("boolean true"));
  // An in string borrows the caller's; the others hold a copy.
  EXPECT_EQ(
      (both_ways<ZOT::In_Basic_Argument_T<const char *>,
                 ZOT::In_String_SArgument, ZOT::Ret_String_SArgument,
                 ZOT::Ret_String_Argument>("hi", CORBA::string_dup("hi"))),
      four("string hi"));
  EXPECT_EQ(shown(ZOT::In_Basic_Argument_T<const CORBA::WChar *>(L"wi")),
            "wstring wi");
}

TEST(Argument_Holders, ReferencesAndValuesBeforeTheyArrive) {
  // A returned reference (nil here: no ORB to read another) is shown as
  // one; a returned policy is not shown at all.
  ZOT::Ret_Object_SArgument nil_ref;
  EXPECT_EQ(shown(nil_ref), "nil object");
  using Object_Ret =
      ZOT::Ret_Object_Argument_T<CORBA::Object_ptr, CORBA::Object_var>;
  EXPECT_EQ(read_back<Object_Ret>(nil_ref), "nil object");
  using No_Show = ZOT::Any_Insert_Policy_Noop;
  ZOT::Ret_Object_SArgument_T<CORBA::Policy_ptr, CORBA::Policy_var, No_Show>
      policy;
  EXPECT_EQ(shown(policy), "empty");
  EXPECT_EQ(shown(ZOT::Ret_Object_Argument_T<CORBA::Policy_ptr,
                                             CORBA::Policy_var, No_Show>()),
            "empty");
  // Before the reply: what the return holder starts with.
  EXPECT_EQ(shown(ZOT::Ret_String_Argument()), "null string");
  EXPECT_EQ(shown(ZOT::Ret_Basic_Argument_T<CORBA::Long>()), "long 0");
  // The adapter has no insertion for an enumeration: nothing is shown,
  // rather than a number.
  EXPECT_EQ(shown(ZOT::In_Basic_Argument_T<CORBA::TCKind>(CORBA::tk_long)),
            "empty");
}

} // namespace
