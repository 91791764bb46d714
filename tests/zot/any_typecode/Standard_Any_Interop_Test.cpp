// Anys of standard types exchanged with omniORB 4.2.5 (data/, written and
// read by data/omniorb_standard_types.cc, whose head records what omniORB
// read from our files): a service context list both ways, and a BAD_PARAM,
// where the two ORBs differ on the repository id before the members.

#include <gtest/gtest.h>

#include <string>

#include "Data_File.h"
#include "support/Broker_CDR.h"
#include "zot/any_typecode/Standard_Any.h"
#include "zot/any_typecode/SystemException_Any.h"

namespace {

using qel_test::Broker_Input;
using qel_test::Bytes;
using zot_test::load;

Bytes written_by_us(const CORBA::Any &any) {
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  EXPECT_TRUE(out << any);
  return qel_test::written(out);
}

IOP::ServiceContextList sample_contexts() {
  IOP::ServiceContextList list;
  list.length(2);
  list[0].context_id = 1;
  list[0].context_data = qel_test::octet_seq({0xA0, 0xA1, 0xA2});
  list[1].context_id = 0x5A4F0000;
  return list;
}

TEST(Standard_Any_Interop, ServiceContextListFromOmniORB) {
  Broker_Input peer(load("omniorb_contexts.bin"),
                    QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::Any any;
  ASSERT_TRUE(peer.cdr() >> any);
  EXPECT_EQ(0U, peer.cdr().length());
  const IOP::ServiceContextList *list = nullptr;
  ASSERT_TRUE(any >>= list);
  ASSERT_EQ(2U, list->length());
  EXPECT_EQ(1U, (*list)[0].context_id);
  EXPECT_EQ((Bytes{0xA0, 0xA1, 0xA2}),
            qel_test::bytes_of((*list)[0].context_data));
  EXPECT_EQ(0x5A4F0000U, (*list)[1].context_id);
  EXPECT_EQ(0U, (*list)[1].context_data.length());
}

// omniORB read these very bytes back as the list they came from.
TEST(Standard_Any_Interop, ServiceContextListForOmniORB) {
  CORBA::Any any;
  any <<= sample_contexts();
  EXPECT_EQ(load("zot_contexts.bin"), written_by_us(any));
}

// Ours carries the repository id before the minor code, omniORB's does
// not: each side misreads the other's, and ours refuses omniORB's form
// cleanly instead of reading a wrong minor code.
TEST(Standard_Any_Interop, BadParamFormsDiffer) {
  CORBA::Any ours;
  ours <<= CORBA::BAD_PARAM(0x4F4D0001, CORBA::COMPLETED_MAYBE);
  EXPECT_EQ(load("zot_bad_param.bin"), written_by_us(ours));

  Broker_Input peer(load("omniorb_bad_param.bin"),
                    QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::Any theirs;
  EXPECT_FALSE(peer.cdr() >> theirs);
  const CORBA::BAD_PARAM *e = nullptr;
  EXPECT_FALSE(theirs >>= e);
  EXPECT_EQ(nullptr, e);
}

} // namespace
