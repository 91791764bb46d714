/*
 * Checks user exceptions, with WrongTransaction as the example, and the Environment that holds an
 * exception for its caller. Setting an exception in an Environment both stores the pointer and
 * raises a copy, so most tests wrap the setter in an expected throw and then look at what is held.
 * An Environment built with an ORB argument also becomes the calling thread's default until it is
 * destroyed, which is why scopes and declaration order matter in those tests. Printing and type
 * code lookups are observed through a captured log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qel/Log_Msg.h"
#include "zot/types/Environment.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "zot/standard/WrongTransaction.h"
#include "support/Broker_CDR.h"
#include "support/Log_Capture.h"
#include "support/Other_Thread.h"

namespace {

// An array rather than a pointer, so that sizeof gives the encoded length with the NUL: 38
// characters and 1.
const char wrong_transaction_id[] = "IDL:omg.org/CORBA/WrongTransaction:1.0";

// A user exception of the CORBA module whose id lies under "TypeCode/": it
// is still a user exception.
class Bounds : public CORBA::UserException {
public:
  Bounds() : UserException("IDL:omg.org/CORBA/TypeCode/Bounds:1.0", "Bounds") {}
  // Each class needs its own override, because throw copies the static type of *this; inherited
  // from a base, it would raise the base part alone.
  void _raise() const override { throw *this; }
  void _zot_encode(ZOT_OutputCDR &) const override {}
  void _zot_decode(ZOT_InputCDR &) override {}
  // Returns a new object that the caller must delete.
  CORBA::Exception *_zot_duplicate() const override {
    return new Bounds(*this);
  }
};

using qel_test::written;

TEST(WrongTransaction, FollowsTheGeneratedUserExceptionPattern) {
  CORBA::WrongTransaction e;
  EXPECT_STREQ(wrong_transaction_id, e._rep_id());
  EXPECT_STREQ("WrongTransaction", e._name());
  EXPECT_EQ(std::string("user exception, ID '") + wrong_transaction_id + "'",
            e._info().c_str());

  std::unique_ptr<CORBA::Exception> copy(e._zot_duplicate());
  ASSERT_NE(nullptr, copy);
  // Matches by class: an exception of another class and a null pointer both give null, as checked
  // below.
  EXPECT_NE(nullptr, CORBA::WrongTransaction::_downcast(copy.get()));
  EXPECT_THROW(copy->_raise(), CORBA::WrongTransaction);
  std::unique_ptr<CORBA::Exception> fresh(CORBA::WrongTransaction::_alloc());
  ASSERT_NE(nullptr, fresh);
  EXPECT_STREQ(wrong_transaction_id, fresh->_rep_id());

  CORBA::TRANSIENT other;
  EXPECT_EQ(nullptr, CORBA::WrongTransaction::_downcast(&other));
  EXPECT_EQ(nullptr, CORBA::WrongTransaction::_downcast(
                         static_cast<const CORBA::Exception *>(nullptr)));
  // Accepts null, and deletes the object it is given in the next call.
  CORBA::WrongTransaction::_zot_any_destructor(nullptr);
  CORBA::WrongTransaction::_zot_any_destructor(new CORBA::WrongTransaction);
}

TEST(WrongTransaction, TravelsAsItsRepositoryIdAlone) {
  ZOT_OutputCDR out;
  CORBA::WrongTransaction()._zot_encode(out);
  // The length word is 39 in little-endian order, then come the characters and the NUL, 43 bytes
  // in all. Nothing follows, as a user exception has no minor code or completion status.
  qel_test::Bytes expected = {sizeof wrong_transaction_id, 0, 0, 0};
  expected.insert(expected.end(), wrong_transaction_id,
                  wrong_transaction_id + sizeof wrong_transaction_id);
  EXPECT_EQ(expected, written(out));

  // Decoding reads nothing beyond the id the caller consumed.
  alignas(8) char empty[8] = {};
  // A stream of length 0, so an attempt to read would fail.
  ZOT_InputCDR in(empty, 0);
  CORBA::WrongTransaction e;
  EXPECT_NO_THROW(e._zot_decode(in));
}

TEST(WrongTransaction, ARefusedFragmentRaisesMarshalBeforeAnythingIsWritten) {
  qel_test::Recording_Fragmentation_Strategy strategy(-1);
  std::unique_ptr<ZOT_OutputCDR> out(qel_test::fragmenting_stream(strategy));
  EXPECT_THROW(CORBA::WrongTransaction()._zot_encode(*out), CORBA::MARSHAL);
  // The strategy is asked once and its refusal ends the encoding, before the length word is
  // written.
  ASSERT_EQ(1u, strategy.offers.size());
  EXPECT_EQ(std::make_pair(size_t(1), size_t(1)), strategy.offers[0]);
  EXPECT_EQ(0u, out->total_length());
}

TEST(UserException, TypeCodesNeedTheAnyLibrary) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  EXPECT_EQ(nullptr, CORBA::WrongTransaction()._zot_type());
  EXPECT_NE(std::string::npos,
            capture.last().find("Unable to find the AnyTypeCode Adapter"));
  // The base gives nil without asking anyone.
  const size_t lines = capture.texts.size();
  EXPECT_EQ(nullptr, Bounds()._zot_type());
  EXPECT_EQ(lines, capture.texts.size());
}

TEST(Environment, TellsSystemFromUserExceptions) {
  CORBA::Environment env;
  EXPECT_EQ(CORBA::NO_EXCEPTION, env.exception_type());
  EXPECT_EQ(nullptr, env.exception_id());

  // The Environment takes ownership of these pointers. Setting the next one frees the one before,
  // so each row's pointer may be used only during its own pass.
  const struct {
    CORBA::Exception *e;
    int type;
  } cases[] = {{new CORBA::TRANSIENT, CORBA::SYSTEM_EXCEPTION},
               {new CORBA::WrongTransaction, CORBA::USER_EXCEPTION},
               {new Bounds, CORBA::USER_EXCEPTION}};
  for (const auto &c : cases) {
    // The setter stores the pointer before it raises, so the checks after the throw see the new
    // exception.
    EXPECT_ANY_THROW(env.exception(c.e));
    EXPECT_EQ(c.e, env.exception());
    EXPECT_EQ(c.type, env.exception_type()) << c.e->_rep_id();
    EXPECT_STREQ(c.e->_rep_id(), env.exception_id());
  }
}

TEST(Environment, SettingAnExceptionRaisesACopyAndKeepsTheOriginal) {
  CORBA::Environment env;
  CORBA::Exception *e = new CORBA::BAD_PARAM(3, CORBA::COMPLETED_YES);
  try {
    env.exception(e);
    FAIL() << "nothing raised";
  } catch (const CORBA::BAD_PARAM &raised) {
    // The handler receives a copy, so it stays usable whatever later happens to the held original.
    EXPECT_NE(e, &raised);
    EXPECT_EQ(3u, raised.minor());
  }
  EXPECT_EQ(e, env.exception());
  env.exception(nullptr); // deletes it, raises nothing
  EXPECT_EQ(nullptr, env.exception());
}

TEST(Environment, HandingBackTheHeldExceptionKeepsIt) {
  CORBA::Environment env;
  CORBA::Exception *e = new CORBA::INTERNAL(11, CORBA::COMPLETED_NO);
  EXPECT_THROW(env.exception(e), CORBA::INTERNAL);
  // Used to free the exception and then raise it.
  try {
    // Old and new pointer are the same here. The setter must notice this and not free the old one,
    // or it would raise from deleted memory.
    env.exception(env.exception());
    FAIL() << "nothing raised";
  } catch (const CORBA::INTERNAL &raised) {
    EXPECT_EQ(11u, raised.minor());
  }
  EXPECT_EQ(e, env.exception());
  EXPECT_STREQ("IDL:omg.org/CORBA/INTERNAL:1.0", env.exception_id());
}

TEST(Environment, CopiesCopyTheExceptionAndLeaveTheDefaultAlone) {
  CORBA::Environment &before = ZOT_default_environment();
  CORBA::Environment env;
  EXPECT_ANY_THROW(env.exception(new CORBA::NO_MEMORY));
  CORBA::Environment copy(env);
  ASSERT_NE(nullptr, copy.exception());
  // Both environments delete what they hold, so a copy needs an exception of its own; a shared
  // pointer would be freed twice.
  EXPECT_NE(env.exception(), copy.exception());
  EXPECT_NE(nullptr, dynamic_cast<CORBA::NO_MEMORY *>(copy.exception()));
  // Neither the default constructor nor the copy constructor makes the new object the thread's
  // default; the same is checked for assignment below.
  EXPECT_EQ(&before, &ZOT_default_environment());

  CORBA::Environment assigned;
  assigned = env;
  EXPECT_NE(nullptr, dynamic_cast<CORBA::NO_MEMORY *>(assigned.exception()));
  EXPECT_EQ(&before, &ZOT_default_environment());
}

TEST(Environment, EnvironmentsForAnOrbNestAsTheThreadsDefault) {
  CORBA::Environment &own = ZOT_default_environment();
  {
    // The constructor makes this object the thread's default and the destructor puts the previous
    // one back. Such objects must therefore be destroyed in the reverse order of their creation,
    // which nested scopes ensure.
    CORBA::Environment outer(nullptr);
    EXPECT_EQ(&outer, &ZOT_default_environment());
    {
      CORBA::Environment inner(nullptr);
      EXPECT_EQ(&inner, &ZOT_default_environment());
      EXPECT_ANY_THROW(inner.exception(new CORBA::UNKNOWN));
      // The static accessor clears the current default one.
      EXPECT_EQ(&inner, &CORBA::Environment::default_environment());
      EXPECT_EQ(nullptr, inner.exception());
    }
    EXPECT_EQ(&outer, &ZOT_default_environment());
  }
  EXPECT_EQ(&own, &ZOT_default_environment());
}

TEST(Environment, EachThreadHasItsOwnDefault) {
  CORBA::Environment mine(nullptr);
  CORBA::Environment *seen = nullptr;
  qel_test::in_other_thread([&] {
    // Taken before the thread installs an environment of its own. The address is only compared
    // afterwards, not read through, as the thread may have ended.
    seen = &ZOT_default_environment();
    CORBA::Environment theirs(nullptr);
    return &ZOT_default_environment() == &theirs ? 0 : -1;
  });
  EXPECT_NE(nullptr, seen);
  EXPECT_NE(&mine, seen);
  // What the other thread installed and removed left this thread's default in place.
  EXPECT_EQ(&mine, &ZOT_default_environment());
}

TEST(Environment, PrintsWhatItHolds) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  CORBA::Environment env;
  env.print_exception("empty");
  // An empty environment prints one record, while a held exception takes two, a heading and a
  // description. Setting an exception logs nothing, so the total goes from 1 to 3 to 5.
  ASSERT_EQ(1u, capture.texts.size());
  EXPECT_NE(std::string::npos, capture.last().find("no exception, empty"));

  EXPECT_ANY_THROW(env.exception(new CORBA::WrongTransaction));
  env.print_exception("user");
  ASSERT_EQ(3u, capture.texts.size());
  EXPECT_NE(std::string::npos, capture.texts[1].find("EXCEPTION, user"));
  EXPECT_NE(std::string::npos,
            capture.texts[2].find(std::string("user exception, ID '") +
                                  wrong_transaction_id + "'"));

  EXPECT_ANY_THROW(env.exception(new CORBA::TRANSIENT));
  env.print_exception("system");
  ASSERT_EQ(5u, capture.texts.size());
  // Index 4 is the description of the second exception; index 3 is its heading.
  EXPECT_NE(std::string::npos,
            capture.texts[4].find("system exception, ID 'system exception, "
                                  "ID 'IDL:omg.org/CORBA/TRANSIENT:1.0'"));
}

} // namespace
