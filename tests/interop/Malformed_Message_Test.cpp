// Malformed messages written on a raw socket to a running server: what each
// gets back (a reply, a MessageError, or only the close), whether the
// connection stays, and that the server serves a new connection at once
// afterwards.

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "support/Echo_Test_Server.h"
#include "support/GIOP_Body.h"
#include "support/GIOP_Stream.h"
#include "support/Raw_GIOP_Client.h"

namespace {

using qel_test::Bytes;
using Body = qel_test::Giop_Body;
using zot_test::Raw_Client;

// A 1.2 request header up to the target address.
Body header_12(uint32_t id) {
  Body b;
  // Flags 3 ask the target for a reply; without them the cases that expect one would wait for
  // nothing. The three zero octets after them are reserved.
  b.ulong(id).octet(3).octet(0).octet(0).octet(0);
  return b;
}

Bytes add_12(uint32_t id, int32_t a, int32_t b) {
  Body m = header_12(id);
  // Discriminator 0 selects addressing by object key, and the zero after the operation is an empty
  // service-context list. GIOP 1.2 starts the arguments on an 8-octet boundary counted from the
  // message header: here the context count ends at 44, so four octets of padding put the first
  // argument at 48.
  m.ushort(0).octets("echo").string("add").ulong(0).align(8);
  m.ulong(static_cast<uint32_t>(a)).ulong(static_cast<uint32_t>(b));
  return m.message(2, qel_test::giop_request);
}

// The reply to add_12: id, NO_EXCEPTION, no contexts, the sum.
Bytes sum_12(uint32_t id, int32_t sum) {
  Body m;
  // The three ulongs fill 12 to 23, so the alignment adds nothing and the sum lies at 24. The test
  // compares whole messages, so padding or an extra context would fail it.
  m.ulong(id).ulong(0).ulong(0).align(8).ulong(static_cast<uint32_t>(sum));
  return m.message(2, qel_test::giop_reply);
}

const Bytes message_error = {'G', 'I', 'O', 'P', 1, 0, 1, 6, 0, 0, 0, 0};

// What decides between an error and a MARSHAL reply is whether the request header could be read:
// only then is there a request id to answer.
enum class Outcome { MESSAGE_ERROR_AND_CLOSE, CLOSE, MARSHAL_REPLY };

struct Malformed_Case {
  const char *what;
  Bytes sent;
  Outcome outcome;
};

std::vector<Malformed_Case> malformed_cases() {
  // Far more than any of these messages holds, and negative if taken as a signed 32-bit number.
  const uint32_t huge = 0x80000000u;
  // A valid add request with one octet changed, so that nothing but the magic can cause the close.
  Bytes bad_magic = add_12(1, 1, 1);
  bad_magic[0] = 'X';
  return {
      {"a 1.2 request header that ends after its id",
       Body().ulong(1).message(2, qel_test::giop_request),
       Outcome::MESSAGE_ERROR_AND_CLOSE},
      {"a 1.0 request header cut inside the object key",
       Body().ulong(0).ulong(2).octet(1).ulong(4).octet('e').message(
           0, qel_test::giop_request),
       Outcome::MESSAGE_ERROR_AND_CLOSE},
      {"an object key of 2^31 octets",
       Body().ulong(0).ulong(3).octet(1).ulong(huge).message(
           1, qel_test::giop_request),
       Outcome::MESSAGE_ERROR_AND_CLOSE},
      {"a service-context count of 2^31",
       Body().ulong(huge).ulong(4).message(0, qel_test::giop_request),
       Outcome::MESSAGE_ERROR_AND_CLOSE},
      {"an operation name running past the message",
       header_12(5).ushort(0).octets("echo").ulong(1000).message(
           2, qel_test::giop_request),
       Outcome::MESSAGE_ERROR_AND_CLOSE},
      {"a target address of discriminator 3",
       header_12(6).ushort(3).octets("echo").string("add").ulong(0).message(
           2, qel_test::giop_request),
       Outcome::MESSAGE_ERROR_AND_CLOSE},
      {"message type 9", Body().ulong(7).message(2, 9),
       Outcome::MESSAGE_ERROR_AND_CLOSE},
      // A string's length counts its terminator: 0 is no string at all.
      {"an operation name of length 0",
       header_12(9).ushort(0).octets("echo").ulong(0).ulong(0).message(
           2, qel_test::giop_request),
       Outcome::MESSAGE_ERROR_AND_CLOSE},
      // A LocateRequest that cannot be read has no request id to answer.
      {"a 1.2 LocateRequest whose body is one octet",
       Body().octet(1).message(2, qel_test::giop_locate_request),
       Outcome::MESSAGE_ERROR_AND_CLOSE},
      {"a 1.2 LocateRequest with an object key of 2^31 octets",
       Body().ulong(11).ushort(0).ulong(huge).message(
           2, qel_test::giop_locate_request),
       Outcome::MESSAGE_ERROR_AND_CLOSE},
      {"a 1.0 LocateRequest with an object key of 2^31 octets",
       Body().ulong(12).ulong(huge).message(0, qel_test::giop_locate_request),
       Outcome::MESSAGE_ERROR_AND_CLOSE},
      {"an empty 1.2 Request", Body().message(2, qel_test::giop_request),
       Outcome::MESSAGE_ERROR_AND_CLOSE},
      {"an empty 1.0 Request", Body().message(0, qel_test::giop_request),
       Outcome::MESSAGE_ERROR_AND_CLOSE},
      {"an empty 1.1 LocateRequest",
       Body().message(1, qel_test::giop_locate_request),
       Outcome::MESSAGE_ERROR_AND_CLOSE},
      {"a bad magic", bad_magic, Outcome::CLOSE},
      {"a good header whose arguments are cut short",
       [] {
         // The header is whole, but add takes two longs and the body ends after the first.
         Body m = header_12(8);
         m.ushort(0).octets("echo").string("add").ulong(0).align(8).ulong(1);
         return m.message(2, qel_test::giop_request);
       }(),
       Outcome::MARSHAL_REPLY},
      {"a string argument of length 0",
       [] {
         // The same zero length as in the operation name above, now behind a readable header, so
         // it costs the call and not the connection.
         Body m = header_12(10);
         m.ushort(0).octets("echo").string("echo_string").ulong(0).align(8);
         m.ulong(0);
         return m.message(2, qel_test::giop_request);
       }(),
       Outcome::MARSHAL_REPLY},
  };
}

// The reply's status and the system exception's id, from a 1.2 reply.
std::string exception_id(const Bytes &reply) {
  // 40 is the shortest system exception reply: 24 octets of headers, the id's length, at least
  // four octets of id, then the minor code and completion status. Status 2 is SYSTEM_EXCEPTION,
  // tested by its low octet, which comes first in little-endian. An empty reply ends here too,
  // before anything is indexed.
  if (reply.size() < 40 || reply[7] != qel_test::giop_reply || reply[16] != 2)
    return std::string();
  // id at 12, status at 16, no contexts at 20, the body 8-aligned at 24.
  const uint32_t length = uint32_t{reply[24]} | uint32_t{reply[25]} << 8 |
                          uint32_t{reply[26]} << 16 | uint32_t{reply[27]} << 24;
  if (length == 0 || 28 + length > reply.size())
    return std::string();
  // The last octet counted is the terminator. For the MARSHAL id the length is 30, and the 29
  // characters at 28 to 56 are kept.
  return std::string(reply.begin() + 28, reply.begin() + 28 + length - 1);
}

TEST(Malformed_Message, EachGetsItsAnswerAndTheServerServesOnAtOnce) {
  // One server takes all the cases in turn, so harm done by one message also shows in those after
  // it.
  zot_test::Echo_Test_Server server;
  ASSERT_TRUE(server.opened());
  for (const Malformed_Case &c : malformed_cases()) {
    SCOPED_TRACE(c.what);
    // Each case needs its own connection, since most of them end with the server closing it.
    Raw_Client client(server.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(c.sent));
    switch (c.outcome) {
    case Outcome::MESSAGE_ERROR_AND_CLOSE:
      EXPECT_EQ(message_error, client.next_message());
      EXPECT_TRUE(client.closed_by_peer());
      break;
    case Outcome::CLOSE:
      // Unlike the case above, no MessageError may come before the close.
      EXPECT_TRUE(client.next_message().empty());
      break;
    case Outcome::MARSHAL_REPLY:
      EXPECT_EQ("IDL:omg.org/CORBA/MARSHAL:1.0",
                exception_id(client.next_message()));
      // The connection stays and serves the next request.
      ASSERT_TRUE(client.send(add_12(20, 2, 3)));
      EXPECT_EQ(sum_12(20, 5), client.next_message());
      break;
    }
    // The case's own client is still in scope here, so after a MARSHAL reply the server has to
    // serve two open connections.
    Raw_Client next(server.port());
    ASSERT_TRUE(next.connected());
    ASSERT_TRUE(next.send(add_12(21, 40, 2)));
    EXPECT_EQ(sum_12(21, 42), next.next_message());
  }
}

} // namespace
