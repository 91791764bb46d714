// Operation details: finding declared user exceptions by repository id,
// marshalling arguments (the return value writes nothing, a failure stops,
// the more-fragments flag is cleared after the last one) and demarshalling
// them in reply order, the value-type tables emptied whatever happens; and
// the argument classes' directions.

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Broker_CDR.h"
#include "zot/requests/Argument.h"
#include "zot/cdr/InputCDR.h"
#include "zot/requests/Operation_Details.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "zot/standard/WrongTransaction.h"

namespace {

using qel_test::Bytes;

// A null return is how an allocator reports failure; corba_exception answers it with NO_MEMORY
// instead of passing the null on.
CORBA::UserException *out_of_memory() {
  return nullptr;
}

const char *const wt_id = "IDL:omg.org/CORBA/WrongTransaction:1.0";

TEST(Operation_Details, DeclaredExceptionsAreFoundByRepositoryId) {
  const ZOT::Exception_Data table[] = {
      {"IDL:Other:1.0", &out_of_memory, nullptr},
      // A user exception's own allocator fits the entry as it is.
      {wt_id, CORBA::WrongTransaction::_alloc, nullptr},
      {wt_id, &out_of_memory, nullptr}, // the first entry wins
  };
  // The 2 is the length of "op" and the last 3 the number of table entries. No arguments are
  // needed to look up exceptions.
  ZOT_Operation_Details details("op", 2, nullptr, 0, false, table, 3);
  // The lookup allocates, so the caller owns the result. Were the third entry taken instead of the
  // second, its null allocator would raise NO_MEMORY here.
  std::unique_ptr<CORBA::Exception> ex(details.corba_exception(wt_id));
  ASSERT_NE(nullptr, ex);
  EXPECT_STREQ(wt_id, ex->_rep_id());
  EXPECT_TRUE(details.has_exception(*ex));
  EXPECT_FALSE(details.has_exception(CORBA::MARSHAL()));

  try {
    details.corba_exception("IDL:Other:1.0");
    FAIL() << "an allocator that fails";
  } catch (const CORBA::NO_MEMORY &e) {
    // Both failed lookups report COMPLETED_YES, so a caller must not take either as a sign that
    // the operation never ran.
    EXPECT_EQ(0u, e.minor());
    EXPECT_EQ(CORBA::COMPLETED_YES, e.completed());
  }
  try {
    details.corba_exception("IDL:Undeclared:1.0");
    FAIL() << "an exception the operation does not declare";
  } catch (const CORBA::UNKNOWN &e) {
    EXPECT_EQ(0u, e.minor());
    EXPECT_EQ(CORBA::COMPLETED_YES, e.completed());
  }
  // Without a table a lookup ends as for an undeclared id, and has_exception answers false.
  ZOT_Operation_Details none("op", 2);
  EXPECT_THROW(none.corba_exception(wt_id), CORBA::UNKNOWN);
  EXPECT_FALSE(none.has_exception(*ex));
}

// An argument that writes or reads one long, or fails, or raises.
class Long_Argument : public ZOT::InArgument {
public:
  // Behaviour 0 writes the value, 1 returns false and 2 raises MARSHAL. The order vector is held
  // by reference and shared between arguments, so it must outlive them.
  Long_Argument(std::vector<int> &order, CORBA::Long value, int behaviour = 0)
      : order_(order), value_(value), behaviour_(behaviour) {}
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override {
    // Recorded before the outcome is decided, so an argument that fails or raises still shows up
    // in the order.
    order_.push_back(value_);
    if (behaviour_ == 1)
      return false;
    if (behaviour_ == 2)
      throw CORBA::MARSHAL();
    return cdr << value_;
  }
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    order_.push_back(value_);
    CORBA::Long x = 0;
    // A nonzero behaviour fails without touching the stream. Otherwise the value must match too,
    // so arguments read in the wrong order fail as well.
    return behaviour_ == 0 && (cdr >> x) && x == value_;
  }

private:
  std::vector<int> &order_;
  CORBA::Long value_;
  int behaviour_;
};

TEST(Operation_Details, ArgumentsAreWrittenInOrderAfterANoWriteReturn) {
  std::vector<int> order;
  ZOT::Void_Return_Argument ret;
  Long_Argument a(order, 1), b(order, 2);
  ZOT::Argument *args[] = {&ret, &a, &b};
  ZOT_Operation_Details details("op", 2, args, 3, true);
  EXPECT_TRUE(details.use_stub_args());
  ZOT_OutputCDR out;
  out.set_more_fragments(true);
  // The stream is handed the map and the test never deletes it; the pointer is kept to look inside
  // afterwards. The entry bound below makes a final size of 0 meaningful.
  ZOT_VT_String_Map *const ids = new ZOT_VT_String_Map;
  out.set_repo_id_map(ids);
  ids->bind("IDL:V:1.0", 0);
  ASSERT_TRUE(details.marshal_args(out));
  EXPECT_EQ(std::vector<int>({1, 2}), order);
  // Two little-endian longs, eight octets in all: the return value in slot 0 adds neither data nor
  // padding.
  EXPECT_EQ(Bytes({1, 0, 0, 0, 2, 0, 0, 0}), qel_test::written(out));
  EXPECT_FALSE(out.more_fragments());
  EXPECT_EQ(0u, ids->current_size());

  // Reading back: the return value reads nothing, then in order.
  order.clear();
  qel_test::Broker_Input in(qel_test::written(out));
  ASSERT_TRUE(details.demarshal_args(in.cdr()));
  EXPECT_EQ(std::vector<int>({1, 2}), order);
  EXPECT_EQ(0u, in.cdr().length());

  // Only a return value: an empty body.
  ZOT_Operation_Details only_return("op", 2, args, 1, false);
  ZOT_OutputCDR empty;
  ASSERT_TRUE(only_return.marshal_args(empty));
  EXPECT_EQ(0u, empty.total_length());
}

TEST(Operation_Details, AFailureStopsAndARaiseStillEmptiesTheTables) {
  std::vector<int> order;
  ZOT::Void_Return_Argument ret;
  // The argument after the failing one would add a 3 to the order if marshalling went on.
  Long_Argument fails(order, 1, 1), raises(order, 2, 2), never(order, 3);
  ZOT::Argument *failing[] = {&ret, &fails, &never};
  ZOT_Operation_Details details("op", 2, failing, 3, true);
  ZOT_OutputCDR out;
  out.set_more_fragments(true);
  EXPECT_FALSE(details.marshal_args(out));
  EXPECT_EQ(std::vector<int>({1}), order);
  // The flag is cleared only once the last argument is written, so a stop at the first leaves it
  // set.
  EXPECT_TRUE(out.more_fragments());

  ZOT::Argument *raising[] = {&ret, &raises, &never};
  ZOT_Operation_Details other("op", 2, raising, 3, true);
  ZOT_VT_Value_Map *const values = new ZOT_VT_Value_Map;
  out.set_value_map(values);
  // The entry only has to make the map non-empty, so that size 0 after the raise proves the
  // cleanup also ran on the exception path.
  values->bind(&out, 0);
  EXPECT_THROW(other.marshal_args(out), CORBA::MARSHAL);
  EXPECT_EQ(0u, values->current_size());

  ZOT_VT_String_Map *const urls = new ZOT_VT_String_Map;
  qel_test::Broker_Input in(Bytes{9, 0, 0, 0});
  in.cdr().set_codebase_url_map(urls);
  urls->bind("http://x", 0);
  // The failing argument returns false before reading, so the 9 in the stream plays no part; the
  // map must be emptied on this plain failure too.
  EXPECT_FALSE(details.demarshal_args(in.cdr()));
  EXPECT_EQ(0u, urls->current_size());
}

TEST(Operation_Details, ServiceContextsAreEmptiedForARestart) {
  ZOT_Operation_Details details("op", 2);
  EXPECT_EQ(0u, details.request_id());
  EXPECT_EQ(0, details.response_flags());
  EXPECT_FALSE(details.use_stub_args());
  IOP::ServiceContext c;
  c.context_id = 5;
  // Both lists get an entry first; otherwise the zero lengths below would hold without any reset.
  details.request_service_context().set_context(c);
  details.reply_service_context().set_context(c);
  details.reset_request_service_info();
  details.reset_reply_service_info();
  EXPECT_EQ(0u, details.request_service_info().length());
  EXPECT_EQ(0u, details.reply_service_info().length());
}

TEST(Argument, DirectionsAndTheVoidReturn) {
  ZOT::InArgument in;
  ZOT::OutArgument out;
  ZOT::InoutArgument inout;
  ZOT::Void_Return_Argument ret;
  EXPECT_EQ(CORBA::PARAM_IN, in.mode());
  EXPECT_EQ(CORBA::PARAM_OUT, out.mode());
  EXPECT_EQ(CORBA::PARAM_INOUT, inout.mode());
  EXPECT_EQ(CORBA::PARAM_OUT, ret.mode());
  // The plain argument class has no copy to offer, whereas the void return makes a real one that
  // the caller must delete.
  EXPECT_EQ(nullptr, in.clone());
  std::unique_ptr<ZOT::Argument> copy(ret.clone());
  ASSERT_NE(nullptr, dynamic_cast<ZOT::Void_Return_Argument *>(copy.get()));
  ZOT_OutputCDR cdr;
  // Success with nothing written matters: a false here would make marshal_args stop before the
  // first real argument.
  EXPECT_TRUE(ret.marshal(cdr));
  EXPECT_EQ(0u, cdr.total_length());
}

} // namespace
