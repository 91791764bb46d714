// Comparing TypeCodes built apart, as a peer's TypeCode read from the wire
// is compared with a local one, each beside a hand-written comparison of
// the same fields from the same run:
// - equal() of two 10-member structs (eight basic members, a string and a
//   sequence of long) against a plain comparison of ids, names, member
//   names and member types;
// - equivalent() of the same structs without repository ids, so that the
//   members are walked, against the plain comparison without names;
// - equal() and equivalent() of two recursive structs (a node holding a
//   sequence of itself) against a plain comparison that marks the node it
//   is in to stop at the back-reference.
// After the usual table it prints our time over the baseline's.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/Ratio_Report.h"
#include "zot/any_typecode/Dynamic_Variants.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

const double min_time = 0.2;

using ZOT::TypeCode::Dynamic_Struct_Field;

// The hand-written description: what a program would keep to compare types
// itself.
struct Plain {
  explicit Plain(CORBA::TCKind k) : kind(k) {}

  CORBA::TCKind kind;
  std::string id;
  std::string name;
  CORBA::ULong length = 0;
  const Plain *content = nullptr;
  std::vector<std::pair<std::string, const Plain *>> members;
  mutable bool visiting = false;
};

bool plain_compare(const Plain *a, const Plain *b, bool strict) {
  if (a == b)
    return true;
  if (a->kind != b->kind)
    return false;
  if (strict && (a->id != b->id || a->name != b->name))
    return false;
  if (a->visiting)
    return true;
  a->visiting = true;
  bool same = a->length == b->length &&
              (a->content == nullptr ||
               plain_compare(a->content, b->content, strict)) &&
              a->members.size() == b->members.size();
  for (size_t i = 0; same && i < a->members.size(); ++i)
    same = (!strict || a->members[i].first == b->members[i].first) &&
           plain_compare(a->members[i].second, b->members[i].second, strict);
  a->visiting = false;
  return same;
}

const char *const member_names[] = {"a", "b", "c", "d",     "e",
                                    "f", "g", "h", "label", "values"};
const CORBA::TypeCode_ptr basic[] = {CORBA::_tc_long,    CORBA::_tc_short,
                                     CORBA::_tc_double,  CORBA::_tc_octet,
                                     CORBA::_tc_ulong,   CORBA::_tc_float,
                                     CORBA::_tc_boolean, CORBA::_tc_longlong};

CORBA::TypeCode_ptr ten_members(const char *id) {
  std::vector<Dynamic_Struct_Field> fields;
  for (size_t i = 0; i < 8; ++i)
    fields.push_back({CORBA::String_var(member_names[i]),
                      CORBA::TypeCode::_duplicate(basic[i])});
  fields.push_back({CORBA::String_var(member_names[8]),
                    CORBA::TypeCode::_duplicate(CORBA::_tc_string)});
  fields.push_back({CORBA::String_var(member_names[9]),
                    new ZOT::TypeCode::Dynamic_Sequence(
                        CORBA::tk_sequence,
                        CORBA::TypeCode::_duplicate(CORBA::_tc_long), 0U)});
  return new ZOT::TypeCode::Dynamic_Struct(CORBA::tk_struct, id, "Record",
                                           std::move(fields), 10U);
}

CORBA::TypeCode_ptr tree(const char *id) {
  auto *const node = new ZOT::TypeCode::Recursive_Struct(CORBA::tk_struct, id);
  CORBA::TypeCode_var const kids(new ZOT::TypeCode::Dynamic_Sequence(
      CORBA::tk_sequence, CORBA::TypeCode::_duplicate(node), 0U));
  std::vector<Dynamic_Struct_Field> fields;
  fields.push_back({CORBA::String_var("value"),
                    CORBA::TypeCode::_duplicate(CORBA::_tc_long)});
  fields.push_back(
      {CORBA::String_var("children"), CORBA::TypeCode::_duplicate(kids.in())});
  node->set_members("Node", std::move(fields), 2U);
  return node;
}

// The plain twins of the TypeCodes above, each built apart as well.
struct Plain_Record {
  std::vector<Plain> basics;
  Plain string{CORBA::tk_string};
  Plain long_type{CORBA::tk_long};
  Plain sequence{CORBA::tk_sequence};
  Plain record{CORBA::tk_struct};

  explicit Plain_Record(const char *id) {
    for (CORBA::TypeCode_ptr tc : basic)
      basics.push_back(Plain(tc->kind()));
    sequence.content = &long_type;
    record.id = id;
    record.name = "Record";
    for (size_t i = 0; i < 8; ++i)
      record.members.push_back({member_names[i], &basics[i]});
    record.members.push_back({member_names[8], &string});
    record.members.push_back({member_names[9], &sequence});
  }
};

struct Plain_Tree {
  Plain long_type{CORBA::tk_long};
  Plain kids{CORBA::tk_sequence};
  Plain node{CORBA::tk_struct};

  explicit Plain_Tree(const char *id) {
    node.id = id;
    node.name = "Node";
    kids.content = &node;
    node.members = {{"value", &long_type}, {"children", &kids}};
  }
};

const char *const RECORD_ID = "IDL:bench/Record:1.0";
const char *const NODE_ID = "IDL:bench/Node:1.0";

template <bool strict>
void typecodes(benchmark::State &state,
               CORBA::TypeCode_ptr (*make)(const char *), const char *id) {
  CORBA::TypeCode_var const a(make(id));
  CORBA::TypeCode_var const b(make(id));
  for (auto _ : state) {
    const bool same = strict ? a->equal(b.in()) : a->equivalent(b.in());
    if (!same)
      std::abort();
    benchmark::DoNotOptimize(same);
  }
}

template <bool strict, class Twin>
void plain(benchmark::State &state, const Plain Twin::*root, const char *id) {
  Twin const a(id);
  Twin const b(id);
  for (auto _ : state) {
    const bool same = plain_compare(&(a.*root), &(b.*root), strict);
    if (!same)
      std::abort();
    benchmark::DoNotOptimize(same);
  }
}

void BM_Struct_equal(benchmark::State &state) {
  typecodes<true>(state, ten_members, RECORD_ID);
}
void BM_Plain_struct_equal(benchmark::State &state) {
  plain<true>(state, &Plain_Record::record, RECORD_ID);
}
void BM_Struct_equivalent(benchmark::State &state) {
  typecodes<false>(state, ten_members, "");
}
void BM_Plain_struct_equivalent(benchmark::State &state) {
  plain<false>(state, &Plain_Record::record, "");
}
void BM_Recursive_equal(benchmark::State &state) {
  typecodes<true>(state, tree, NODE_ID);
}
void BM_Plain_recursive_equal(benchmark::State &state) {
  plain<true>(state, &Plain_Tree::node, NODE_ID);
}
void BM_Recursive_equivalent(benchmark::State &state) {
  typecodes<false>(state, tree, "");
}
void BM_Plain_recursive_equivalent(benchmark::State &state) {
  plain<false>(state, &Plain_Tree::node, "");
}

BENCHMARK(BM_Struct_equal)->MinTime(min_time);
BENCHMARK(BM_Plain_struct_equal)->MinTime(min_time);
BENCHMARK(BM_Struct_equivalent)->MinTime(min_time);
BENCHMARK(BM_Plain_struct_equivalent)->MinTime(min_time);
BENCHMARK(BM_Recursive_equal)->MinTime(min_time);
BENCHMARK(BM_Plain_recursive_equal)->MinTime(min_time);
BENCHMARK(BM_Recursive_equivalent)->MinTime(min_time);
BENCHMARK(BM_Plain_recursive_equivalent)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_Struct_equal", "BM_Plain_struct_equal"},
    {"BM_Struct_equivalent", "BM_Plain_struct_equivalent"},
    {"BM_Recursive_equal", "BM_Plain_recursive_equal"},
    {"BM_Recursive_equivalent", "BM_Plain_recursive_equivalent"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "comparison");
}
