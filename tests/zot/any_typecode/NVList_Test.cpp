// Argument lists: building and reading them, keeping a request's arguments
// undecoded, writing them out again, and the lists the core makes through
// the "ZOT_NVList_Adapter" service.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qel/Dynamic_Service_T.h"
#include "support/Broker_CDR.h"
#include "support/Expect_Raises.h"
#include "support/Test_ORB.h"
#include "zot/orb/NVList_Adapter.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Bounds.h"
#include "zot/any_typecode/NVList.h"
#include "zot/any_typecode/NVList_Adapter_Impl.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace {

using qel_test::Bytes;

ZOT_NVList_Adapter *adapter() {
  return QEL_Dynamic_Service<ZOT_NVList_Adapter>::instance(
      "ZOT_NVList_Adapter");
}

// A list that drops its reference at the end of the scope.
struct List {
  explicit List(CORBA::Long count = 0) { adapter()->create_list(count, list); }
  ~List() {
    if (list != nullptr)
      list->_decr_refcount();
  }
  CORBA::NVList *operator->() const { return list; }
  CORBA::NVList_ptr list = nullptr;
};

// Arguments as a request carries them: a long, then a string.
Bytes request_arguments() {
  ZOT_OutputCDR out;
  EXPECT_TRUE(out << CORBA::Long(-7));
  EXPECT_TRUE(out << "argument");
  return qel_test::written(out);
}

// A list expecting those two arguments.
void expect_long_and_string(CORBA::NVList &list) {
  CORBA::Any l;
  l <<= CORBA::Long(0);
  CORBA::Any s;
  s <<= "";
  ASSERT_NE(nullptr, list.add_value("l", l, CORBA::ARG_IN));
  ASSERT_NE(nullptr, list.add_value("s", s, CORBA::ARG_INOUT));
}

void expect_decoded(CORBA::NVList &list) {
  CORBA::Long l = 0;
  const char *s = nullptr;
  ASSERT_TRUE(*list.item(0)->value() >>= l);
  ASSERT_TRUE(*list.item(1)->value() >>= s);
  EXPECT_EQ(-7, l);
  EXPECT_STREQ("argument", s);
}

TEST(NVList_Adapter, is_found_by_name_once_the_library_is_loaded) {
  ZOT_NVList_Adapter *const found = adapter();
  ASSERT_NE(nullptr, found);
  EXPECT_NE(nullptr, dynamic_cast<ZOT_NVList_Adapter_Impl *>(found));
  // The list unit registers too; the second registration keeps the first.
  EXPECT_EQ(0, ZOT_NVList_Adapter_Impl::Initializer());
  EXPECT_EQ(found, adapter());
}

TEST(NVList_Adapter, create_list_makes_that_many_fresh_items) {
  for (CORBA::Long count : {0, 1, 3}) {
    List list(count);
    ASSERT_NE(nullptr, list.list);
    EXPECT_EQ(static_cast<CORBA::ULong>(count), list->count());
    for (CORBA::Long i = 0; i < count; ++i) {
      CORBA::NamedValue_ptr nv = list->item(static_cast<CORBA::ULong>(i));
      EXPECT_EQ(nullptr, nv->name());
      EXPECT_EQ(0u, nv->flags());
      EXPECT_EQ(nullptr, nv->value()->impl());
    }
  }
  List three(3);
  CORBA::NamedValue_ptr third = three->item(2);
  CORBA::NamedValue_ptr added = three->add_item("fourth", CORBA::ARG_OUT);
  EXPECT_NE(third, added);
  EXPECT_EQ(added, three->item(3));
  EXPECT_STREQ("fourth", three->item(3)->name());
}

// Mend: a negative count used to become an item count of about four
// billion before any item was made.
TEST(NVList_Adapter, create_list_refuses_a_negative_count) {
  CORBA::NVList_ptr list = reinterpret_cast<CORBA::NVList_ptr>(1);
  zot_test::expect_raises<CORBA::BAD_PARAM>(
      0, [&] { adapter()->create_list(-1, list); });
  EXPECT_EQ(nullptr, list);
}

// What the adapter is for: the ORB's own operations reach it by name.
TEST(NVList_Adapter, serves_the_orbs_create_list_and_create_named_value) {
  zot_test::Test_ORB orb;
  CORBA::NVList_ptr list = nullptr;
  orb.orb()->create_list(3, list);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(3u, list->count());
  list->_decr_refcount();
  CORBA::NamedValue_ptr nv = nullptr;
  orb.orb()->create_named_value(nv);
  ASSERT_NE(nullptr, nv);
  nv->_decr_refcount();
}

TEST(NVList_Adapter, create_named_value_makes_an_empty_one) {
  CORBA::NamedValue_ptr nv = nullptr;
  adapter()->create_named_value(nv);
  ASSERT_NE(nullptr, nv);
  EXPECT_EQ(nullptr, nv->name());
  EXPECT_EQ(0u, nv->flags());
  EXPECT_EQ(nullptr, nv->value()->impl());
  nv->_decr_refcount();
}

TEST(NVList, adding_needs_a_mode_and_reading_stays_in_bounds) {
  List list;
  zot_test::expect_raises<CORBA::BAD_PARAM>(0, [&] { list->add(0); });
  zot_test::expect_raises<CORBA::BAD_PARAM>(0, [&] { list->add(8); });
  EXPECT_EQ(0u, list->count());
  CORBA::NamedValue_ptr nv = list->add(CORBA::ARG_INOUT);
  ASSERT_NE(nullptr, nv);
  EXPECT_EQ(CORBA::ARG_INOUT, nv->flags());
  EXPECT_EQ(nv, list->item(0));
  EXPECT_THROW(list->item(list->count()), CORBA::Bounds);
  list->remove(0);
  EXPECT_EQ(1u, list->count());
}

TEST(NVList, add_value_shares_the_given_anys_value) {
  List list;
  CORBA::Any given;
  given <<= CORBA::Long(5);
  CORBA::NamedValue_ptr nv = list->add_value("x", given, CORBA::ARG_IN);
  EXPECT_EQ(given.impl(), nv->value()->impl());
  EXPECT_STREQ("x", nv->name());
}

// Mend: destroying a list used to delete every item whatever its count.
TEST(NVList, an_item_kept_by_a_caller_outlives_its_list) {
  CORBA::NamedValue_ptr kept = nullptr;
  {
    List list;
    kept = list->add_item("kept", CORBA::ARG_IN);
    kept->_incr_refcount();
  }
  EXPECT_STREQ("kept", kept->name()); // ASan: no use after free
  kept->_decr_refcount();
}

TEST(NVList, a_lazy_list_writes_its_kept_stream_unchanged) {
  const Bytes in = request_arguments();
  qel_test::Broker_Input input(in);
  List list;
  bool lazy = false;
  list->_zot_incoming_cdr(input.cdr(), CORBA::ARG_IN, lazy);
  EXPECT_TRUE(lazy);
  EXPECT_TRUE(list->_lazy_has_arguments());
  EXPECT_EQ(0, list->_zot_target_alignment());
  ZOT_OutputCDR out;
  list->_zot_encode(out, CORBA::ARG_IN);
  EXPECT_EQ(in, qel_test::written(out));
  // The kept stream stays: a second write gives the same bytes.
  ZOT_OutputCDR again;
  list->_zot_encode(again, CORBA::ARG_IN);
  EXPECT_EQ(in, qel_test::written(again));
}

// A list expecting a long and a string, and a request carrying `in`.
struct Typed_Arguments {
  explicit Typed_Arguments(const Bytes &bytes = request_arguments())
      : in(bytes), input(in) {
    expect_long_and_string(*list.list);
  }
  // Hands the request in; whether the list kept it undecoded.
  bool hand_in(bool lazy) {
    list->_zot_incoming_cdr(input.cdr(), both, lazy);
    return lazy;
  }
  Bytes encode() {
    ZOT_OutputCDR out;
    list->_zot_encode(out, both);
    return qel_test::written(out);
  }

  static const CORBA::Flags both = CORBA::ARG_IN | CORBA::ARG_INOUT;
  const Bytes in;
  qel_test::Broker_Input input;
  List list;
};

// Forwarding threads share one kept stream: each writes it whole.
TEST(NVList, threads_writing_a_kept_stream_each_get_all_of_it) {
  const Bytes in = request_arguments();
  qel_test::Broker_Input input(in);
  List list;
  bool lazy = true;
  list->_zot_incoming_cdr(input.cdr(), CORBA::ARG_IN, lazy);
  std::vector<Bytes> outs(4);
  std::vector<std::thread> threads;
  for (Bytes &out : outs)
    threads.emplace_back([&list, &out] {
      for (int i = 0; i < 100; ++i) {
        ZOT_OutputCDR cdr;
        list->_zot_encode(cdr, CORBA::ARG_IN);
        EXPECT_EQ(0, list->_zot_target_alignment());
        out = qel_test::written(cdr);
      }
    });
  for (std::thread &t : threads)
    t.join();
  for (const Bytes &out : outs)
    EXPECT_EQ(in, out);
}

TEST(NVList, a_list_that_may_not_stay_lazy_decodes_at_once) {
  Typed_Arguments args;
  EXPECT_FALSE(args.hand_in(false));
  EXPECT_EQ(8, args.list->_zot_target_alignment()); // nothing kept
  EXPECT_EQ(0u, args.input.cdr().length());
  expect_decoded(*args.list.list);
  // Written back from the values.
  EXPECT_EQ(args.in, args.encode());
}

TEST(NVList, a_kept_stream_is_decoded_when_an_item_is_asked_for) {
  Typed_Arguments args;
  EXPECT_TRUE(args.hand_in(true));
  EXPECT_EQ(0, args.list->_zot_target_alignment()); // kept
  expect_decoded(*args.list.list);
  EXPECT_EQ(8, args.list->_zot_target_alignment());
}

TEST(NVList, kept_arguments_of_typed_items_are_copied_by_typecode) {
  Typed_Arguments args;
  EXPECT_TRUE(args.hand_in(true));
  EXPECT_EQ(args.in, args.encode());
  EXPECT_EQ(8, args.list->_zot_target_alignment()); // written out: gone
}

TEST(NVList, only_more_than_one_item_counts_as_arguments) {
  List list;
  EXPECT_FALSE(list->_lazy_has_arguments());
  list->add(CORBA::ARG_IN);
  EXPECT_FALSE(list->_lazy_has_arguments());
  list->add(CORBA::ARG_IN);
  EXPECT_TRUE(list->_lazy_has_arguments());

  const Bytes one_byte{1};
  qel_test::Broker_Input input(one_byte);
  List kept;
  bool lazy = true;
  kept->_zot_incoming_cdr(input.cdr(), CORBA::ARG_IN, lazy);
  EXPECT_FALSE(kept->_lazy_has_arguments());
}

// Mend: an item never given a value has no holder to read into or write
// from; that used to be followed as a null pointer.
TEST(NVList, an_item_without_a_value_is_refused) {
  const Bytes in = request_arguments();
  qel_test::Broker_Input input(in);
  List list;
  list->add_item("empty", CORBA::ARG_IN);
  zot_test::expect_raises<CORBA::BAD_PARAM>(
      0, [&] { list->_zot_decode(input.cdr(), CORBA::ARG_IN); });
  ZOT_OutputCDR out;
  zot_test::expect_raises<CORBA::BAD_PARAM>(
      0, [&] { list->_zot_encode(out, CORBA::ARG_IN); });
  // Items not selected by the flags are not looked at.
  list->_zot_encode(out, CORBA::ARG_OUT);
}

// Mend: a value that cannot be written used to be skipped silently, sending
// truncated arguments.
TEST(NVList, a_value_that_cannot_be_written_raises_marshal) {
  List list;
  CORBA::Any unreadable;
  unreadable._zot_set_typecode(CORBA::_tc_string); // no bytes behind it
  list->add_value("v", unreadable, CORBA::ARG_IN);
  ZOT_OutputCDR out;
  EXPECT_THROW(list->_zot_encode(out, CORBA::ARG_IN), CORBA::MARSHAL);

  // A kept stream too short for the items' types.
  Typed_Arguments cut(Bytes{1, 2});
  EXPECT_TRUE(cut.hand_in(true));
  EXPECT_THROW(cut.encode(), CORBA::MARSHAL);
}

} // namespace
