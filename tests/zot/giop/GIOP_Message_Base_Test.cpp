// The messaging object's sending half: the 12-octet header and its flags,
// the patched size, the parser of each version, fragment headers only in
// GIOP 1.2, exception replies and the message dump.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/GIOP_Fixture.h"
#include "support/Log_Capture.h"
#include "zot/requests/Operation_Details.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/types/SystemException.h"
#include "zot/requests/Target_Specification.h"
#include "zot/types/UserException.h"

namespace {

using qel_test::Bytes;

// GoogleTest builds a new fixture object for each test. Protected inheritance keeps the helpers
// the tests call, such as stream, messaging, message and core, reachable in the test bodies,
// because those are derived classes.
class Message_Base : public ::testing::Test, protected qel_test::GIOP_Setup {};

TEST_F(Message_Base, TheHeaderAndItsFlags) {
  std::unique_ptr<ZOT_OutputCDR> out = stream(2);
  EXPECT_TRUE(
      out->write_octet(9)); // a new message starts from the first block's start
  ASSERT_TRUE(messaging().write_protocol_header(
      GIOP::Request, ZOT_GIOP_Message_Version(), *out));
  // The octet 9 written earlier is gone. Flags 1 means little-endian, type 0 is Request, and the
  // size is 0 because nothing follows the header.
  EXPECT_EQ(Bytes({'G', 'I', 'O', 'P', 1, 2, 1, 0, 0, 0, 0, 0}), message(*out));

  out->set_more_fragments(true);
  messaging().write_protocol_header(GIOP::Request, ZOT_GIOP_Message_Version(),
                                    *out);
  // 0x03 is bit 0 for little-endian plus bit 1 for more fragments to come.
  EXPECT_EQ(0x03, message(*out)[6]);
  // GIOP 1.0 has no more-fragments bit.
  out = stream(0);
  out->set_more_fragments(true);
  messaging().write_protocol_header(GIOP::Request,
                                    ZOT_GIOP_Message_Version(1, 0), *out);
  EXPECT_EQ(0x01, message(*out)[6]);
  // A big-endian stream: bit 0 clear, the size big-endian.
  out = stream(1, 0);
  messaging().write_protocol_header(GIOP::Reply, ZOT_GIOP_Message_Version(1, 1),
                                    *out);
  // The header ends at offset 12, already a multiple of 4, so the value needs no padding and the
  // size is exactly 4.
  EXPECT_TRUE(*out << CORBA::ULong(1));
  EXPECT_EQ(Bytes({'G', 'I', 'O', 'P', 1, 1, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1}),
            message(*out));
}

TEST_F(Message_Base, TheSizeIsEverythingAfterTheHeaderInEveryBlock) {
  std::unique_ptr<ZOT_OutputCDR> out = stream(2);
  messaging().write_protocol_header(GIOP::Request, ZOT_GIOP_Message_Version(),
                                    *out);
  const CORBA::Octet body[28] = {};
  EXPECT_TRUE(out->write_octet_array(body, 28));
  Bytes m = message(*out);
  EXPECT_EQ(40u, m.size());
  EXPECT_EQ(Bytes({28, 0, 0, 0}), Bytes(m.begin() + 8, m.begin() + 12));

  // Over several blocks.
  char small[32];
  // The header and 800 octets of values cannot fit in 32 octets, so the stream has to chain
  // further blocks.
  ZOT_OutputCDR chained(small, sizeof small);
  messaging().write_protocol_header(GIOP::Request, ZOT_GIOP_Message_Version(),
                                    chained);
  for (int i = 0; i < 100; ++i)
    EXPECT_TRUE(chained << CORBA::ULongLong(i));
  // Guards the premise of this case: if the stream were still in its first block, the size check
  // below would not cover chaining.
  ASSERT_NE(chained.begin(), chained.current());
  // Eight-octet values align to 8, so the first one starts at 16 rather than 12. The size is 4 +
  // 800 = 804 = 0x324, stored little-endian as 0x24, 3.
  m = message(chained);
  // 4 octets of padding, then 800.
  EXPECT_EQ(Bytes({0x24, 3, 0, 0}), Bytes(m.begin() + 8, m.begin() + 12));

  // A stream without a whole header is not a message.
  ZOT_OutputCDR empty;
  EXPECT_EQ(-1, messaging().format_message(empty, nullptr, nullptr));
}

TEST_F(Message_Base, ParsersByVersion) {
  EXPECT_EQ(
      0,
      messaging().get_parser(ZOT_GIOP_Message_Version(1, 0))->minor_version());
  EXPECT_EQ(
      1,
      messaging().get_parser(ZOT_GIOP_Message_Version(1, 1))->minor_version());
  EXPECT_EQ(
      2, messaging().get_parser(ZOT_GIOP_Message_Version())->minor_version());
  // A try block instead of EXPECT_THROW, because the minor code and completion status are checked
  // too. FAIL returns from the test if nothing was raised.
  try {
    messaging().get_parser(ZOT_GIOP_Message_Version(1, 3));
    FAIL() << "GIOP 1.3";
  } catch (const CORBA::INTERNAL &e) {
    EXPECT_EQ(0u, e.minor());
    EXPECT_EQ(CORBA::COMPLETED_NO, e.completed());
  }
  EXPECT_THROW(messaging().get_parser(ZOT_GIOP_Message_Version(2, 0)),
               CORBA::INTERNAL);
  // In GIOP 1.2 a fragment carries the 4-octet request id after the message header; in 1.1 it has
  // no header of its own.
  EXPECT_EQ(4u, messaging().fragment_header_length(ZOT_GIOP_Message_Version()));
  EXPECT_EQ(0u,
            messaging().fragment_header_length(ZOT_GIOP_Message_Version(1, 1)));
  EXPECT_TRUE(messaging().is_ready_for_bidirectional(*stream(2)));
  EXPECT_FALSE(messaging().is_ready_for_bidirectional(*stream(1)));

  // A locate request in an unknown version raises before writing.
  std::unique_ptr<ZOT_OutputCDR> out = stream(3);
  // A marker octet: a total length still at 1 after the exception shows that the failed call
  // neither added to the stream nor reset it.
  EXPECT_TRUE(out->write_octet(1));
  ZOT_Operation_Details d(nullptr, 0);
  ZOT_Target_Specification spec;
  EXPECT_THROW(messaging().generate_locate_request_header(d, spec, *out),
               CORBA::INTERNAL);
  EXPECT_EQ(1u, out->total_length());

  messaging().init(1, 1);
  CORBA::Octet major = 0, minor = 0;
  messaging().out_stream().get_version(major, minor);
  EXPECT_EQ(1, minor);
  EXPECT_EQ(nullptr, messaging().fragmentation_strategy());
  EXPECT_EQ(12u, ZOT_GIOP_Message_Base::header_length());
}

TEST_F(Message_Base, Giop11FragmentHeadersFailSilently) {
  // Level 10 is where the message dump starts to log, so an empty capture here means silence and
  // not a level set too low.
  qel_test::Debug_Level level(10);
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  std::unique_ptr<ZOT_OutputCDR> out = stream(1);
  EXPECT_EQ(-1, messaging().generate_fragment_header(*out, 1));
  EXPECT_EQ(0u, out->total_length());
  EXPECT_TRUE(capture.texts.empty());
  ZOT_Pluggable_Reply_Params_Base params;
  // Success is returned although nothing is written, so for this version a 0 result does not prove
  // that a header is in the stream.
  EXPECT_EQ(0, messaging().generate_locate_reply_header(*out, params));
  EXPECT_EQ(0u, out->total_length());
}

// A user exception whose CDR form cannot be written: with `bad_param` it
// raises CORBA::BAD_PARAM, else CORBA::MARSHAL.
class Unwritable : public CORBA::UserException {
public:
  explicit Unwritable(bool bad_param)
      : CORBA::UserException("IDL:Unwritable:1.0", "Unwritable"),
        bad_param_(bad_param) {}
  void _raise() const override { throw *this; }
  // Returns a new heap copy that keeps the flag, so the duplicate fails to encode in the same way.
  CORBA::Exception *_zot_duplicate() const override {
    return new Unwritable(*this);
  }
  void _zot_encode(ZOT_OutputCDR &) const override {
    if (bad_param_)
      throw CORBA::BAD_PARAM();
    throw CORBA::MARSHAL();
  }
  void _zot_decode(ZOT_InputCDR &) override {}

private:
  bool bad_param_;
};

TEST_F(Message_Base, ExceptionReplies) {
  ZOT_Pluggable_Reply_Params_Base params;
  params.request_id_ = 3;
  params.reply_status_ = GIOP::SYSTEM_EXCEPTION;
  std::unique_ptr<ZOT_OutputCDR> out = stream(2);
  ASSERT_EQ(0, messaging().generate_exception_reply(
                   *out, params,
                   CORBA::TRANSIENT(0x4F4D0002, CORBA::COMPLETED_MAYBE)));
  const Bytes m = message(*out);
  // After the header: id 3, status 2, no contexts, then the exception.
  EXPECT_EQ(Bytes({3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}),
            Bytes(m.begin() + 12, m.begin() + 24));
  qel_test::Received in(m, 1, 2, &core());
  // Passes over the id, status and context count checked above, leaving the stream at the
  // exception's repository id.
  ASSERT_TRUE(in.cdr().skip_bytes(12));
  CORBA::Char *id = nullptr;
  CORBA::ULong minor = 0, completed = 0;
  ASSERT_TRUE(in.cdr() >> id);
  // Extraction allocates the string as an array and leaves it to the caller, so the owner must
  // release it with delete[].
  std::unique_ptr<CORBA::Char[]> owner(id);
  EXPECT_STREQ("IDL:omg.org/CORBA/TRANSIENT:1.0", id);
  ASSERT_TRUE(in.cdr() >> minor);
  ASSERT_TRUE(in.cdr() >> completed);
  EXPECT_EQ(0x4F4D0002u, minor);
  // COMPLETED_MAYBE is the third enumerator after YES and NO, hence 2 on the wire.
  EXPECT_EQ(2u, completed);

  params.reply_status_ = GIOP::USER_EXCEPTION;
  // A MARSHAL raised while encoding is turned into -1, whereas BAD_PARAM passes through to the
  // caller. Callers must handle both.
  EXPECT_EQ(-1, messaging().generate_exception_reply(*out, params,
                                                     Unwritable(false)));
  EXPECT_THROW(
      messaging().generate_exception_reply(*out, params, Unwritable(true)),
      CORBA::BAD_PARAM);
}

TEST_F(Message_Base, TheDumpNamesTheMessageFromLevel10) {
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  // Lets every priority through for the whole process, so that the empty capture at level 9 is due
  // to the debug level alone.
  state.logger()->priority_mask(QEL_Log_Msg::ALL_PRIORITIES,
                                QEL_Log_Msg::PER_PROCESS);
  const Bytes locate_reply = {'G', 'I', 'O', 'P', 1, 2, 1, 4, 8, 0, 0, 0, //
                              42,  0,   0,   0,   1, 0, 0, 0};
  {
    qel_test::Debug_Level level(9);
    messaging().dump_msg("recv", locate_reply.data(), locate_reply.size());
    EXPECT_TRUE(capture.texts.empty());
  }
  qel_test::Debug_Level level(10);
  messaging().dump_msg("recv", locate_reply.data(), locate_reply.size());
  // One call yields two records, the summary line and then the dump of the octets. The assertion
  // also protects the indexing below.
  ASSERT_EQ(2u, capture.texts.size());
  // Type octet 4 is LocateReply and its id, 42, comes first after the header. "my endian" means
  // that flag bit 0 matches the host's byte order.
  EXPECT_NE(std::string::npos,
            capture.texts[0].find("recv GIOP message v1.2, 8 data bytes, my "
                                  "endian, Type LocateReply[42]"))
      << capture.texts[0];
  EXPECT_NE(std::string::npos, capture.texts[1].find("GIOP message"));

  // A 1.0 Request has its id at 16; a type above 7 is unknown, id 0.
  capture.texts.clear();
  // In 1.0 the service context list comes first. Its count of 0 fills offsets 12 to 15, which puts
  // the big-endian id 7 at 16.
  const Bytes request = {'G', 'I', 'O', 'P', 1, 0, 0, 0, 0, 0, 0, 8, //
                         0,   0,   0,   0,   0, 0, 0, 7};
  messaging().dump_msg("send", request.data(), request.size());
  EXPECT_NE(std::string::npos,
            capture.texts.at(0).find("v1.0, 8 data bytes, other endian, Type "
                                     "Request[7]"))
      << capture.texts.at(0);
  capture.texts.clear();
  Bytes unknown = locate_reply;
  // Offset 7 is the message type. The body still holds 42, yet the dump prints id 0 since it
  // cannot tell where an unknown type keeps one.
  unknown[7] = 12;
  messaging().dump_msg("send", unknown.data(), unknown.size());
  EXPECT_NE(std::string::npos,
            capture.texts.at(0).find("Type UNKNOWN MESSAGE[0]"));
  // Sending dumps the whole message, however many blocks it took.
  capture.texts.clear();
  char small[16];
  ZOT_OutputCDR chained(small, sizeof small);
  messaging().write_protocol_header(GIOP::Fragment, ZOT_GIOP_Message_Version(),
                                    chained);
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(chained << CORBA::ULong(i));
  // Level 10 is still in force, so formatting logs the message itself. Ten 4-octet values need no
  // padding after the header and give 40 data bytes, more than the 16-octet first block holds.
  ASSERT_EQ(0, messaging().format_message(chained, nullptr, nullptr));
  EXPECT_NE(std::string::npos,
            capture.texts.at(0).find("send GIOP message v1.2, 40 data bytes"));
}

} // namespace
