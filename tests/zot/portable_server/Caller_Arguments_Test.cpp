// How a skeleton finds the caller's holders in a collocated call's array:
// by the holder's exact type, by a class derived from it, and never a
// holder of another type.

#include <gtest/gtest.h>

#include "zot/portable_server/Caller_Arguments.h"
#include "zot/requests/Basic_Arguments.h"
#include "zot/types/SystemException.h"

namespace {

using ZOT::Portable_Server::caller_holder;
using ZOT::Portable_Server::holder_as;
using Long_In = ZOT::In_Basic_Argument_T<CORBA::Long>;
using Long_Ret = ZOT::Ret_Basic_Argument_T<CORBA::Long>;

// A stub may hand a holder of its own class derived from the library's.
class Derived_Long_In : public Long_In {
public:
  using Long_In::Long_In;
};

TEST(Caller_Arguments, AHolderIsFoundByItsTypeOrABaseOfIt) {
  Long_In exact(7);
  Derived_Long_In derived(8);
  Long_Ret other;
  EXPECT_EQ(&exact, holder_as<Long_In>(&exact));
  EXPECT_EQ(&derived, holder_as<Long_In>(&derived));
  EXPECT_EQ(nullptr, holder_as<Long_In>(&other));
  EXPECT_EQ(nullptr, holder_as<Derived_Long_In>(&exact));
  EXPECT_EQ(nullptr, holder_as<Long_In>(nullptr));
}

TEST(Caller_Arguments, ADirectCallsArrayWithoutTheHolderIsBadParam) {
  Long_Ret ret;
  Derived_Long_In in(5);
  ZOT::Argument *args[] = {&ret, &in};
  EXPECT_EQ(5, caller_holder<Long_In>(args, 2, 1).arg());
  caller_holder<Long_Ret>(args, 2, 0).arg() = 6;
  EXPECT_EQ(6, ret.retn());
  EXPECT_THROW(caller_holder<Long_In>(args, 2, 0), CORBA::BAD_PARAM);
  EXPECT_THROW(caller_holder<Long_In>(args, 1, 1), CORBA::BAD_PARAM);
  EXPECT_THROW(caller_holder<Long_In>(nullptr, 2, 1), CORBA::BAD_PARAM);
}

} // namespace
