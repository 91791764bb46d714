// Service-context lists (set, replace, append, take over, look up, encode
// and decode) and the registry of handlers by context id.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qel/Service_Gestalt.h"
#include "support/Broker_CDR.h"
#include "support/Recording_Transport.h"
#include "zot/cdr/InputCDR.h"
#include "zot/orb/ORB_Core.h"
#include "zot/requests/Operation_Details.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/standard/Service_Context.h"
#include "zot/orb/Service_Context_Handler.h"
#include "zot/orb/Service_Context_Registry.h"
#include "zot/requests/Target_Specification.h"

namespace {

using qel_test::Bytes;

// The data is the characters alone, with no terminating zero, so "abc" becomes three octets.
IOP::ServiceContext context(IOP::ServiceId id, const std::string &data) {
  IOP::ServiceContext c;
  c.context_id = id;
  c.context_data = qel_test::octet_seq(Bytes(data.begin(), data.end()));
  return c;
}

// Built from a range rather than a C string, so a zero octet in the data would not cut the result
// short.
std::string data_of(const IOP::ServiceContext &c) {
  const Bytes b = qel_test::bytes_of(c.context_data);
  return std::string(b.begin(), b.end());
}

// The second argument decides what happens when the id is already in the list: false keeps the
// stored context and returns 0, true overwrites it and returns 1. A context that is stored under a
// new id also returns 1.
TEST(Service_Context, SetWithAndWithoutReplace) {
  ZOT_Service_Context list;
  EXPECT_EQ(1, list.set_context(context(5, "old"), false));
  EXPECT_EQ(0, list.set_context(context(5, "new"), false));
  EXPECT_EQ(1u, list.service_info().length());
  EXPECT_EQ("old", data_of(list.service_info()[0]));
  EXPECT_EQ(1, list.set_context(context(5, "new"), true));
  EXPECT_EQ(1u, list.service_info().length());
  EXPECT_EQ("new", data_of(list.service_info()[0]));

  // Without the argument: appended, also twice with one id.
  list.set_context(context(9, "first"));
  // The list may therefore hold one id twice. It now contains 5, 9, 9 in that order, and a lookup
  // of 9 has to settle on one of them.
  list.set_context(context(9, "second"));
  ASSERT_EQ(3u, list.service_info().length());
  IOP::ServiceContext found;
  // For this form of lookup the id is the input and the data the output. With two entries under 9
  // the earlier one, "first", is returned.
  found.context_id = 9;
  ASSERT_TRUE(list.get_context(found));
  EXPECT_EQ("first", data_of(found));
  const IOP::ServiceContext *in_place = nullptr;
  ASSERT_TRUE(list.get_context(9, &in_place));
  // The pointer form hands out the address of the list's own element, index 1 here because id 5
  // occupies index 0. Nothing is copied, so the caller must not delete it.
  EXPECT_EQ(&list.service_info()[1], in_place);
  IOP::ServiceContext *copy = nullptr;
  ASSERT_TRUE(list.get_context(5, copy));
  // This form allocates a copy that belongs to the caller, and the unique_ptr frees it.
  std::unique_ptr<IOP::ServiceContext> owner(copy);
  EXPECT_EQ("new", data_of(*copy));
  found.context_id = 77;
  EXPECT_FALSE(list.get_context(found));
  EXPECT_FALSE(list.get_context(77, &in_place));
  // A failed lookup sets the pointer to null. The earlier copy is not lost by that, since owner
  // still holds it.
  EXPECT_FALSE(list.get_context(77, copy));
  EXPECT_EQ(nullptr, copy);
}

TEST(Service_Context, TakingOverTheDataAvoidsACopy) {
  ZOT_Service_Context list;
  IOP::ServiceContext c = context(5, "data");
  // The address has to be noted before the call, because the argument is empty afterwards. Finding
  // the same address in the list proves that the buffer moved instead of being copied.
  const CORBA::Octet *const buffer = c.context_data.get_buffer();
  list.set_context_i(c);
  EXPECT_EQ(buffer, list.service_info()[0].context_data.get_buffer());
  EXPECT_EQ(0u, c.context_data.length());

  // Replacing takes the buffer over too.
  IOP::ServiceContext again = context(5, "more");
  const CORBA::Octet *const other = again.context_data.get_buffer();
  list.set_context_i(again);
  // Still one entry: id 5 was present, so its data was exchanged and nothing was appended.
  EXPECT_EQ(1u, list.service_info().length());
  EXPECT_EQ(other, list.service_info()[0].context_data.get_buffer());

  // Octets that are not the argument's own are copied, and stay.
  CORBA::Octet mine[3] = {'a', 'b', 'c'};
  IOP::ServiceContext borrowed;
  borrowed.context_id = 6;
  // The final false tells the sequence that it does not own the array. The array lives on the
  // stack, so a list that took the pointer over would be left with a dangling buffer once the test
  // returns.
  borrowed.context_data.replace(3, 3, mine, false);
  list.add_context_i(borrowed);
  EXPECT_NE(mine, list.service_info()[1].context_data.get_buffer());
  EXPECT_EQ("abc", data_of(list.service_info()[1]));
  EXPECT_EQ(3u, borrowed.context_data.length());

  // A const argument is copied.
  const IOP::ServiceContext constant = context(7, "c");
  list.add_context_i(constant);
  // The temporary also binds to the const form and is copied. Its id 7 matches the entry just
  // added, so "c" becomes "d" and the list stays at three entries: 5, 6 and 7.
  list.set_context_i(context(7, "d"));
  EXPECT_EQ(3u, list.service_info().length());
  EXPECT_EQ("d", data_of(list.service_info()[2]));
}

TEST(Service_Context, DataFromEveryBlockOfAStream) {
  // 10 octets over two blocks.
  char small[8];
  ZOT_OutputCDR cdr(small, sizeof small);
  const CORBA::Octet part[5] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(cdr.write_octet_array(part, 5));
  EXPECT_TRUE(cdr.write_octet_array(part, 5));
  // Makes sure the stream really has moved on to a second block. If all ten octets fitted in the
  // first one, the test would pass without trying the case it is about.
  ASSERT_NE(cdr.begin(), cdr.current());
  ZOT_Service_Context list;
  list.set_context_i(5, cdr);
  ASSERT_EQ(1u, list.service_info().length());
  EXPECT_EQ(std::string("\1\2\3\4\5\1\2\3\4\5", 10),
            data_of(list.service_info()[0]));
  IOP::ServiceContext c = context(8, "longer than ten octets");
  // The argument's own 22 octets give way to the ten from the stream. Unlike in the take-over
  // test, the argument still holds its data after the call.
  list.set_context_i(c, cdr);
  EXPECT_EQ(10u, c.context_data.length());
}

TEST(Service_Context, EncodeDecodeRoundTrip) {
  ZOT_Service_Context list;
  list.set_context(context(1, ""));
  list.set_context(context(0x5A4F0001, "abc"));
  ZOT_OutputCDR out;
  ASSERT_TRUE(list.encode(out));
  // Little-endian form: the count 2, then id, length and data for each context. The first takes
  // eight octets with length 0, the second has id 0x5A4F0001 and length 3. That makes 4 + 8 + 8 +
  // 3 = 23 octets, with no padding after the last one.
  const Bytes expected = {2, 0, 0,    0,    1, 0, 0, 0, 0,   0,   0,  0, //
                          1, 0, 0x4F, 0x5A, 3, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(expected, qel_test::written(out));
  qel_test::Broker_Input in(expected);
  ZOT_Service_Context back;
  ASSERT_TRUE(back.decode(in.cdr()));
  ASSERT_EQ(2u, back.service_info().length());
  EXPECT_EQ("abc", data_of(back.service_info()[1]));
  // A count larger than what follows fails.
  qel_test::Broker_Input bad({0xFF, 0, 0, 0, 1, 0, 0, 0});
  EXPECT_FALSE(back.decode(bad.cdr()));
}

// A handler that records its calls and answers `result`.
class Recording_Handler : public ZOT_Service_Context_Handler {
public:
  // The log is held by reference and the destructor writes to it, so it must outlive the handler.
  Recording_Handler(std::vector<std::string> &log, const std::string &name,
                    int result)
      : log_(log), name_(name), result_(result) {}
  // Logging the destruction is how the tests see which handlers a registry owned.
  ~Recording_Handler() override { log_.push_back(name_ + " destroyed"); }
  int process_service_context(ZOT_Transport &,
                              const IOP::ServiceContext &context,
                              ZOT_ServerRequest *request) override {
    // A null request is logged as a reply, any other as a request.
    log_.push_back(name_ + " process " + data_of(context) +
                   (request == nullptr ? " reply" : " request"));
    return result_;
  }
  int generate_service_context(ZOT_Stub *, ZOT_Transport &,
                               ZOT_Operation_Details &details,
                               ZOT_Target_Specification &,
                               ZOT_OutputCDR &) override {
    log_.push_back(name_ + " generate");
    // The id is 5 whatever id the handler is bound to, and the one-argument form appends. Two
    // handlers therefore leave two contexts, which a test can count.
    details.request_service_context().set_context(context(5, name_));
    return result_;
  }

private:
  std::vector<std::string> &log_;
  std::string name_;
  int result_;
};

// The transport is given the address of the core, so the core is declared first and destroyed last
// of the two. The log comes before both and outlives the registries, which are locals of the
// tests.
class Registry : public ::testing::Test {
protected:
  Registry() : core_("contexts", new QEL_Service_Gestalt), tp_(&core_) {}
  std::vector<std::string> log_;
  ZOT_ORB_Core core_;
  qel_test::Recording_Transport tp_;
};

TEST_F(Registry, BindingOwnsTheHandlerAndRefusesATakenId) {
  // Lives on the stack and outside the inner block, so it survives the registry. A refused bind
  // must leave it with the caller, as deleting it would be an error.
  Recording_Handler second(log_, "b", 0);
  {
    ZOT_Service_Context_Registry r;
    // A result of 0 means the handler was accepted, and from here on the registry deletes it.
    ASSERT_EQ(0, r.bind(5, new Recording_Handler(log_, "a", 0)));
    EXPECT_EQ(1, r.bind(5, &second));
    ZOT_Service_Context_Handler *const a = r[5];
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1u, r.size());
    // An id not bound gets an empty entry, and stays unbindable.
    EXPECT_EQ(nullptr, r[9]);
    EXPECT_EQ(2u, r.size());
    EXPECT_EQ(1, r.bind(9, &second));
  }
  // The registry destroyed its own handler only.
  EXPECT_EQ(std::vector<std::string>({"a destroyed"}), log_);
}

TEST_F(Registry, TheFirstContextWithAHandlerDecides) {
  ZOT_Service_Context_Registry r;
  r.bind(5, new Recording_Handler(log_, "five", 42));
  IOP::ServiceContextList received;
  received.length(3);
  received[0] = context(7, "x");
  received[1] = context(5, "first");
  received[2] = context(5, "second");
  // Id 7 has no handler and is passed over. The first context with id 5 goes to the handler, whose
  // 42 becomes the result, and the second one is not handed over.
  EXPECT_EQ(42, r.process_service_contexts(received, tp_, nullptr));
  EXPECT_EQ(std::vector<std::string>({"five process first reply"}), log_);

  IOP::ServiceContextList unknown;
  unknown.length(1);
  unknown[0] = context(8, "y");
  r[8]; // an empty entry is never called
  EXPECT_EQ(0, r.process_service_contexts(unknown, tp_, nullptr));
  IOP::ServiceContextList none;
  EXPECT_EQ(0, r.process_service_contexts(none, tp_, nullptr));
  // The single line is still the one from the first call, so neither of the later lists reached a
  // handler.
  EXPECT_EQ(1u, log_.size());
}

TEST_F(Registry, EveryHandlerGeneratesInOrderAndAFailureCounts) {
  ZOT_Service_Context_Registry r;
  ZOT_Operation_Details details("op", 2);
  ZOT_Target_Specification spec;
  ZOT_OutputCDR cdr;
  // With nothing bound there is nothing to generate, and that counts as success.
  EXPECT_EQ(0, r.generate_service_context(nullptr, tp_, details, spec, cdr));
  r.bind(5, new Recording_Handler(log_, "a", -1));
  r.bind(6, new Recording_Handler(log_, "b", 0));
  // The -1 from the first handler is kept as the overall result, but the second handler still
  // runs, as the log shows.
  EXPECT_EQ(-1, r.generate_service_context(nullptr, tp_, details, spec, cdr));
  EXPECT_EQ(std::vector<std::string>({"a generate", "b generate"}), log_);
  EXPECT_EQ(2u, details.request_service_info().length());
}

} // namespace
