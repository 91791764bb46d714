// TypeCode constants are in place before any static initialiser runs: a
// library loaded with this program reads, from its own static constructor,
// a struct constant this program defines (and whose members name the Any
// library's constants) before this program's initialisers have run.
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "fixtures/Static_Init_Reader.h"
#include "zot/any_typecode/Static_Variants.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

const ZOT::TypeCode::Static_Struct_Field point_fields[] = {
    {"x", &CORBA::_tc_long},
    {"y", &CORBA::_tc_long},
    {"label", &CORBA::_tc_string}};

ZOT::TypeCode::Constant<ZOT::TypeCode::Static_Struct>
    tc_Point(CORBA::tk_struct, "IDL:test/Point:1.0", "Point", point_fields, 3U);

} // namespace

CORBA::TypeCode_ptr const zot_test_tc_Point = &tc_Point.object;
// Set by this program's static initialisation, which runs after that of
// the libraries it loads.
bool zot_test_program_initialised = ::getpid() > 0;

namespace {

TEST(TypeCode_Static_Init, ConstantsAreReadyForOtherLibrariesInitialisers) {
  const Static_Init_Readings &seen = static_init_readings();
  ASSERT_TRUE(seen.ran);
  // The reading happened before this program was initialised.
  EXPECT_FALSE(seen.program_was_initialised);
  EXPECT_TRUE(zot_test_program_initialised);
  EXPECT_FALSE(seen.threw);
  EXPECT_EQ(CORBA::tk_long, seen.long_kind);
  EXPECT_EQ(CORBA::tk_struct, seen.point_kind);
  EXPECT_EQ(3U, seen.point_members);
  EXPECT_STREQ("x;y;label;", seen.member_names);
  EXPECT_STREQ("long;long;string;", seen.member_kinds);
  EXPECT_EQ(CORBA::tk_struct, seen.profile_kind);
  EXPECT_EQ(3U, seen.completion_statuses);
}

TEST(TypeCode_Static_Init, StaticStructAnswersLikeADynamicOne) {
  EXPECT_STREQ("IDL:test/Point:1.0", zot_test_tc_Point->id());
  EXPECT_STREQ("Point", zot_test_tc_Point->name());
  EXPECT_THROW(zot_test_tc_Point->member_name(3), CORBA::TypeCode::Bounds);
  EXPECT_THROW(zot_test_tc_Point->length(), CORBA::TypeCode::BadKind);
  EXPECT_TRUE(zot_test_tc_Point->equal(zot_test_tc_Point));
}

} // namespace
