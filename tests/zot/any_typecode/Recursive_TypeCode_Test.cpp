// Run-time TypeCodes that contain themselves: comparisons end, and the
// TypeCodes of one cycle are owned together, so that a kept inner TypeCode
// keeps the cycle alive and releasing the last reference frees every node
// once. Lifetimes are counted by probes and checked by the sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "Dynamic_TypeCodes.h"

namespace {

using namespace zot_test;
using ZOT::TypeCode::Dynamic_Sequence;
using ZOT::TypeCode::Dynamic_String;
using ZOT::TypeCode::Recursive_Struct;

std::atomic<int> live{0};

// A TypeCode class that counts its live objects.
template <class Base> class Probe : public Base {
public:
  template <typename... Args>
  explicit Probe(Args &&...args) : Base(std::forward<Args>(args)...) {
    ++live;
  }
  ~Probe() override { --live; }
};

class Recursive_TypeCode : public ::testing::Test {
protected:
  void SetUp() override { live = 0; }
  void TearDown() override { EXPECT_EQ(0, live.load()); }

  static CORBA::TypeCode_ptr probed_sequence(CORBA::TypeCode_ptr content) {
    return new Probe<Dynamic_Sequence>(
        CORBA::tk_sequence, CORBA::TypeCode::_duplicate(content), 0U);
  }

  // struct Node { long value; sequence<Node> <children>...; } with one
  // sequence per name in `children`.
  static CORBA::TypeCode_ptr probed_tree(const char *id,
                                         std::vector<const char *> children = {
                                             "children"}) {
    auto *const node = new Probe<Recursive_Struct>(CORBA::tk_struct, id);
    Members members = {{"value", CORBA::_tc_long}};
    std::vector<CORBA::TypeCode_var> kids;
    for (const char *name : children) {
      kids.emplace_back(probed_sequence(node));
      members.push_back({name, kids.back().in()});
    }
    EXPECT_FALSE(node->members_set());
    EXPECT_TRUE(node->set_members("Node", fields(members),
                                  static_cast<CORBA::ULong>(members.size())));
    return node;
  }
};

TEST_F(Recursive_TypeCode, TwoBuiltApartCompareEqualAndTheWalkEnds) {
  for (const char *id : {"IDL:test/Node:1.0", ""}) {
    SCOPED_TRACE(id);
    CORBA::TypeCode_var const a(probed_tree(id));
    CORBA::TypeCode_var const b(probed_tree(id));
    EXPECT_TRUE(a->equal(b.in()));
    EXPECT_TRUE(b->equal(a.in()));
    EXPECT_TRUE(a->equivalent(b.in()));
    EXPECT_TRUE(b->equivalent(a.in()));
    // The same through the inner sequences, which lead back to the nodes.
    CORBA::TypeCode_var const a_kids(a->member_type(1));
    CORBA::TypeCode_var const b_kids(b->member_type(1));
    EXPECT_TRUE(a_kids->equal(b_kids.in()));
    EXPECT_TRUE(a_kids->equivalent(b_kids.in()));
  }
}

TEST_F(Recursive_TypeCode, ShapesThatDifferAreToldApart) {
  CORBA::TypeCode_var const one(probed_tree("", {"children"}));
  CORBA::TypeCode_var const two(probed_tree("", {"children", "more"}));
  CORBA::TypeCode_var const renamed(probed_tree("", {"kids"}));
  EXPECT_FALSE(one->equal(two.in()));
  EXPECT_FALSE(one->equivalent(two.in()));
  EXPECT_FALSE(one->equal(renamed.in()));
  EXPECT_TRUE(one->equivalent(renamed.in()));
  // A struct of the same members whose sequence holds longs, not nodes.
  CORBA::TypeCode_var const longs(make_sequence(CORBA::_tc_long));
  CORBA::TypeCode_var const flat(make_struct(
      "", "Node", {{"value", CORBA::_tc_long}, {"children", longs.in()}}));
  EXPECT_FALSE(one->equal(flat.in()));
  EXPECT_FALSE(one->equivalent(flat.in()));
  EXPECT_FALSE(flat->equivalent(one.in()));
}

// An exception leaving a comparison leaves the TypeCode idle: the next
// comparison walks it again instead of taking itself for a re-entry.
TEST_F(Recursive_TypeCode, AnExceptionEndsTheWalk) {
  CORBA::TypeCode_var const one(probed_tree("", {"children"}));
  CORBA::TypeCode_var const two(probed_tree("", {"children", "more"}));
  Hollow_Struct hollow("Node");
  EXPECT_THROW(one->equal(&hollow), CORBA::TypeCode::BadKind);
  EXPECT_THROW(one->equivalent(&hollow), CORBA::TypeCode::BadKind);
  EXPECT_FALSE(one->equal(two.in()));
  EXPECT_FALSE(one->equivalent(two.in()));
}

TEST_F(Recursive_TypeCode, APlaceholderHasNoNameOrMembersUntilSet) {
  auto *const node =
      new Probe<Recursive_Struct>(CORBA::tk_struct, "IDL:test/Node:1.0");
  CORBA::TypeCode_var const owner(node);
  EXPECT_STREQ("IDL:test/Node:1.0", node->id());
  EXPECT_STREQ("", node->name());
  EXPECT_EQ(0U, node->member_count());
  EXPECT_THROW(node->member_name(0), CORBA::TypeCode::Bounds);
  EXPECT_TRUE(node->set_members("Node", fields({{"v", CORBA::_tc_long}}), 1U));
  EXPECT_FALSE(node->set_members("Again", fields({}), 0U));
  EXPECT_STREQ("Node", node->name());
  EXPECT_EQ(1U, node->member_count());
}

// The inner TypeCode kept after the outer one is released: the cycle stays
// alive through it, and goes with its last release.
TEST_F(Recursive_TypeCode, AKeptInnerTypeCodeKeepsTheCycleAlive) {
  CORBA::TypeCode_var kids;
  CORBA::TypeCode_var again;
  {
    CORBA::TypeCode_var const tree(probed_tree("IDL:test/Node:1.0"));
    kids = tree->member_type(1);
  }
  EXPECT_EQ(2, live.load());
  again = kids->content_type();
  EXPECT_STREQ("Node", again->name());
  EXPECT_EQ(2U, again->member_count());
  again = nullptr;
  EXPECT_EQ(2, live.load());
  kids = nullptr;
  EXPECT_EQ(0, live.load());
}

// A type that refers to itself from several places is freed once, whole.
TEST_F(Recursive_TypeCode, SeveralBackReferencesAreFreedTogether) {
  {
    CORBA::TypeCode_var const tree(
        probed_tree("IDL:test/Node:1.0", {"left", "right", "more"}));
    EXPECT_EQ(4, live.load());
    CORBA::TypeCode_var const left(tree->member_type(1));
    CORBA::TypeCode_var const right(tree->member_type(2));
    EXPECT_EQ(4, live.load());
  }
  EXPECT_EQ(0, live.load());
}

// struct A { sequence<B> b; }; struct B { sequence<A> a; }; read from A:
// A's placeholder, then B's while A is unfinished.
TEST_F(Recursive_TypeCode, MutuallyRecursiveTypesFormOneGraph) {
  CORBA::TypeCode_var b_kept;
  {
    auto *const a = new Probe<Recursive_Struct>(CORBA::tk_struct, "IDL:A:1.0");
    CORBA::TypeCode_var const a_owner(a);
    auto *const b = new Probe<Recursive_Struct>(CORBA::tk_struct, "IDL:B:1.0");
    CORBA::TypeCode_var const b_owner(b);
    CORBA::TypeCode_var const seq_a(probed_sequence(a));
    EXPECT_TRUE(b->set_members("B", fields({{"a", seq_a.in()}}), 1U));
    CORBA::TypeCode_var const seq_b(probed_sequence(b));
    EXPECT_TRUE(a->set_members("A", fields({{"b", seq_b.in()}}), 1U));
    EXPECT_EQ(a->graph(), b->graph());
    EXPECT_TRUE(a->equal(a_owner.in()));
    b_kept = CORBA::TypeCode::_duplicate(b);
  }
  EXPECT_EQ(4, live.load());
  CORBA::TypeCode_var const seq_a(b_kept->member_type(0));
  CORBA::TypeCode_var const a(seq_a->content_type());
  EXPECT_STREQ("A", a->name());
  b_kept = nullptr;
  EXPECT_EQ(4, live.load());
}

// A finished cycle is held like any TypeCode by what is built over it, and
// keeps what it holds from outside.
TEST_F(Recursive_TypeCode, TypeCodesAroundACycleAreCountedAsUsual) {
  CORBA::TypeCode_var const name(
      new Probe<Dynamic_String>(CORBA::tk_string, 8U));
  CORBA::TypeCode_var outer;
  {
    auto *const node =
        new Probe<Recursive_Struct>(CORBA::tk_struct, "IDL:N:1.0");
    CORBA::TypeCode_var const owner(node);
    CORBA::TypeCode_var const kids(probed_sequence(node));
    node->set_members("N", fields({{"name", name.in()}, {"kids", kids.in()}}),
                      2U);
    CORBA::TypeCode_var const list(probed_sequence(node));
    outer = make_struct("IDL:Outer:1.0", "Outer", {{"nodes", list.in()}});
    EXPECT_EQ(nullptr,
              dynamic_cast<ZOT::True_RefCount_Policy *>(outer.in())->graph());
  }
  EXPECT_EQ(4, live.load());
  outer = nullptr;
  EXPECT_EQ(1, live.load());
}

TEST_F(Recursive_TypeCode, ADynamicTypeCodeIsFreedAtItsLastRelease) {
  CORBA::TypeCode_ptr const tc =
      new Probe<Dynamic_String>(CORBA::tk_string, 3U);
  for (int i = 0; i < 5; ++i)
    CORBA::TypeCode::_duplicate(tc);
  for (int i = 0; i < 5; ++i) {
    CORBA::release(tc);
    EXPECT_EQ(1, live.load());
  }
  CORBA::release(tc);
  EXPECT_EQ(0, live.load());
}

TEST_F(Recursive_TypeCode, ConstantsSurviveAnyNumberOfReleases) {
  for (int i = 0; i < 1000; ++i) {
    CORBA::release(CORBA::_tc_long);
    CORBA::release(CORBA::_tc_Object);
    CORBA::release(CORBA::TypeCode::_tc_Bounds);
  }
  EXPECT_EQ(CORBA::tk_long, CORBA::_tc_long->kind());
  EXPECT_STREQ("Object", CORBA::_tc_Object->name());
  EXPECT_STREQ("Bounds", CORBA::TypeCode::_tc_Bounds->name());
}

// Several threads compare, duplicate and release one finished cycle.
TEST_F(Recursive_TypeCode, ThreadsShareACycle) {
  CORBA::TypeCode_var const a(probed_tree(""));
  CORBA::TypeCode_var const b(probed_tree(""));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        CORBA::TypeCode_var const kids(a->member_type(1));
        if (!a->equal(b.in()) || !b->equivalent(a.in()) ||
            !kids->equivalent(CORBA::TypeCode_var(b->member_type(1)).in()))
          ++wrong;
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(0, wrong.load());
}

} // namespace
