// The server request's replies as its transport receives them, and its
// bookkeeping: exception replies (BAD_PARAM answering a BAD_PARAM that
// stopped one), oneways that only log, the cached reply, the forward
// status of a nil forward, and the thread's current transport. Collocated
// requests: what they take from the invocation and the target, and that
// their reply writers leave everything alone.

#include <gtest/gtest.h>
#include <string>

#include "qel/Service_Gestalt.h"
#include "support/Broker_CDR.h"
#include "support/Forward_Callbacks.h"
#include "support/Log_Capture.h"
#include "support/Profile_Doubles.h"
#include "support/Recording_Transport.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/cdr/InputCDR.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB_Core.h"
#include "zot/types/ORB_Constants.h"
#include "zot/requests/Operation_Details.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/requests/ServerRequest.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"
#include "zot/types/UserException.h"

namespace {

using qel_test::Bytes;

// A user exception whose body cannot be written: writing it raises
// BAD_PARAM, as a marshalling refusal does.
class Unwritable : public CORBA::UserException {
public:
  Unwritable()
      : CORBA::UserException("IDL:Test/Unwritable:1.0", "Unwritable") {}
  // Throwing *this from the most derived class keeps the type, so handlers can still catch
  // Unwritable.
  void _raise() const override { throw *this; }
  // The refusal comes while the reply body is being encoded, when the reply has already been
  // begun; the request then has to answer with this BAD_PARAM instead.
  void _zot_encode(ZOT_OutputCDR &) const override {
    throw CORBA::BAD_PARAM(CORBA::OMGVMCID | 9, CORBA::COMPLETED_YES);
  }
  void _zot_decode(ZOT_InputCDR &) override {}
  // Returns a heap copy of the full type, owned by the caller. Without the override at this level
  // a kept copy could not be cast back to Unwritable.
  CORBA::Exception *_zot_duplicate() const override {
    return new Unwritable(*this);
  }
  CORBA::TypeCode_ptr _zot_type() const override { return nullptr; }
};

class Server_Request : public ::testing::Test {
protected:
  // The core is declared first because the transport takes its address: it is built before the
  // transport and destroyed after it. The output stream speaks GIOP 1.2, which fixes the header
  // layout read below, and the input stream is empty because these tests decode no request.
  Server_Request()
      : core_("requests", new QEL_Service_Gestalt), transport_(&core_),
        output_(size_t{0}, 1, nullptr, nullptr, nullptr,
                QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, 1, 2),
        input_(static_cast<const char *>(nullptr), 0) {}

  // A reference of this core to `key` at 127.0.0.1:2809.
  CORBA::Object_ptr reference(const std::string &key) {
    // The profile is handed to the list, and the list to the stub under the new object. The caller
    // owns the returned reference and keeps it in an Object_var.
    ZOT_MProfile list(1);
    list.give_profile(new ZOT_IIOP_Profile(
        "127.0.0.1", 2809, zot_test::key_of(key), QEL_INET_Addr(),
        ZOT_GIOP_Message_Version(1, 2), &core_));
    return new CORBA::Object(new ZOT_Stub("IDL:Test/Calc:1.0", list, &core_));
  }
  // Gives a case a stream of its own, so that fixed offsets into the written octets belong to that
  // case's reply alone.
  static ZOT_OutputCDR reply_stream() {
    return ZOT_OutputCDR(size_t{0}, 1, nullptr, nullptr, nullptr,
                         QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, 1, 2);
  }

  // The reply status and the repository id of the one message sent.
  void sent_exception(CORBA::ULong &status, std::string &repo_id) {
    // A failed ASSERT leaves only this helper, not the calling test, so callers set both results
    // to known values beforehand.
    ASSERT_EQ(1u, transport_.sent.size());
    const Bytes &m = transport_.sent[0];
    // The lowest bit of octet 6, the GIOP flags, gives the byte order in which the rest must be
    // read.
    qel_test::Broker_Input in(m, m[6] & 1);
    CORBA::ULong id = 0, contexts = 0;
    // In GIOP 1.2 the 12-octet message header is followed by the request id at 12, the status at
    // 16 and the context count at 20. With no contexts the body begins at 24, already a multiple
    // of 8.
    ASSERT_TRUE(in.cdr().skip_bytes(12) && in.cdr() >> id &&
                in.cdr() >> status && in.cdr() >> contexts &&
                in.cdr().align_read(8) == 0);
    CORBA::String_var s;
    ASSERT_TRUE(in.cdr() >> s.out());
    repo_id = s.in();
  }

  ZOT_ORB_Core core_;
  qel_test::Recording_Transport transport_;
  ZOT_OutputCDR output_;
  ZOT_InputCDR input_;
};

// Addresses are compared rather than contents, since a copied list would hold equal contexts in a
// different buffer.
const CORBA::Octet *buffer_of(const IOP::ServiceContextList &list) {
  return reinterpret_cast<const CORBA::Octet *>(list.get_buffer());
}

TEST_F(Server_Request, ExceptionRepliesByKindAndTheBadParamAnswer) {
  // Status 2 is GIOP's system exception. The second case would carry status 1, user exception, if
  // its body could be encoded; the BAD_PARAM raised on the way turns it into 2.
  struct Case {
    const char *what;
    const CORBA::Exception *raised;
    CORBA::ULong status;
    const char *repo_id;
  };
  const CORBA::OBJECT_NOT_EXIST not_there(0, CORBA::COMPLETED_NO);
  const Unwritable unwritable;
  const Case cases[] = {
      {"system exception", &not_there, 2,
       "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0"},
      {"user exception that cannot be written", &unwritable, 2,
       "IDL:omg.org/CORBA/BAD_PARAM:1.0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // sent_exception insists on exactly one message. Both cases also write to the same output
    // stream, so the second reply must start afresh and not follow the first one's octets.
    transport_.sent.clear();
    ZOT_ServerRequest request(transport_.messaging_object(), input_, output_,
                              &transport_, &core_);
    // Needed for a reply at all: a request that expects no response only logs the exception.
    request.response_expected(true);
    request.request_id(77);
    request.zot_send_reply_exception(*c.raised);
    CORBA::ULong status = 0;
    std::string repo_id;
    sent_exception(status, repo_id);
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(c.repo_id, repo_id);
  }
}

TEST_F(Server_Request, AOnewaysExceptionIsOnlyLogged) {
  // Declared before the logger state that points at it, so the capture is destroyed after the
  // logger has stopped using it.
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  qel_test::Debug_Level level(1);
  ZOT_ServerRequest request(transport_.messaging_object(), input_, output_,
                            &transport_, &core_);
  // Nothing set response_expected, and the request starts out without it, so this takes the oneway
  // path.
  request.zot_send_reply_exception(CORBA::UNKNOWN(0, CORBA::COMPLETED_MAYBE));
  EXPECT_TRUE(transport_.sent.empty());
  EXPECT_NE(std::string::npos,
            capture.last().find("ServerRequest::zot_send_reply_exception, "
                                "exception thrown but client is not waiting "
                                "a response"));
}

TEST_F(Server_Request, CachedReplyIsTheHeaderAndTheKeptOctets) {
  ZOT_ServerRequest request(transport_.messaging_object(), input_, output_,
                            &transport_, &core_);
  request.response_expected(true);
  request.request_id(5);
  CORBA::OctetSeq kept;
  kept.length(3);
  kept[0] = 0xAA;
  kept[1] = 0xBB;
  kept[2] = 0xCC;
  request.send_cached_reply(kept);
  ASSERT_EQ(1u, transport_.sent.size());
  // Octet 6 is 1 for little-endian and octet 7 is 1 for a Reply. The size 15 counts what follows
  // the 12-octet header: id 5, status 0 and zero contexts make 12, and the three kept octets
  // follow at offset 24 without padding.
  const Bytes expected = {'G', 'I', 'O', 'P', 1, 2, 1,    1,    15,
                          0,   0,   0,   5,   0, 0, 0,    0,    0,
                          0,   0,   0,   0,   0, 0, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(expected, transport_.sent[0]);
  EXPECT_EQ(ZOT_Message_Semantics(ZOT_Message_Semantics::SEND_REPLY),
            transport_.kinds[0]);
}

TEST_F(Server_Request, ANilForwardIsNeverPermanent) {
  ZOT_ServerRequest request(transport_.messaging_object(), input_, output_,
                            &transport_, &core_);
  request.response_expected(true);
  request.request_id(6);
  // A nil reference still marks the request as forwarded; the flag does not depend on having a
  // target.
  request.forward_location(CORBA::Object::_nil());
  EXPECT_TRUE(request.is_forwarded());
  // Writes the reply header into the output stream and sends nothing, so the test reads the stream
  // and not the transport.
  request.init_reply();
  const Bytes written = qel_test::written(output_);
  ASSERT_GE(written.size(), 20u);
  // Octet 16 follows the 12-octet header and the 4-octet id. It is the low octet of the
  // little-endian status, enough to tell the small status values apart.
  EXPECT_EQ(GIOP::LOCATION_FORWARD, written[16]);
}

TEST_F(Server_Request, CaughtExceptionsSetTheInterceptorStatusByKind) {
  ZOT_ServerRequest request(transport_.messaging_object(), input_, output_,
                            &transport_, &core_);
  // Interceptor statuses are numbered differently from GIOP's: here 1 is a system and 2 a user
  // exception, while in a reply header it is the other way round. -1 means that none is set yet.
  EXPECT_EQ(-1, request.pi_reply_status());
  Unwritable user;
  request.caught_exception(&user);
  EXPECT_EQ(2, request.pi_reply_status());
  CORBA::BAD_PARAM system;
  request.caught_exception(&system);
  EXPECT_EQ(1, request.pi_reply_status());
  // Null drops the recorded exception but leaves the status as it was, so the two can disagree
  // afterwards.
  request.caught_exception(nullptr);
  EXPECT_EQ(1, request.pi_reply_status());
  EXPECT_EQ(nullptr, request.caught_exception());
  // Without an interceptor library there is no request-scope current.
  EXPECT_EQ(nullptr, request.rs_pi_current());
}

// The upcall records the exception in its handler and rethrows; the
// request, and the interceptors reading it, outlive every handler.
TEST_F(Server_Request, CaughtExceptionOutlivesItsHandler) {
  ZOT_ServerRequest request(transport_.messaging_object(), input_, output_,
                            &transport_, &core_);
  try {
    try {
      throw CORBA::BAD_PARAM(CORBA::OMGVMCID | 9, CORBA::COMPLETED_YES);
    } catch (CORBA::Exception &ex) {
      // The pointer is good only while the exception is being handled. The outer handler ends its
      // life, so a request that kept the address would be left with a dangling one.
      request.caught_exception(&ex);
      throw;
    }
  } catch (const CORBA::BAD_PARAM &) {
  }
  // The cast fails if only the base part was copied. The minor code and completion status below
  // show that the system exception's own data came along.
  const auto *const kept =
      dynamic_cast<const CORBA::BAD_PARAM *>(request.caught_exception());
  ASSERT_NE(nullptr, kept);
  EXPECT_EQ(CORBA::OMGVMCID | 9, kept->minor());
  EXPECT_EQ(CORBA::COMPLETED_YES, kept->completed());
  EXPECT_EQ(1, request.pi_reply_status());
  // A user exception replaces it, keeping its own type.
  {
    const Unwritable user;
    // The inner scope destroys this exception before the checks that follow. The const_cast is
    // needed because the setter takes a non-const pointer.
    request.caught_exception(const_cast<Unwritable *>(&user));
  }
  ASSERT_NE(nullptr, dynamic_cast<Unwritable *>(request.caught_exception()));
  EXPECT_STREQ("IDL:Test/Unwritable:1.0",
               request.caught_exception()->_rep_id());
  EXPECT_EQ(2, request.pi_reply_status());
}

TEST_F(Server_Request, ItsTransportIsTheThreadsCurrentWhileItLives) {
  qel_test::Recording_Transport outer(&core_);
  // Gives the thread a current transport beforehand, so the last check can tell restoring the
  // previous one from merely clearing it.
  ZOT::Transport_Selection_Guard selected(&outer);
  {
    ZOT_ServerRequest request(transport_.messaging_object(), input_, output_,
                              &transport_, &core_);
    EXPECT_EQ(&transport_, ZOT::Transport_Selection_Guard::current()->get());
  }
  EXPECT_EQ(&outer, ZOT::Transport_Selection_Guard::current()->get());
}

TEST_F(Server_Request, ALocateRequestOwnsItsNameAndRefersToTheKey) {
  ZOT::ObjectKey key;
  key.length(2);
  key[0] = 'k';
  key[1] = '1';
  // Starts at -1 so that the 0 checked below must have been stored by the constructor.
  int parse_error = -1;
  ZOT_ServerRequest request(transport_.messaging_object(), 9, true, true, key,
                            "_non_existent", output_, &transport_, &core_,
                            parse_error);
  EXPECT_EQ(0, parse_error);
  EXPECT_EQ(13u, request.operation_length());
  EXPECT_STREQ("_non_existent", request.operation());
  // There is no request body to read in this form: name and key come in as constructor arguments.
  EXPECT_EQ(nullptr, request.incoming());
  EXPECT_TRUE(request.deferred_reply());
  EXPECT_TRUE(request.profile().object_key_extracted());
  // Equal addresses mean the key was not copied, so the caller's key must outlive the request.
  EXPECT_EQ(key.get_buffer(), request.profile().object_key().get_buffer());
}

// The invocation's response flags decide whether the collocated caller
// waits; name and key are the invocation's and the stub's own octets.
TEST_F(Server_Request, CollocatedRequestsByResponseFlags) {
  struct Case {
    CORBA::Octet flags;
    bool response_expected;
    bool sync_with_server;
  };
  // In these cases a response is expected when bit 1 is set, as in 255, 3 and 2, and not for 1 and
  // 0. Only the exact value 2 also means waiting for the server alone; 3 and 255 share its bit but
  // do not.
  const Case cases[] = {{255, true, false},
                        {3, true, false},
                        {2, true, true},
                        {1, false, false},
                        {0, false, false}};
  CORBA::Object_var target = reference("colloc");
  // A reference into the target's own profile, so it is good only while the target lives.
  const ZOT::ObjectKey &stub_key =
      target->_stubobj()->base_profiles().get_profile(0)->object_key();
  for (const Case &c : cases) {
    // An Octet would be printed as a character, so it is widened to show its number.
    SCOPED_TRACE(int(c.flags));
    ZOT_Operation_Details details("echo_string", 11);
    details.response_flags(c.flags);
    ZOT_ServerRequest request(&core_, details, target.in());
    EXPECT_EQ(c.response_expected, request.response_expected());
    EXPECT_EQ(c.sync_with_server, request.sync_with_server());
    // Compares pointers, not text: the request borrows the name, and the invocation details must
    // outlive it.
    EXPECT_EQ(details.opname(), request.operation());
    EXPECT_EQ(11u, request.operation_length());
    EXPECT_TRUE(request.collocated());
    // A collocated call has no messaging object and neither stream, so code handling such a
    // request must test these for null before use.
    EXPECT_EQ(nullptr, request.messaging_object());
    EXPECT_EQ(nullptr, request.incoming());
    EXPECT_EQ(nullptr, request.outgoing());
    EXPECT_FALSE(request.argument_flag());
    EXPECT_FALSE(request.deferred_reply());
    EXPECT_EQ(&details, request.operation_details());
    EXPECT_TRUE(request.profile().object_key_extracted());
    EXPECT_EQ(stub_key.get_buffer(),
              request.profile().object_key().get_buffer());
    EXPECT_EQ(6u, request.profile().object_key().length());
  }
}

// The request contexts are the invocation's octets (an empty list gets
// its buffer first); reply contexts the servant side adds are the
// invocation's; nothing is written or sent, and the invocation's lists
// outlive the request intact.
TEST_F(Server_Request, ACollocatedRequestSharesTheInvocationsContexts) {
  CORBA::Object_var target = reference("colloc");
  for (const bool with_context : {true, false}) {
    SCOPED_TRACE(with_context);
    ZOT_Operation_Details details("ping", 4);
    // With 255 a response is expected, so the silence of the reply writers below cannot be put
    // down to the oneway path.
    details.response_flags(255);
    IOP::ServiceContext sent;
    sent.context_id = 7;
    sent.context_data.length(2);
    if (with_context)
      details.request_service_context().set_context(sent);
    {
      ZOT_ServerRequest request(&core_, details, target.in());
      const IOP::ServiceContextList &mine = request.request_service_info();
      EXPECT_NE(nullptr, buffer_of(details.request_service_info()));
      EXPECT_EQ(buffer_of(details.request_service_info()), buffer_of(mine));
      // The list must not own the shared buffer, or the request's destructor would free octets
      // that the invocation still uses.
      EXPECT_FALSE(mine.release());
      ASSERT_EQ(with_context ? 1u : 0u, mine.length());
      if (with_context) {
        EXPECT_EQ(7u, mine[0].context_id);
      }

      IOP::ServiceContext back;
      back.context_id = 9;
      request.reply_service_context().set_context(back);
      EXPECT_EQ(&details.reply_service_context(),
                &request.reply_service_context());

      // The request has no outgoing stream and no transport, so these calls must return before
      // they touch either one.
      request.init_reply();
      request.zot_send_reply();
      request.zot_send_reply_exception(
          CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO));
    }
    // Read after the request is gone: the context added through it was stored in the invocation's
    // list and survives.
    ASSERT_EQ(1u, details.reply_service_info().length());
    EXPECT_EQ(9u, details.reply_service_info()[0].context_id);
    EXPECT_TRUE(details.request_service_info().release());
    ASSERT_EQ(with_context ? 1u : 0u, details.request_service_info().length());
  }
}

// Only installed fault-tolerance callbacks make a forward permanent, and
// never a nil one; they are shown the request's contexts.
TEST_F(Server_Request, AForwardIsPermanentOnlyWhenTheCallbacksSaySo) {
  struct Case {
    const char *what;
    bool callbacks;
    bool nil;
    bool permanent;
    CORBA::Octet status;
    int calls;
  };
  // The order counts. Installed callbacks stay for the remaining cases, so the one without them
  // has to come first. The nil case sets permanent to true and still expects no call, showing that
  // the callbacks are not even asked.
  const Case cases[] = {
      {"no callbacks", false, false, true, GIOP::LOCATION_FORWARD, 0},
      {"callbacks say permanent", true, false, true,
       GIOP::LOCATION_FORWARD_PERM, 1},
      {"callbacks say not", true, false, false, GIOP::LOCATION_FORWARD, 1},
      {"nil forward", true, true, true, GIOP::LOCATION_FORWARD, 0},
  };
  qel_test::Service_Scope scope;
  CORBA::Object_var target = reference("elsewhere");
  IOP::ServiceContext context;
  context.context_id = 3;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.callbacks &&
        core_.fault_tolerance_service().service_callback() == nullptr) {
      ASSERT_TRUE(qel_test::install_forward_callbacks(scope, core_));
    }
    // The decision record is shared by the cases, so the count starts again from 0 for each.
    qel_test::forward_decision().calls = 0;
    qel_test::forward_decision().permanent = c.permanent;
    ZOT_OutputCDR out = reply_stream();
    ZOT_ServerRequest request(transport_.messaging_object(), input_, out,
                              &transport_, &core_);
    request.request_service_context().set_context(context);
    // The duplicate gives the request a reference of its own, and the target stays usable for the
    // later cases.
    request.forward_location(c.nil ? CORBA::Object::_nil()
                                   : CORBA::Object::_duplicate(target.in()));
    request.init_reply();
    const Bytes written = qel_test::written(out);
    ASSERT_GE(written.size(), 20u);
    EXPECT_EQ(c.status, written[16]);
    EXPECT_EQ(c.calls, qel_test::forward_decision().calls);
    if (c.calls != 0) {
      EXPECT_EQ(1u, qel_test::forward_decision().contexts_seen);
    }
  }
}

// The results are written in the connection's code sets.
TEST_F(Server_Request, TheReplyStreamGetsTheConnectionsTranslators) {
  // Two distinct addresses are enough, as the test only compares pointers. No translator object
  // lives there, so no characters may be written through the stream.
  alignas(16) static char storage[2];
  auto *const c = reinterpret_cast<QEL_Char_Codeset_Translator *>(&storage[0]);
  auto *const w = reinterpret_cast<QEL_WChar_Codeset_Translator *>(&storage[1]);
  transport_.char_translator(c);
  transport_.wchar_translator(w);
  ZOT_ServerRequest request(transport_.messaging_object(), input_, output_,
                            &transport_, &core_);
  request.response_expected(true);
  request.init_reply();
  EXPECT_EQ(c, output_.char_translator());
  EXPECT_EQ(w, output_.wchar_translator());
  // Cleared while the transport is still alive, so its teardown never meets addresses without an
  // object behind them.
  transport_.char_translator(nullptr);
  transport_.wchar_translator(nullptr);
}

} // namespace
