// A server that a client calls may call back into the client's objects
// over the client's own connection only when the two agreed on
// bidirectional GIOP. A raw GIOP peer on 127.0.0.1 answers the client's
// call with a Request or LocateRequest for an object of the client's Root
// POA: without the agreement the client answers MessageError, closes the
// connection, and its call ends as under any lost connection; with it the
// callback is served and the call then answered.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/BiDir_Peer.h"
#include "support/GIOP_Body.h"
#include "support/GIOP_Reference_Reader.h"
#include "support/GIOP_Stream.h"
#include "support/Loopback_Listener.h"
#include "support/POA_Echo_Servant.h"
#include "support/Raw_GIOP_Client.h"
#include "support/Root_POA.h"
#include "zot/invocation/Stub.h"
#include "zot/standard/ObjectKey.h"
#include "zot/types/SystemException.h"

namespace {

using qel_test::Bytes;
using Body = qel_test::Giop_Body;
using qel_test::giop::Message;

// Counts the calls that reach it.
class Counting_Echo : public zot_test::POA_Echo_Servant {
public:
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
    ++calls;
    return POA_Echo_Servant::add(a, b);
  }
  std::atomic<int> calls{0};
};

Bytes key_of(CORBA::Object_ptr reference) {
  const std::unique_ptr<ZOT::ObjectKey> key(
      reference->_stubobj()->object_key());
  return Bytes(key->get_buffer(), key->get_buffer() + key->length());
}

Bytes locate_request(uint8_t minor, uint32_t id, const Bytes &key) {
  Body m;
  m.ulong(id);
  if (minor == 2)
    m.ushort(0);
  m.octets(key);
  return m.message(minor, qel_test::giop_locate_request);
}

// The answer to the client's add: `sum`, the body at octet 24.
Bytes add_reply(uint8_t minor, uint32_t id, uint32_t sum) {
  Body m;
  if (minor < 2)
    m.ulong(0).ulong(id).ulong(0);
  else
    m.ulong(id).ulong(0).ulong(0);
  m.ulong(sum);
  return m.message(minor, qel_test::giop_reply);
}

const uint32_t callback_id = 7;

struct Case {
  const char *name;
  uint8_t minor;
  uint8_t type; // of the callback
  bool bidir;   // the client under the BiDir policy (a 1.2 claim)
};

// What the peer saw after its callback.
struct Peer_Saw {
  Bytes answer;        // the client's next message
  bool closed = false; // the client closed the connection after it
};

// The peer: takes the client's connection, answers the client's call with
// the case's callback and reads what comes back. A callback that was
// answered is followed by the answer to the call.
Peer_Saw script_peer(int listening, const Case &c, const Bytes &key) {
  Peer_Saw saw;
  zot_test::Raw_Client peer(zot_test::Raw_Client::Accepting{}, listening);
  if (!peer.connected())
    return saw;
  const Message call = qel_test::giop::read_message(peer.next_message());
  if (!call.error.empty() || call.type != qel_test::giop_request)
    return saw;
  peer.send(c.type == qel_test::giop_request
                ? qel_test::giop_add_request(c.minor, callback_id, key)
                : locate_request(c.minor, callback_id, key));
  saw.answer = peer.next_message();
  const uint8_t type = saw.answer.size() >= 12 ? saw.answer[7] : 0xFF;
  if (type == qel_test::giop_error)
    saw.closed = peer.closed_by_peer();
  else if (type == qel_test::giop_reply || type == qel_test::giop_locate_reply)
    peer.send(add_reply(call.minor, call.request_id, 5));
  return saw;
}

// How the client's call ended: its result, or its system exception.
struct Call_End {
  CORBA::Long sum = 0;
  std::string exception;
  CORBA::ULong minor = 0;
  CORBA::CompletionStatus completed = CORBA::COMPLETED_NO;
};

Call_End call_add(CORBA::ORB_ptr orb, const std::string &url) {
  Call_End end;
  try {
    CORBA::Object_var obj = orb->string_to_object(url.c_str());
    Demo::Echo_var echo = Demo::Echo::_unchecked_narrow(obj.in());
    end.sum = echo->add(2, 3);
  } catch (const CORBA::SystemException &e) {
    end.exception = e._rep_id();
    end.minor = e.minor();
    end.completed = e.completed();
  }
  return end;
}

TEST(Client_Connection, ServesThePeersRequestsOnlyUnderBidirectionalGIOP) {
  const Case cases[] = {
      {"1.0 Request", 0, qel_test::giop_request, false},
      {"1.0 LocateRequest", 0, qel_test::giop_locate_request, false},
      {"1.1 Request", 1, qel_test::giop_request, false},
      {"1.2 Request", 2, qel_test::giop_request, false},
      {"1.2 LocateRequest", 2, qel_test::giop_locate_request, false},
      {"1.2 Request, BiDir agreed", 2, qel_test::giop_request, true},
      {"1.2 LocateRequest, BiDir agreed", 2, qel_test::giop_locate_request,
       true},
  };
  const Bytes message_error = {'G', 'I', 'O', 'P', 1, 0, 1, 6, 0, 0, 0, 0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Counting_Echo servant; // outlives the client's ORB
    zot_test::BiDir_Peer client("client_connection");
    ASSERT_TRUE(client.opened());
    if (c.bidir)
      client.validate_policy(1);
    zot_test::Root_POA root(client.orb());
    const Bytes key = key_of(root.activate(&servant).in());
    qel_test::Loopback_Listener listener;
    ASSERT_NE(0, listener.port());
    Peer_Saw saw;
    std::thread peer(
        [&] { saw = script_peer(listener.listening_handle(), c, key); });
    const std::string url = "corbaloc:iiop:1." + std::to_string(c.minor) +
                            "@127.0.0.1:" + std::to_string(listener.port()) +
                            "/key";
    const Call_End end = call_add(client.orb(), url);
    peer.join();
    if (c.bidir) {
      const Message answer = qel_test::giop::read_message(saw.answer);
      EXPECT_EQ("", answer.error);
      EXPECT_EQ(callback_id, answer.request_id);
      EXPECT_EQ(0u + (c.type == qel_test::giop_request ? 0 : 1),
                answer.status); // NO_EXCEPTION, OBJECT_HERE
      EXPECT_EQ(c.type == qel_test::giop_request ? 1 : 0, servant.calls.load());
      EXPECT_EQ("", end.exception);
      EXPECT_EQ(5, end.sum);
    } else {
      EXPECT_EQ(message_error, saw.answer);
      EXPECT_TRUE(saw.closed);
      EXPECT_EQ(0, servant.calls.load());
      // As when the peer itself closes under the call.
      EXPECT_EQ("IDL:omg.org/CORBA/COMM_FAILURE:1.0", end.exception);
      EXPECT_EQ(0x5A4F0300u, end.minor & 0xFFFFFF80u);
      EXPECT_EQ(CORBA::COMPLETED_MAYBE, end.completed);
    }
    root.reset();
  }
}

} // namespace
