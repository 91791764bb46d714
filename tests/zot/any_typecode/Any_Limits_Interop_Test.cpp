// Anys that do not carry between our ORB and omniORB 4.2.5 (data/, written
// and read by data/omniorb_limits.cc, whose head records what omniORB read
// from our file): a fixed, which our Any cannot hold, and a long double,
// which the two ORBs encode differently in the same 16 octets.

#include <gtest/gtest.h>

#include <cerrno>

#include "Data_File.h"
#include "support/Broker_CDR.h"
#include "zot/any_typecode/Any.h"
#include "zot/cdr/InputCDR.h"
#include "zot/types/SystemException.h"

namespace {

using qel_test::Broker_Input;
using qel_test::Bytes;
using zot_test::load;

// omniORB's fixed<4,2> 12.34: the TypeCode reads, the value does not (a
// message carrying it is refused with MARSHAL).
TEST(Any_Limits_Interop, AFixedFromOmniORBIsRefused) {
  const Bytes b = load("omniorb_fixed.bin");
  Broker_Input type_only(b, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::TypeCode_ptr raw = nullptr;
  ASSERT_TRUE(type_only.cdr() >> raw);
  CORBA::TypeCode_var const tc(raw);
  EXPECT_EQ(CORBA::tk_fixed, tc->kind());
  EXPECT_EQ(4U, tc->fixed_digits());
  EXPECT_EQ(2, tc->fixed_scale());
  Broker_Input whole(b, QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::Any any;
  errno = 0;
  EXPECT_FALSE(whole.cdr() >> any);
  // What a server answers for an argument that fails so.
  EXPECT_THROW(ZOT_InputCDR::throw_skel_exception(errno), CORBA::MARSHAL);
}

// omniORB's 1.5 is the x86 80-bit value in the first ten octets: read as
// the binary128 value it is taken for, it is a tiny subnormal, 0 as a
// double. Ours (see the head of omniorb_limits.cc) reads as 0 in omniORB.
TEST(Any_Limits_Interop, LongDoublesReadAsOtherValuesBothWays) {
  Broker_Input peer(load("omniorb_longdouble.bin"),
                    QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::Any theirs;
  ASSERT_TRUE(peer.cdr() >> theirs);
  CORBA::LongDouble read;
  ASSERT_TRUE(theirs >>= read);
  const Bytes x87_one_and_a_half = {0,    0,    0, 0, 0, 0, 0, 0xC0,
                                    0xFF, 0x3F, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(x87_one_and_a_half, Bytes(read.ld, read.ld + 16));
  EXPECT_EQ(0.0, static_cast<double>(read));

  CORBA::LongDouble one_and_a_half;
  one_and_a_half.assign(1.5);
  CORBA::Any ours;
  ours <<= one_and_a_half;
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  ASSERT_TRUE(out << ours);
  EXPECT_EQ(load("zot_longdouble.bin"), qel_test::written(out));
}

} // namespace
