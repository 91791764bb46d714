// The TypeCodes we write, read by Combat (tcl-combat 0.8, an ORB in Tcl):
// a TypeCode met again written as an indirection to the first (an enum in
// two members, structs shared along a chain), a recursive struct (written
// outermost: its reference to itself goes to a copy written once more), an
// alias referred to from inside itself (omniORB's
// SSeq as we read and write it) and structs of empty repository ids.
// Combat decodes each Any (tests/interop/combat/read_anys.tcl) and prints
// it as its own list; the lines are compared with what each Any holds.
//
// Skipped when tclsh or Combat is not installed.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Test_Paths.h"
#include "support/Child_Process.h"
#include "support/Temp_Dir.h"
#include "support/TypeCode_Bytes.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Dynamic_Variants.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

using qel_test::Bytes;
using ZOT::TypeCode::Dynamic_Struct_Field;

const std::string script =
    std::string(QEL_SOURCE_DIR) + "/tests/interop/combat/read_anys.tcl";

// Whether Combat can be run: tclsh there and `package require combat`.
bool combat_installed() {
  if (std::string(QEL_TCLSH).empty())
    return false;
  qel_test::TempDir dir;
  const std::string probe = dir.file("probe.tcl");
  std::ofstream(probe) << "package require combat\nputs ok\n";
  int status = -1;
  const std::string out = qel_test::run_program(QEL_TCLSH, {probe}, status);
  return status == 0 && out == "ok\n";
}

Bytes file_octets(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// An Any read from its CDR form (little-endian).
CORBA::Any any_of(const Bytes &octets) {
  ZOT_InputCDR in(reinterpret_cast<const char *>(octets.data()), octets.size(),
                  QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::Any a;
  EXPECT_TRUE(in >> a);
  return a;
}

// An Any of `type` whose value is the little-endian octets `value` (4-octet
// values only, so that they read alike in either order once swapped).
CORBA::Any any_of(CORBA::TypeCode_ptr type, const qel_test::LE &value) {
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  EXPECT_TRUE(out << type);
  EXPECT_TRUE(out.write_octet_array(value.b.data(), value.b.size()));
  ZOT_InputCDR in(out);
  return any_of(Bytes(in.rd_ptr(), in.rd_ptr() + in.length()));
}

struct Case {
  const char *what;
  CORBA::Any any;
  int order;
  std::string want;
};

std::string enum_of(int count) {
  std::string names;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%senumerator_value_%04d",
                  i == 0 ? "" : " ", i);
    names += name;
  }
  return "{enum {" + names + "}}";
}

std::vector<Case> cases() {
  std::vector<Case> all;
  const auto both_orders = [&](const char *what, const CORBA::Any &any,
                               const std::string &want) {
    all.push_back({what, any, 1, want});
    all.push_back({what, any, 0, want});
  };
  {
    CORBA::TypeCode_var const side(new ZOT::TypeCode::Dynamic_Enum(
        "IDL:Side:1.0", "Side",
        {CORBA::String_var("left"), CORBA::String_var("right")}, 2));
    std::vector<Dynamic_Struct_Field> f;
    f.push_back({"from", side});
    f.push_back({"to", side});
    CORBA::TypeCode_var const edge(new ZOT::TypeCode::Dynamic_Struct(
        CORBA::tk_struct, "IDL:Edge:1.0", "Edge", std::move(f), 2));
    qel_test::LE value;
    value.u32(1).u32(0);
    both_orders("an enum in two members", any_of(edge.in(), value),
                "{struct IDL:Edge:1.0 {from {enum {left right}} to {enum "
                "{left right}}}} {from right to left}");
  }
  {
    // struct Node { long v; sequence<Node> kids; } holding {1, [{2, []}]}.
    auto *const node =
        new ZOT::TypeCode::Recursive_Struct(CORBA::tk_struct, "IDL:Node:1.0");
    CORBA::TypeCode_var const owned(node);
    CORBA::TypeCode_var const kids(new ZOT::TypeCode::Dynamic_Sequence(
        CORBA::tk_sequence, CORBA::TypeCode::_duplicate(node), 0));
    std::vector<Dynamic_Struct_Field> f;
    f.push_back({"v", CORBA::TypeCode::_duplicate(CORBA::_tc_long)});
    f.push_back({"kids", kids});
    node->set_members("Node", f, 2U);
    qel_test::LE value;
    value.u32(1).u32(1).u32(2).u32(0);
    // Outermost, its reference to itself is written out once more.
    both_orders("a recursive struct", any_of(node, value),
                "{struct IDL:Node:1.0 {v long kids {sequence {struct "
                "IDL:Node:1.0 {v long kids {sequence {recursive "
                "IDL:Node:1.0}}}}}}} {v 1 kids {{v 2 kids {}}}}");
  }
  {
    qel_test::LE le;
    le.b = qel_test::doubling_chain(3);
    for (int i = 0; i < 4; ++i)
      le.u32(0);
    const std::string p1 = "{struct IDL:P1:1.0 {a {sequence long} b "
                           "{sequence long}}}";
    const std::string p2 =
        "{struct IDL:P2:1.0 {a {sequence " + p1 + "} b {sequence " + p1 + "}}}";
    const std::string p3 =
        "{struct IDL:P3:1.0 {a {sequence " + p2 + "} b {sequence " + p2 + "}}}";
    both_orders("structs shared along a chain", any_of(le.b),
                "{struct IDL:S:1.0 {m0 {sequence long} m1 {sequence " + p1 +
                    "} m2 {sequence " + p2 + "} m3 {sequence " + p3 +
                    "}}} {m0 {} m1 {} m2 {} m3 {}}");
  }
  {
    const Bytes sseq = file_octets(std::string(QEL_SOURCE_DIR) +
                                   "/tests/zot/any_typecode/data/sseq.bin");
    std::string members = "kind " + enum_of(2000);
    std::string empty = "kind enumerator_value_0007";
    for (int i = 1; i <= 22; ++i) {
      members +=
          " m" + std::to_string(i) + " {sequence {recursive IDL:Big/S:1.0}}";
      empty += " m" + std::to_string(i) + " {}";
    }
    std::string value = "kind enumerator_value_1999";
    for (int i = 1; i <= 21; ++i)
      value += " m" + std::to_string(i) + " {}";
    value += " m22 {{" + empty + "}}";
    both_orders("an alias referred to from inside itself", any_of(sseq),
                "{sequence {struct IDL:Big/S:1.0 {" + members + "}}} {{" +
                    value + "}}");
  }
  {
    const Bytes ids = file_octets(std::string(QEL_SOURCE_DIR) +
                                  "/tests/zot/any_typecode/data/empty_ids.bin");
    both_orders("structs of empty ids", any_of(ids),
                "{struct {} {s {sequence {struct {} {a long}}}}} {s {{a 0}}}");
  }
  return all;
}

TEST(Combat_TypeCode, CombatReadsTheTypeCodesWeWrite) {
  if (!combat_installed())
    GTEST_SKIP() << "tclsh with Combat (tcl-combat) is not installed";
  qel_test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::vector<Case> all = cases();
  std::vector<std::string> args = {script};
  for (size_t i = 0; i < all.size(); ++i) {
    ZOT_OutputCDR out(static_cast<size_t>(0), all[i].order);
    ASSERT_TRUE(out << all[i].any);
    ZOT_InputCDR in(out);
    const std::string file = dir.file(("any" + std::to_string(i)).c_str());
    std::ofstream(file, std::ios::binary)
        .write(in.rd_ptr(), static_cast<std::streamsize>(in.length()));
    args.push_back(std::to_string(all[i].order));
    args.push_back(file);
  }
  int status = -1;
  const std::string out = qel_test::run_program(QEL_TCLSH, args, status, true);
  ASSERT_EQ(status, 0) << out;
  size_t at = 0;
  for (const Case &c : all) {
    SCOPED_TRACE(std::string(c.what) + (c.order == 0 ? " big" : " little") +
                 "-endian");
    const size_t end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(out.substr(at, end - at), c.want);
    at = end + 1;
  }
}

} // namespace
