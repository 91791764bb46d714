// The headers of GIOP 1.0, 1.1 and 1.2: golden octets for every kind and
// version, written and read back for every target form, checked by a
// reader written from the OMG rules alone, and hostile headers refused
// without reading past the message.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/GIOP_Fixture.h"
#include "support/GIOP_Reference_Reader.h"
#include "support/Log_Capture.h"
#include "zot/requests/Argument.h"
#include "zot/giop/GIOP_Locate_Request_Header.h"
#include "zot/giop/GIOP_Locate_Status_Msg.h"
#include "zot/standard/ObjectKey.h"
#include "zot/requests/Operation_Details.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/SystemException.h"
#include "zot/requests/Target_Specification.h"

namespace {

using qel_test::Bytes;
using qel_test::bytes_of;
namespace giop = qel_test::giop;

// Sets the length before the loop, because the elements can be assigned only once the sequence has
// them. An empty string gives a key of length 0.
ZOT::ObjectKey key_of(const std::string &s) {
  ZOT::ObjectKey k;
  k.length(static_cast<CORBA::ULong>(s.size()));
  for (size_t i = 0; i < s.size(); ++i)
    k[static_cast<CORBA::ULong>(i)] = static_cast<CORBA::Octet>(s[i]);
  return k;
}

// Builds the string from the buffer and an explicit length, because an object key is counted
// octets with no terminating zero.
std::string text_of(const ZOT::ObjectKey &k) {
  return std::string(reinterpret_cast<const char *>(k.get_buffer()),
                     k.length());
}

// Shared by the request and reply tests. The data may be empty, which still gives a context with
// its id and a zero count.
IOP::ServiceContext context(IOP::ServiceId id, const Bytes &data) {
  IOP::ServiceContext c;
  c.context_id = id;
  c.context_data = qel_test::octet_seq(data);
  return c;
}

// The golden and round-trip tests depend on these exact values: the type id takes 10 octets with
// its zero, profile 0 holds three octets and profile 1 none. The different tags and sizes let a
// test tell which profile an index selected.
IOP::IOR an_ior() {
  IOP::IOR ior;
  ior.type_id = "IDL:T:1.0";
  ior.profiles.length(2);
  ior.profiles[0].tag = 0;
  ior.profiles[0].profile_data.length(3);
  for (CORBA::ULong i = 0; i < 3; ++i)
    ior.profiles[0].profile_data[i] = static_cast<CORBA::Octet>(i + 1);
  // Only the tag is set, so the profile goes out as tag and zero count. In little-endian order the
  // tag reads 01 00 4F 5A, as in the LocateReply golden octets.
  ior.profiles[1].tag = 0x5A4F0001;
  return ior;
}

// A reference that holds an IOR, as one read from a stream does.
CORBA::Object_ptr reference() {
  // The call makes a new IOR and a new object each time, so no two messages share one.
  return new CORBA::Object(new IOP::IOR(an_ior()), nullptr);
}

// A process-local object: it cannot be written.
class Local_Object : public CORBA::Object {};

// Holds the key, the argument and the argument array that the helpers pass on by reference or
// pointer, so that they live for the whole test. The streams, the messaging object and the core
// come from GIOP_Setup.
class Headers : public ::testing::Test, protected qel_test::GIOP_Setup {
protected:
  // Both slots point to the same argument. The tests here write headers only, so it is the number
  // of arguments passed that matters, not what they hold.
  Headers() : key_(key_of("key")), args_{&ret_, &ret_} {}

  // A twoway call "op" with request id 5 and no contexts.
  std::unique_ptr<ZOT_Operation_Details> twoway(CORBA::ULong args = 0) {
    // The count includes the return value in slot 0: 0 and 1 mean nothing to send, 2 means one
    // real argument. BodiesOf12RequestsStartOn8 relies on this to get 44 or 48 octets.
    std::unique_ptr<ZOT_Operation_Details> d(
        new ZOT_Operation_Details("op", 2, args_, args, args != 0));
    d->request_id(5);
    // 255 goes out as the flag octet 3 in GIOP 1.2 and as response expected 1 in 1.0 and 1.1, as
    // the golden requests show. Tests that need other flags set them again after this call.
    d->response_flags(255);
    return d;
  }

  Bytes request(CORBA::Octet minor, ZOT_Operation_Details &d,
                ZOT_Target_Specification &spec) {
    std::unique_ptr<ZOT_OutputCDR> out = stream(minor);
    // An EXPECT, because the ASSERT macros return without a value and so cannot be used in a
    // function that returns one. After a failure the octets written so far are still returned and
    // compared.
    EXPECT_EQ(0, messaging().generate_request_header(d, spec, *out));
    return message(*out);
  }

  ZOT::ObjectKey key_;
  ZOT::Void_Return_Argument ret_;
  ZOT::Argument *args_[2];
};

// ---------------------------------------------------------------------------
// Golden octets

TEST_F(Headers, Request12Golden) {
  ZOT_Target_Specification spec;
  spec.target_specifier(key_);
  // The body of 32 is id 4, flags 4, discriminator 2 and pad 2, key 4 + 3 + pad 1, operation 4 + 3
  // + pad 1, context count 4. The operation's count is 3 although its length was given as 2,
  // because the terminating zero is counted.
  const Bytes expected = {'G', 'I', 'O', 'P', 1,   2,   1,   0,
                          32,  0,   0,   0, // header
                          5,   0,   0,   0, // request id
                          3,   0,   0,   0, // twoway, reserved
                          0,   0,   0,   0, // key address, pad
                          3,   0,   0,   0,   'k', 'e', 'y', 0, // object key
                          3,   0,   0,   0,   'o', 'p', 0,   0, // operation
                          0,   0,   0,   0};                    // no contexts
  EXPECT_EQ(expected, request(2, *twoway(), spec));
}

// Before 1.2 the contexts come first and an empty principal closes the header, while 1.2 puts the
// contexts last and has no principal. Both layouts happen to give a body of 32, so the order of
// the fields is what tells them apart here.
TEST_F(Headers, Request10And11Golden) {
  ZOT_Target_Specification spec;
  spec.target_specifier(key_);
  for (CORBA::Octet minor : {0, 1}) {
    SCOPED_TRACE(int(minor));
    const Bytes expected = {
        'G', 'I', 'O', 'P', 1,   minor, 1,   0, 32, 0, 0, 0, // header
        0,   0,   0,   0,                                    // no contexts
        5,   0,   0,   0,                                    // request id
        1,   0,   0,   0,                       // response expected, reserved
        3,   0,   0,   0,   'k', 'e',   'y', 0, // object key
        3,   0,   0,   0,   'o', 'p',   0,   0, // operation
        0,   0,   0,   0};                      // no principal
    EXPECT_EQ(expected, request(minor, *twoway(), spec));
  }
}

TEST_F(Headers, Reply10And12Golden) {
  // Declared before params, which is given its address, so that the list outlives the params.
  IOP::ServiceContextList send;
  send.length(1);
  send[0] = context(1, {7});
  ZOT_Pluggable_Reply_Params_Base params;
  params.request_id_ = 5;
  params.reply_status_ = GIOP::USER_EXCEPTION;
  params.service_context_notowned(&send);
  params.argument_flag_ = true;

  std::unique_ptr<ZOT_OutputCDR> out;
  for (CORBA::Octet minor : {0, 1}) {
    out = stream(minor);
    ASSERT_EQ(0, messaging().generate_reply_header(*out, params));
    // The single data octet is followed by three pad octets, because the request id after it must
    // start on 4. The body is 4 + 8 + 1 + 3 + 4 + 4 = 24, and the message ends at 36: these
    // versions add no padding up to 8.
    const Bytes v10 = {
        'G', 'I', 'O', 'P', 1, minor, 1, 1, 24, 0, 0, 0, //
        1,   0,   0,   0,                                // 1 context
        1,   0,   0,   0,   1, 0,     0, 0, 7,  0, 0, 0, // id, data
        5,   0,   0,   0,   1, 0,     0, 0};             // id, status
    EXPECT_EQ(v10, message(*out)) << int(minor);
  }

  out = stream(2);
  ASSERT_EQ(0, messaging().generate_reply_header(*out, params));
  // With the contexts last, the data octet ends the header at 12 + 8 + 4 + 8 + 1 = 33. Seven zeros
  // take it to 40, where the reply body starts, and they count in the message size of 28.
  const Bytes v12 = {'G', 'I', 'O', 'P', 1, 2, 1, 1, 28, 0, 0, 0, //
                     5,   0,   0,   0,   1, 0, 0, 0,              // id, status
                     1,   0,   0,   0,                            // 1 context
                     1,   0,   0,   0,   1, 0, 0, 0, 7,           // id, data
                     0,   0,   0,   0,   0, 0, 0};                // body on 8
  EXPECT_EQ(v12, message(*out));
}

TEST_F(Headers, LocateRequestGolden) {
  ZOT_Target_Specification spec;
  spec.target_specifier(key_);
  // A locate request carries no operation, so the name is null with length 0. Only the request id
  // is used from these details.
  ZOT_Operation_Details d(nullptr, 0);
  d.request_id(9);
  std::unique_ptr<ZOT_OutputCDR> out;
  for (CORBA::Octet minor : {0, 1}) {
    out = stream(minor);
    ASSERT_EQ(0, messaging().generate_locate_request_header(d, spec, *out));
    EXPECT_EQ(Bytes({'G', 'I', 'O', 'P', 1, minor, 1, 3, 11,  0,   0,  0, //
                     9,   0,   0,   0,   3, 0,     0, 0, 'k', 'e', 'y'}),
              message(*out))
        << int(minor);
  }
  out = stream(2);
  // The 1.2 message is four octets longer, 15 against 11: the two-octet discriminator and the two
  // pad octets that put the key's count on 4. In each version the message ends with the last key
  // octet, without trailing padding.
  ASSERT_EQ(0, messaging().generate_locate_request_header(d, spec, *out));
  EXPECT_EQ(Bytes({'G', 'I', 'O', 'P', 1,   2,   1,  3, 15, 0, 0, 0, //
                   9,   0,   0,   0,   0,   0,   0,  0,              //
                   3,   0,   0,   0,   'k', 'e', 'y'}),
            message(*out));
}

TEST_F(Headers, LocateReplyGolden) {
  ZOT_GIOP_Locate_Status_Msg here;
  here.status_ = GIOP::OBJECT_HERE;
  std::unique_ptr<ZOT_OutputCDR> out;
  for (CORBA::Octet minor : {0, 1, 2}) {
    out = stream(minor);
    // write_locate_reply_mesg writes only the id, the status and what follows them, so the
    // protocol header has to be written first. The generate functions used for the other messages
    // write both.
    messaging().write_protocol_header(GIOP::LocateReply,
                                      ZOT_GIOP_Message_Version(1, minor), *out);
    ASSERT_TRUE(messaging()
                    .get_parser(ZOT_GIOP_Message_Version(1, minor))
                    ->write_locate_reply_mesg(*out, 4, here));
    EXPECT_EQ(Bytes({'G', 'I', 'O', 'P', 1, minor, 1, 4, 8, 0, 0, 0, //
                     4,   0,   0,   0,   1, 0,     0, 0}),
              message(*out))
        << int(minor);
  }

  ZOT_GIOP_Locate_Status_Msg forward;
  forward.status_ = GIOP::OBJECT_FORWARD_PERM;
  forward.forward_location(reference());
  out = stream(2);
  messaging().write_protocol_header(GIOP::LocateReply,
                                    ZOT_GIOP_Message_Version(), *out);
  ASSERT_TRUE(messaging()
                  .get_parser(ZOT_GIOP_Message_Version())
                  ->write_locate_reply_mesg(*out, 4, forward));
  // The IOR follows the status directly at offset 20: a LocateReply body is not padded to 8, even
  // in 1.2. The size is 8 for id and status, 4 + 10 + 2 for the type id, 4 for the profile count,
  // 12 for the first profile with its pad octet and 8 for the empty one, 48 in all.
  const Bytes v12 = {
      'G', 'I', 'O',  'P',  1,   2,   1,   4,   48,  0,   0, 0, //
      4,   0,   0,    0,    3,   0,   0,   0,                   // id, status
      10,  0,   0,    0,    'I', 'D', 'L', ':', 'T', ':',       // type id
      '1', '.', '0',  0,    0,   0,                             // pad
      2,   0,   0,    0,                                        // 2 profiles
      0,   0,   0,    0,    3,   0,   0,   0,   1,   2,   3, 0, // tag 0
      1,   0,   0x4F, 0x5A, 0,   0,   0,   0};                  // empty profile
  EXPECT_EQ(v12, message(*out));
}

TEST_F(Headers, FragmentAndControlMessagesGolden) {
  std::unique_ptr<ZOT_OutputCDR> out = stream(2);
  // Sets the second bit of the flags octet, which with the little-endian bit gives the 3 expected
  // at offset 6.
  out->set_more_fragments(true);
  ASSERT_EQ(0, messaging().generate_fragment_header(*out, 6));
  EXPECT_EQ(Bytes({'G', 'I', 'O', 'P', 1, 2, 3, 7, 4, 0, 0, 0, 6, 0, 0, 0}),
            message(*out));
  for (CORBA::Octet minor : {0, 1}) {
    out = stream(minor);
    // A marker octet: when the fragment header is refused, it must still be the stream's whole
    // content, which shows that the call neither cleared the stream nor added to it.
    EXPECT_TRUE(out->write_octet(0x55));
    EXPECT_EQ(-1, messaging().generate_fragment_header(*out, 6));
    EXPECT_EQ(Bytes({0x55}), qel_test::written(*out));
  }
  // CloseConnection and MessageError have no body; CancelRequest carries
  // the request id.
  for (CORBA::Octet minor : {0, 1, 2}) {
    for (GIOP::MsgType type : {GIOP::CloseConnection, GIOP::MessageError}) {
      out = stream(minor);
      messaging().write_protocol_header(
          type, ZOT_GIOP_Message_Version(1, minor), *out);
      EXPECT_EQ(Bytes({'G', 'I', 'O', 'P', 1, minor, 1,
                       static_cast<uint8_t>(type), 0, 0, 0, 0}),
                message(*out));
    }
    out = stream(minor);
    messaging().write_protocol_header(GIOP::CancelRequest,
                                      ZOT_GIOP_Message_Version(1, minor), *out);
    EXPECT_TRUE(*out << CORBA::ULong(3));
    EXPECT_EQ(
        Bytes({'G', 'I', 'O', 'P', 1, minor, 1, 2, 4, 0, 0, 0, 3, 0, 0, 0}),
        message(*out));
    // The reference reader finds the request id of a CancelRequest directly after the 12-octet
    // header, in each of the three versions.
    const qel_test::giop::Message ref =
        qel_test::giop::read_message(message(*out));
    EXPECT_EQ("", ref.error);
    EXPECT_EQ(3u, ref.request_id);
  }
}

// ---------------------------------------------------------------------------
// Response flags and alignment

TEST_F(Headers, ResponseFlagsOf12Requests) {
  ZOT_Target_Specification spec;
  spec.target_specifier(key_);
  struct Case {
    CORBA::Octet flags;
    int octet; // -1: refused
  };
  // Several flag values share one octet on the wire: 0, 1 and 254 give 0, 2 gives 1, and 3 and 255
  // give 3. Values such as 4 and 7 have no octet and make the header fail.
  const Case cases[] = {{0, 0}, {1, 0},   {254, 0}, {2, 1},
                        {3, 3}, {255, 3}, {7, -1},  {4, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.flags));
    std::unique_ptr<ZOT_Operation_Details> d = twoway();
    d->response_flags(c.flags);
    std::unique_ptr<ZOT_OutputCDR> out = stream(2);
    const int rc = messaging().generate_request_header(*d, spec, *out);
    if (c.octet == -1) {
      EXPECT_EQ(-1, rc);
      EXPECT_EQ(16u, out->total_length()); // failed after the request id
      continue;
    }
    ASSERT_EQ(0, rc);
    // The flag octet of a 1.2 request is at 16, after the 12-octet header and the request id.
    EXPECT_EQ(c.octet, qel_test::written(*out)[16]);
  }
  // In GIOP 1.0 only a twoway call expects a response.
  for (CORBA::Octet flags : {0, 2, 3}) {
    std::unique_ptr<ZOT_Operation_Details> d = twoway();
    d->response_flags(flags);
    // In 1.0 the octet is at 20, because the context count comes before the request id. Flags 3
    // give 0 here although they give 3 in 1.2; the 255 set by twoway gives 1, as the golden
    // request shows.
    EXPECT_EQ(0, request(0, *d, spec)[20]) << int(flags);
  }
}

TEST_F(Headers, BodiesOf12RequestsStartOn8) {
  ZOT_Target_Specification spec;
  spec.target_specifier(key_);
  // Only a return value: no body, no padding (44 octets).
  EXPECT_EQ(44u, request(2, *twoway(1), spec).size());
  // An argument: padded to 48.
  EXPECT_EQ(48u, request(2, *twoway(2), spec).size());
}

// ---------------------------------------------------------------------------
// Written and read back, and read by the reference reader

struct Target_Case {
  // Names the case in the trace when a check fails.
  const char *name;
  // Points a specification at a member of the fixture; the fixture must outlive both the case and
  // the specification it sets.
  std::function<void(ZOT_Target_Specification &)> set;
  // The value expected on the wire, which is also what the parsed profile reports as its
  // discriminator: 0 for a key, 1 for a profile, 2 for a reference with an index.
  int disposition;
};

// Adds the three ways to name a target to the header fixture, so that a test can run each version
// against each of them.
class Round_Trips : public Headers {
protected:
  // Copies profile 0 out of ior_, so ior_ must stay declared before profile_: members are
  // initialised in the order of their declaration.
  Round_Trips() : ior_(an_ior()), profile_(ior_.profiles[0]) {}

  // The profile case and the reference case with index 0 describe the same profile, so after
  // parsing both must show the octets 1, 2, 3.
  std::vector<Target_Case> targets() {
    return {
        {"key",
         [this](ZOT_Target_Specification &s) { s.target_specifier(key_); }, 0},
        {"profile",
         [this](ZOT_Target_Specification &s) { s.target_specifier(profile_); },
         1},
        {"reference",
         [this](ZOT_Target_Specification &s) { s.target_specifier(ior_, 0); },
         2},
    };
  }

  IOP::IOR ior_;
  IOP::TaggedProfile profile_;
};

TEST_F(Round_Trips, RequestsOfEveryVersionAndTarget) {
  for (CORBA::Octet minor : {0, 1, 2}) {
    for (const Target_Case &t : targets()) {
      SCOPED_TRACE(std::to_string(minor) + " " + t.name);
      ZOT_Target_Specification spec;
      t.set(spec);
      // Two arguments make the 1.2 writer pad the header for a body. With the key target the
      // context data ends at 54, so two zeros follow up to 56.
      std::unique_ptr<ZOT_Operation_Details> d = twoway(2);
      d->request_id(0xCAFE);
      d->request_service_context().set_context(context(3, {9, 8}));
      std::unique_ptr<ZOT_OutputCDR> out = stream(minor);
      const int rc = messaging().generate_request_header(*d, spec, *out);
      if (minor < 2 && t.disposition != 0) {
        EXPECT_EQ(-1, rc); // only a key names a target before 1.2
        continue;
      }
      ASSERT_EQ(0, rc);
      const Bytes m = message(*out);

      // The reference reader looks at the octets before the broker's own parser does, so a mistake
      // that writer and parser share cannot cancel itself out.
      const giop::Message ref = giop::read_message(m);
      ASSERT_EQ("", ref.error);
      EXPECT_EQ(0u, ref.type);
      EXPECT_EQ(0xCAFEu, ref.request_id);
      EXPECT_EQ("op", ref.operation);
      ASSERT_EQ(1u, ref.contexts.size());
      EXPECT_EQ(3u, ref.contexts[0].first);
      EXPECT_EQ(Bytes({9, 8}), ref.contexts[0].second);
      EXPECT_EQ(t.disposition, ref.disposition);
      if (minor == 2) {
        EXPECT_EQ(0u, m.size() % 8); // the body starts on 8
      }

      // The 1 is the byte order, little-endian, matching the flags octet the stream wrote; the
      // big-endian test passes 0.
      qel_test::Received in(m, 1, minor, &core());
      ZOT_OutputCDR reply;
      ZOT_ServerRequest req(&messaging(), in.cdr(), reply, &transport(),
                            &core());
      ASSERT_EQ(0, messaging()
                       .get_parser(ZOT_GIOP_Message_Version(1, minor))
                       ->parse_request_header(req));
      EXPECT_EQ(0xCAFEu, req.request_id());
      EXPECT_TRUE(req.response_expected());
      EXPECT_FALSE(req.sync_with_server());
      EXPECT_EQ("op", std::string(req.operation(), req.operation_length()));
      ASSERT_EQ(1u, req.request_service_info().length());
      EXPECT_EQ(Bytes({9, 8}),
                bytes_of(req.request_service_info()[0].context_data));
      EXPECT_EQ(t.disposition, req.profile().discriminator());
      // Only a key target gives the object key while the header is parsed. For the other two the
      // tagged profile is kept and the key is reported as not yet extracted.
      if (t.disposition == 0) {
        EXPECT_EQ("key", text_of(req.profile().object_key_i()));
        EXPECT_TRUE(req.profile().object_key_extracted());
      } else {
        EXPECT_FALSE(req.profile().object_key_extracted());
        EXPECT_EQ(Bytes({1, 2, 3}),
                  bytes_of(req.profile().tagged_profile().profile_data));
      }
      if (t.disposition == 2) {
        EXPECT_STREQ("IDL:T:1.0", req.profile().type_id());
        EXPECT_EQ(0u, req.profile().profile_index());
      }
      if (minor < 2) {
        // An empty principal is read as a sequence of length 0, not left null.
        ASSERT_NE(nullptr, req.requesting_principal());
        EXPECT_EQ(0u, req.requesting_principal()->length());
      }
      // The body would start here (1.2: on 8): the reference reader agrees.
      const size_t body = minor == 2 ? QEL_CDR::align_binary(ref.header_end, 8)
                                     : ref.header_end;
      // Nothing was written after the header, so nothing may be left to read. Had the parser not
      // skipped the 1.2 padding, its octets would remain here, two of them for the key target.
      EXPECT_EQ(m.size() - body, in.cdr().length());
    }
  }
}

// The target forms follow the same rule as in requests: profile and reference are refused before
// 1.2, because the older layouts have room for an object key only.
TEST_F(Round_Trips, LocateRequestsOfEveryVersionAndTarget) {
  for (CORBA::Octet minor : {0, 1, 2}) {
    for (const Target_Case &t : targets()) {
      SCOPED_TRACE(std::to_string(minor) + " " + t.name);
      ZOT_Target_Specification spec;
      t.set(spec);
      ZOT_Operation_Details d(nullptr, 0);
      d.request_id(77);
      std::unique_ptr<ZOT_OutputCDR> out = stream(minor);
      const int rc = messaging().generate_locate_request_header(d, spec, *out);
      if (minor < 2 && t.disposition != 0) {
        EXPECT_EQ(-1, rc);
        continue;
      }
      ASSERT_EQ(0, rc);
      const Bytes m = message(*out);
      const giop::Message ref = giop::read_message(m);
      ASSERT_EQ("", ref.error);
      EXPECT_EQ(77u, ref.request_id);
      EXPECT_EQ(t.disposition, ref.disposition);
      if (t.disposition == 0) {
        EXPECT_EQ(Bytes({'k', 'e', 'y'}), ref.object_key);
      }

      qel_test::Received in(m, 1, minor, &core());
      ZOT_GIOP_Locate_Request_Header header(in.cdr(), &core());
      ASSERT_EQ(0, messaging()
                       .get_parser(ZOT_GIOP_Message_Version(1, minor))
                       ->parse_locate_header(header));
      EXPECT_EQ(77u, header.request_id());
      EXPECT_EQ(t.disposition, header.profile().discriminator());
    }
  }
}

TEST_F(Round_Trips, RepliesAndLocateRepliesOfEveryVersion) {
  for (CORBA::Octet minor : {0, 1, 2}) {
    SCOPED_TRACE(int(minor));
    IOP::ServiceContextList send;
    send.length(2);
    // An empty context followed by one of three octets, so the reader must handle a zero count and
    // the pad octet that 1.0 and 1.1 need before the request id.
    send[0] = context(1, {});
    send[1] = context(0x5A4F0005, {1, 2, 3});
    ZOT_Pluggable_Reply_Params_Base params;
    params.request_id_ = 31;
    params.reply_status_ = GIOP::LOCATION_FORWARD_PERM;
    params.service_context_notowned(&send);
    std::unique_ptr<ZOT_OutputCDR> out = stream(minor);
    ASSERT_EQ(0, messaging().generate_reply_header(*out, params));
    Bytes m = message(*out);
    giop::Message ref = giop::read_message(m);
    ASSERT_EQ("", ref.error);
    EXPECT_EQ(31u, ref.request_id);
    // LOCATION_FORWARD_PERM is 4 and goes out unchanged in each version, unlike the reference of a
    // permanent forward in a LocateReply, which depends on the version.
    EXPECT_EQ(4u, ref.status);
    ASSERT_EQ(2u, ref.contexts.size());

    qel_test::Received in(m, 1, minor, &core());
    ZOT_Pluggable_Reply_Params got;
    ASSERT_EQ(0, messaging()
                     .get_parser(ZOT_GIOP_Message_Version(1, minor))
                     ->parse_reply(in.cdr(), got));
    EXPECT_EQ(31u, got.request_id_);
    EXPECT_EQ(GIOP::LOCATION_FORWARD_PERM, got.reply_status_);
    ASSERT_EQ(2u, got.svc_ctx().length());
    EXPECT_EQ(Bytes({1, 2, 3}), bytes_of(got.svc_ctx()[1].context_data));

    // Locate replies: 1.0 and 1.1 carry a reference only for
    // OBJECT_FORWARD; 1.2 for OBJECT_FORWARD_PERM too.
    for (GIOP::LocateStatusType status :
         {GIOP::OBJECT_HERE, GIOP::OBJECT_FORWARD, GIOP::OBJECT_FORWARD_PERM}) {
      SCOPED_TRACE(int(status));
      ZOT_GIOP_Locate_Status_Msg msg;
      msg.status_ = status;
      // Set for OBJECT_HERE too, so that a reference missing from the message was left out by the
      // writer because of status and version, not because there was none to write.
      msg.forward_location(reference());
      out = stream(minor);
      messaging().write_protocol_header(
          GIOP::LocateReply, ZOT_GIOP_Message_Version(1, minor), *out);
      ASSERT_TRUE(messaging()
                      .get_parser(ZOT_GIOP_Message_Version(1, minor))
                      ->write_locate_reply_mesg(*out, 12, msg));
      m = message(*out);
      ref = giop::read_message(m);
      ASSERT_EQ("", ref.error);
      EXPECT_EQ(12u, ref.request_id);
      EXPECT_EQ(static_cast<uint32_t>(status), ref.status);
      const bool carries = status == GIOP::OBJECT_FORWARD ||
                           (minor == 2 && status == GIOP::OBJECT_FORWARD_PERM);
      EXPECT_EQ(carries ? 2u : 0u, ref.forward_profiles.size());
      // The reader's header_end lies after the reference when there is one, so equality means that
      // no octets follow the last field, such as a reference the status does not announce.
      EXPECT_EQ(m.size(), ref.header_end);
      qel_test::Received lin(m, 1, minor, &core());
      ZOT_Pluggable_Reply_Params lgot;
      ASSERT_EQ(0, messaging()
                       .get_parser(ZOT_GIOP_Message_Version(1, minor))
                       ->parse_locate_reply(lin.cdr(), lgot));
      EXPECT_EQ(12u, lgot.request_id_);
      EXPECT_EQ(status, lgot.locate_reply_status_);
    }
  }
}

TEST_F(Round_Trips, BigEndianStreamsWriteBigEndianHeaders) {
  ZOT_Target_Specification spec;
  // Index 1 selects the profile with tag 0x5A4F0001. Finding that tag after parsing shows both
  // that the index was followed and that a value with four different octets kept its order.
  spec.target_specifier(ior_, 1);
  std::unique_ptr<ZOT_OutputCDR> out = stream(2, 0);
  std::unique_ptr<ZOT_Operation_Details> d = twoway(2);
  // Four different octets, so a wrong byte order shows up as 4, 3, 2, 1.
  d->request_id(0x01020304);
  ASSERT_EQ(0, messaging().generate_request_header(*d, spec, *out));
  const Bytes m = message(*out);
  EXPECT_EQ(0, m[6]); // big-endian
  EXPECT_EQ(Bytes({1, 2, 3, 4}), Bytes(m.begin() + 12, m.begin() + 16));
  const giop::Message ref = giop::read_message(m);
  ASSERT_EQ("", ref.error);
  EXPECT_EQ(0x01020304u, ref.request_id);
  EXPECT_EQ(1u, ref.profile_index);
  qel_test::Received in(m, 0, 2, &core());
  ZOT_OutputCDR reply;
  ZOT_ServerRequest req(&messaging(), in.cdr(), reply, &transport(), &core());
  ASSERT_EQ(0, messaging()
                   .get_parser(ZOT_GIOP_Message_Version())
                   ->parse_request_header(req));
  EXPECT_EQ(0x5A4F0001u, req.profile().tagged_profile().tag);
}

// ---------------------------------------------------------------------------
// Failures of the writers

// Lets the first `n` offers through and refuses the rest.
class Refuse_After : public ZOT_GIOP_Fragmentation_Strategy {
public:
  explicit Refuse_After(int n) : left_(n) {}
  int fragment(ZOT_OutputCDR &, size_t, size_t) override {
    // The counter goes on falling below zero, which keeps the later offers refused as well: with n
    // = 2 the offers get 0, 0, -1, -1 and so on.
    return left_-- > 0 ? 0 : -1;
  }

private:
  int left_;
};

TEST_F(Headers, A10RequestThatFailsAfterTheIdIsNotReportedWritten) {
  ZOT_Target_Specification spec;
  spec.target_specifier(key_);
  // Contexts and request id pass; the key's count is refused.
  Refuse_After strategy(2);
  ZOT_OutputCDR out(nullptr, 256, 1, nullptr, nullptr, nullptr, 256, &strategy,
                    1, 0);
  // The header is refused halfway, so the result must be -1 even though the first fields are
  // already in the stream.
  EXPECT_EQ(-1, messaging().generate_request_header(*twoway(), spec, out));
}

TEST_F(Headers, TargetsThatCannotBeWritten) {
  qel_test::Debug_Level level(1);
  qel_test::Log_Capture capture;
  // Gets the address of capture, which is declared first and so destroyed after it.
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  IOP::TaggedProfile profile;
  ZOT_Target_Specification by_profile;
  by_profile.target_specifier(profile);
  EXPECT_EQ(-1, messaging().generate_request_header(*twoway(), by_profile,
                                                    *stream(1)));
  EXPECT_NE(std::string::npos,
            capture.texts.at(0).find("Unable to handle this request"));
  // 1.2: the discriminator is written, then an unknown mode fails.
  ZOT_Target_Specification none;
  // The cast is unchecked: it holds because a default message version is 1.2, for which the 1.2
  // parser is returned. It is needed to call marshall_target_spec, which is not reached through
  // the base class here.
  ZOT_GIOP_Message_Generator_Parser_12 &v12 =
      static_cast<ZOT_GIOP_Message_Generator_Parser_12 &>(
          *messaging().get_parser(ZOT_GIOP_Message_Version()));
  ZOT_OutputCDR out;
  EXPECT_FALSE(v12.marshall_target_spec(none, out));
  // The two octets are the discriminator: a failed call does not take back what it wrote, so a
  // caller must not send the stream.
  EXPECT_EQ(2u, out.total_length());
}

TEST_F(Headers, A12LocateReplyWhoseForwardCannotBeWrittenSaysUnknownObject) {
  qel_test::Debug_Level level(1);
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  ZOT_GIOP_Locate_Status_Msg msg;
  msg.status_ = GIOP::OBJECT_FORWARD;
  // Gives the writer a reference it will fail on, so the status has to change after OBJECT_FORWARD
  // was asked for.
  msg.forward_location(new Local_Object);
  std::unique_ptr<ZOT_OutputCDR> out = stream(2);
  messaging().write_protocol_header(GIOP::LocateReply,
                                    ZOT_GIOP_Message_Version(), *out);
  EXPECT_TRUE(messaging()
                  .get_parser(ZOT_GIOP_Message_Version())
                  ->write_locate_reply_mesg(*out, 8, msg));
  // The status is 0, UNKNOWN_OBJECT, and the size 8 shows that nothing of the reference stays
  // behind. The call returns true because this is still a complete reply that can be sent.
  EXPECT_EQ(Bytes({'G', 'I', 'O', 'P', 1, 2, 1, 4, 8, 0, 0, 0, //
                   8,   0,   0,   0,   0, 0, 0, 0}),
            message(*out));
  EXPECT_NE(std::string::npos,
            capture.last().find("cannot marshal object reference"));
  // GIOP 1.0 reports the failure.
  out = stream(0);
  EXPECT_FALSE(messaging()
                   .get_parser(ZOT_GIOP_Message_Version(1, 0))
                   ->write_locate_reply_mesg(*out, 8, msg));
}

TEST_F(Headers, DynamicDispatchRepliesPadTheirBodyTo8) {
  // Eight lengths in a row cover each remainder modulo 8. With extra = 3 the context ends at 27
  // and is padded to 28; the padding context's id and count reach 36, and request id and status
  // need 8 more. One to four data octets in the padding context then bring the total from 44 to
  // 48.
  for (size_t extra = 0; extra < 8; ++extra) {
    SCOPED_TRACE(extra);
    IOP::ServiceContextList send;
    send.length(2);
    send[0] = context(0x5A4F5400, {1, 2, 3, 4}); // an old one: dropped
    send[1] = context(7, Bytes(extra, 0xAB));
    ZOT_Pluggable_Reply_Params_Base params;
    params.is_dsi_ = true;
    params.request_id_ = 1;
    params.service_context_notowned(&send);
    std::unique_ptr<ZOT_OutputCDR> out = stream(1);
    ASSERT_EQ(0, messaging().generate_reply_header(*out, params));
    EXPECT_EQ(0u, out->total_length() % 8);
    const giop::Message ref = giop::read_message(message(*out));
    ASSERT_EQ("", ref.error);
    // Still two contexts: the old 0x5A4F5400 entry is gone and a new one with the same id stands
    // last, where its length can make up for whatever came before it.
    ASSERT_EQ(2u, ref.contexts.size());
    EXPECT_EQ(7u, ref.contexts[0].first);
    EXPECT_EQ(0x5A4F5400u, ref.contexts[1].first);
  }
  ZOT_Pluggable_Reply_Params_Base params;
  params.is_dsi_ = true;
  // An alignment of 4 makes the parser raise MARSHAL. The same params are tried through both entry
  // points: the messaging object turns the exception into -1, the parser lets it through.
  params.dsi_nvlist_align_ = 4;
  std::unique_ptr<ZOT_OutputCDR> out = stream(0);
  // The messaging object reports the raise as a failure.
  EXPECT_EQ(-1, messaging().generate_reply_header(*out, params));
  EXPECT_THROW(messaging()
                   .get_parser(ZOT_GIOP_Message_Version(1, 0))
                   ->write_reply_header(*out, params),
               CORBA::MARSHAL);
}

// Lets the first `accepted` values through, then refuses every one.
class Refusing_After : public ZOT_GIOP_Fragmentation_Strategy {
public:
  explicit Refusing_After(int accepted) : left_(accepted) {}
  int fragment(ZOT_OutputCDR &, size_t, size_t) override {
    if (left_ == 0) {
      ++refused;
      return -1;
    }
    --left_;
    return 0;
  }
  // Zero after a write means that each offer was accepted, so the write had no refusal to report.
  int refused = 0;

private:
  int left_;
};

// Wherever the strategy refuses a value of a dynamic-dispatch reply header
// (the padding context included), the header fails instead of going out
// with the value missing.
TEST_F(Headers, AStrategyRefusalFailsADynamicDispatchReplyHeader) {
  IOP::ServiceContextList send;
  send.length(1);
  send[0] = context(7, Bytes(3, 0xAB));
  ZOT_Pluggable_Reply_Params_Base params;
  params.is_dsi_ = true;
  params.request_id_ = 1;
  params.service_context_notowned(&send);
  // The parser is called directly, without a protocol header first, so the offers counted belong
  // to the reply header itself.
  ZOT_GIOP_Message_Generator_Parser *const parser =
      messaging().get_parser(ZOT_GIOP_Message_Version(1, 0));
  int refusals = 0;
  // Moves the first refusal one offer further on each round. Once accepted covers the offers the
  // header makes, nothing is refused and the write must succeed.
  for (int accepted = 0; accepted < 16; ++accepted) {
    SCOPED_TRACE(accepted);
    Refusing_After strategy(accepted);
    ZOT_OutputCDR out(nullptr, 256, QEL_CDR::BYTE_ORDER_NATIVE, nullptr,
                      nullptr, nullptr, QEL_DEFAULT_CDR_MEMCPY_TRADEOFF,
                      &strategy, 1, 0);
    const bool written = parser->write_reply_header(out, params);
    // Checks both directions: a refusal must give false, and a run without one must give true.
    EXPECT_EQ(strategy.refused == 0, written);
    refusals += strategy.refused != 0 ? 1 : 0;
  }
  // Without this the loop would also pass if the strategy were hardly asked. More than four rounds
  // must have met a refusal.
  EXPECT_GT(refusals, 4);
}

// ---------------------------------------------------------------------------
// Hostile headers

// A 1.0 request up to its operation: no contexts, id 1, response 1, key
// "k", then `tail` (the operation's count and what follows).
Bytes request_10(const Bytes &tail) {
  // The fixed part is 32 octets, so the tail starts on 4 and its count needs no padding.
  // request_12 has the same length, which lets both take the same tails.
  Bytes m = {'G', 'I', 'O', 'P', 1,   0, 1, 0, 0, 0, 0, 0, //
             0,   0,   0,   0,   1,   0, 0, 0, 1, 0, 0, 0, //
             1,   0,   0,   0,   'k', 0, 0, 0};
  m.insert(m.end(), tail.begin(), tail.end());
  // Only the lowest of the four size octets is set, so the body must stay below 256 octets: 20
  // fixed ones and the tail.
  m[8] = static_cast<uint8_t>(m.size() - 12);
  return m;
}

// A 1.2 request up to its operation: id 1, flags 3, key "k", then `tail`.
Bytes request_12(const Bytes &tail) {
  Bytes m = {'G', 'I', 'O', 'P', 1,   2, 1, 0, 0, 0, 0, 0, //
             1,   0,   0,   0,   3,   0, 0, 0, 0, 0, 0, 0, //
             1,   0,   0,   0,   'k', 0, 0, 0};
  // The tail starts after the key's padding, at 32, and has to bring the context count that
  // follows the operation in 1.2.
  m.insert(m.end(), tail.begin(), tail.end());
  m[8] = static_cast<uint8_t>(m.size() - 12);
  return m;
}

TEST_F(Headers, HostileOperationNamesAreRefused) {
  struct Case {
    const char *name;
    Bytes tail; // from the operation's count on
    bool accepted;
    std::string operation;
  };
  // The count includes the terminating zero, so 0 can never be valid and 1 is the empty name. A
  // count of 1 over an 'x' lacks its zero, 200 goes past the message, and 0xFFFFFFFF would wrap a
  // 32-bit sum of position and count. Each must be refused before the name is used.
  const Case cases[] = {
      {"count 0", {0, 0, 0, 0, 0, 0, 0, 0}, false, ""},
      {"count 1 without its zero",
       {1, 0, 0, 0, 'x', 0, 0, 0, 0, 0, 0, 0},
       false,
       ""},
      {"count 1 at the very end", {1, 0, 0, 0, 'x'}, false, ""},
      {"count past the data", {200, 0, 0, 0, 'a', 'b', 0}, false, ""},
      {"count 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, false, ""},
      {"the empty name", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, ""},
      {"a name", {3, 0, 0, 0, 'o', 'p', 0, 0, 0, 0, 0, 0}, true, "op"},
  };
  for (CORBA::Octet minor : {0, 2}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::to_string(minor) + " " + c.name);
      // 1.0 needs a principal after the name, 1.2 a context count: the
      // trailing zeros of the cases give either.
      const Bytes m = minor == 0 ? request_10(c.tail) : request_12(c.tail);
      qel_test::Received in(m, 1, minor, &core());
      ZOT_OutputCDR reply;
      ZOT_ServerRequest req(&messaging(), in.cdr(), reply, &transport(),
                            &core());
      const int rc = messaging()
                         .get_parser(ZOT_GIOP_Message_Version(1, minor))
                         ->parse_request_header(req);
      EXPECT_EQ(c.accepted ? 0 : -1, rc);
      if (c.accepted) {
        EXPECT_EQ(c.operation,
                  std::string(req.operation(), req.operation_length()));
        // Reading one past the length is allowed here because the terminating zero is part of the
        // name's count; code that treats the operation as a C string depends on it.
        EXPECT_EQ('\0', req.operation()[req.operation_length()]);
      } else {
        // After a refusal the request must not keep a pointer to a name that failed its checks.
        EXPECT_EQ(nullptr, req.operation());
      }
    }
  }
}

TEST_F(Headers, ResponseFlagsReadBack) {
  struct Case {
    CORBA::Octet minor, octet;
    bool expected, sync;
  };
  // In 1.2 the octet 1 asks for a response and for synchronisation with the server, while 2 and 3
  // ask for a response only. In 1.0 the octet is a plain yes or no: 1 does not mean
  // synchronisation, and 9 counts as yes.
  const Case cases[] = {{2, 0, false, false}, {2, 1, true, true},
                        {2, 2, true, false},  {2, 3, true, false},
                        {0, 0, false, false}, {0, 1, true, false},
                        {0, 9, true, false}};
  const Bytes name = {3, 0, 0, 0, 'o', 'p', 0, 0, 0, 0, 0, 0};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.minor) + " " + std::to_string(c.octet));
    Bytes m = c.minor == 0 ? request_10(name) : request_12(name);
    // Overwrites the flag octet in the finished message: at 20 in 1.0, after the context count and
    // the id, and at 16 in 1.2, after the id alone.
    m[c.minor == 0 ? 20 : 16] = c.octet;
    qel_test::Received in(m, 1, c.minor, &core());
    ZOT_OutputCDR reply;
    ZOT_ServerRequest req(&messaging(), in.cdr(), reply, &transport(), &core());
    ASSERT_EQ(0, messaging()
                     .get_parser(ZOT_GIOP_Message_Version(1, c.minor))
                     ->parse_request_header(req));
    EXPECT_EQ(c.expected, req.response_expected());
    EXPECT_EQ(c.sync, req.sync_with_server());
  }
}

TEST_F(Headers, HostileTargetsAndCountsAreRefused) {
  struct Case {
    const char *name;
    Bytes after_flags; // a 1.2 request from its target on
  };
  // A reference is discriminator, index, type id, profile count and profiles. Its index must be
  // below the profile count, so 1 with one profile is refused. Counts of 100, 0xF0 or 0xFF exceed
  // the octets left, and a lone 0 is half of the two-octet discriminator.
  const Case cases[] = {
      {"discriminator 3", {3, 0}},
      {"discriminator 7", {7, 0, 0, 0, 0, 0, 0, 0}},
      {"key count past the data", {0, 0, 0, 0, 100, 0, 0, 0, 'k'}},
      {"cut in the discriminator", {0}},
      {"reference index = profile count",
       {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'T', 0,
        0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0}},
      {"reference type id without its zero",
       {2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'T', 'T',
        0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0}},
      {"reference type id count past the data",
       {2, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0, 0, 'T', 0}},
      {"profile count past the data",
       {2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'T', 0, 0, 0, 0xFF, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes m = {'G', 'I', 'O', 'P', 1, 2, 1, 0, 0, 0, 0, 0, //
               1,   0,   0,   0,   3, 0, 0, 0};
    m.insert(m.end(), c.after_flags.begin(), c.after_flags.end());
    // Makes the stated size match the octets present, so that a refusal comes from the target and
    // not from a wrong message size.
    m[8] = static_cast<uint8_t>(m.size() - 12);
    qel_test::Received in(m, 1, 2, &core());
    ZOT_OutputCDR reply;
    ZOT_ServerRequest req(&messaging(), in.cdr(), reply, &transport(), &core());
    EXPECT_EQ(-1, messaging()
                      .get_parser(ZOT_GIOP_Message_Version())
                      ->parse_request_header(req));
    qel_test::Received locate(m, 1, 2, &core());
    ZOT_GIOP_Locate_Request_Header header(locate.cdr(), &core());
    EXPECT_EQ(-1, messaging()
                      .get_parser(ZOT_GIOP_Message_Version())
                      ->parse_locate_header(header));
  }
}

TEST_F(Round_Trips, EveryPrefixOfAHeaderFailsCleanly) {
  ZOT_Target_Specification spec;
  spec.target_specifier(ior_, 1);
  for (CORBA::Octet minor : {0, 1, 2}) {
    ZOT_Target_Specification key_spec;
    key_spec.target_specifier(key_);
    // No arguments, so no padding follows the header. The last octet therefore belongs to a field,
    // the context data in 1.2 and the principal's count before it, and each shorter prefix lacks
    // something the parser needs.
    std::unique_ptr<ZOT_Operation_Details> d = twoway();
    d->request_service_context().set_context(context(3, {1, 2, 3}));
    const Bytes m = request(minor, *d, minor == 2 ? spec : key_spec);
    // Starts at 12 to keep the protocol header whole. The size stated in it stays that of the full
    // message, so the parser has to go by the octets it really has.
    for (size_t n = 12; n < m.size(); ++n) {
      SCOPED_TRACE(std::to_string(minor) + " prefix " + std::to_string(n));
      const Bytes prefix(m.begin(), m.begin() + static_cast<long>(n));
      qel_test::Received in(prefix, 1, minor, &core());
      ZOT_OutputCDR reply;
      ZOT_ServerRequest req(&messaging(), in.cdr(), reply, &transport(),
                            &core());
      EXPECT_EQ(-1, messaging()
                        .get_parser(ZOT_GIOP_Message_Version(1, minor))
                        ->parse_request_header(req));
      qel_test::Received rin(prefix, 1, minor, &core());
      ZOT_Pluggable_Reply_Params params;
      // The result is not checked: a request's octets read as a reply may happen to parse. The
      // call is there to run the reply parser over cut input.
      messaging()
          .get_parser(ZOT_GIOP_Message_Version(1, minor))
          ->parse_reply(rin.cdr(), params);
    }
  }
}

TEST(GIOP_TargetAddress, UnionCopiesDeeplyAndReadsUnknownDiscriminators) {
  GIOP::TargetAddress a;
  // A new union has a discriminator that selects no member, so the accessors return null instead
  // of an unset value.
  EXPECT_EQ(-32768, a._d());
  EXPECT_EQ(nullptr, a.object_key());
  CORBA::OctetSeq key;
  key.length(2);
  a.object_key(key);
  GIOP::TargetAddress b(a);
  ASSERT_NE(nullptr, b.object_key());
  // The copy must own a key of its own. With a shared pointer, changing or destroying one union
  // would affect the other.
  EXPECT_NE(a.object_key(), b.object_key());
  // An accessor for a member that is not selected returns null, so callers can test the pointer
  // instead of the discriminator.
  EXPECT_EQ(nullptr, b.profile());
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << b);
  qel_test::Broker_Input in(qel_test::written(out));
  GIOP::TargetAddress c;
  ASSERT_TRUE(in.cdr() >> c);
  ASSERT_NE(nullptr, c.object_key());
  EXPECT_EQ(2u, c.object_key()->length());

  qel_test::Broker_Input seven(Bytes{7, 0});
  // The union itself accepts an unknown discriminator, and it is the request parser that refuses
  // one. c held a key from the read before, which must be gone afterwards.
  ASSERT_TRUE(seven.cdr() >> c);
  EXPECT_EQ(7, c._d());
  EXPECT_EQ(nullptr, c.object_key());
  GIOP::Version v;
  qel_test::Broker_Input version(Bytes{1, 2});
  ASSERT_TRUE(version.cdr() >> v);
  EXPECT_EQ(1, v.major);
  EXPECT_EQ(2, v.minor);
}

} // namespace
