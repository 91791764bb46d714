// Object keys a peer makes up, written on a raw socket in Requests and
// LocateRequests to a server whose POAs hold an Echo servant: keys that
// carry the POA's prefix but wrong flag bytes, keys cut short, persistent
// POA names whose length runs past the key's end, and system ids of 0 to
// 7 octets. A Request gets OBJ_ADAPTER minor 0 or OBJECT_NOT_EXIST
// 0x4F4D0002 and nothing else, a LocateRequest UNKNOWN_OBJECT, and the
// same connection serves the next request.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/GIOP_Stream.h"
#include "support/ORB_Runners.h"
#include "support/GIOP_Body.h"
#include "support/Own_ORB.h"
#include "support/POA_Echo_Servant.h"
#include "support/Raw_GIOP_Client.h"
#include "support/Root_POA.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/standard/ObjectKey.h"
#include "zot/transport/Acceptor_Registry.h"

namespace PS = PortableServer;

namespace {

using qel_test::Bytes;
using Body = qel_test::Giop_Body;

Bytes add_request(uint32_t id, const Bytes &key, int32_t a, int32_t b) {
  Body m;
  m.ulong(id).octet(3).octet(0).octet(0).octet(0);
  m.ushort(0).octets(key).string("add").ulong(0).align(8);
  m.ulong(static_cast<uint32_t>(a)).ulong(static_cast<uint32_t>(b));
  return m.message(2, qel_test::giop_request);
}

Bytes locate_request(uint32_t id, const Bytes &key) {
  return Body().ulong(id).ushort(0).octets(key).message(
      2, qel_test::giop_locate_request);
}

uint32_t word_at(const Bytes &m, size_t at) {
  if (at + 4 > m.size())
    return 0xFFFFFFFFu;
  return uint32_t{m[at]} | uint32_t{m[at + 1]} << 8 |
         uint32_t{m[at + 2]} << 16 | uint32_t{m[at + 3]} << 24;
}

// "<exception id> <minor>" of a 1.2 system exception reply to `id`;
// "reply <status>" for any other reply, "?" for anything else.
std::string outcome(const Bytes &reply, uint32_t id) {
  if (reply.size() < 24 || reply[7] != qel_test::giop_reply ||
      word_at(reply, 12) != id)
    return "?";
  if (word_at(reply, 16) != 2)
    return "reply " + std::to_string(word_at(reply, 16));
  // No service contexts: the body starts 8-aligned at 24.
  const uint32_t length = word_at(reply, 24);
  if (word_at(reply, 20) != 0 || length == 0 || 28 + length > reply.size())
    return "?";
  const std::string rep_id(reply.begin() + 28, reply.begin() + 28 + length - 1);
  const size_t minor_at = (28 + length + 3) / 4 * 4;
  char minor[16];
  std::snprintf(minor, sizeof minor, "0x%08X", word_at(reply, minor_at));
  return rep_id + " " + minor;
}

// The status of a 1.2 LocateReply to `id`, or -1.
int64_t locate_status(const Bytes &reply, uint32_t id) {
  if (reply.size() < 20 || reply[7] != qel_test::giop_locate_reply ||
      word_at(reply, 12) != id)
    return -1;
  return word_at(reply, 16);
}

// The sum in a 1.2 NO_EXCEPTION reply to add, or a marker.
int64_t sum_of(const Bytes &reply, uint32_t id) {
  if (reply.size() < 28 || reply[7] != qel_test::giop_reply ||
      word_at(reply, 12) != id || word_at(reply, 16) != 0)
    return -1000000;
  return static_cast<int32_t>(word_at(reply, 24));
}

Bytes key_of(CORBA::Object_ptr reference) {
  const std::unique_ptr<ZOT::ObjectKey> key(
      reference->_stubobj()->object_key());
  return Bytes(key->get_buffer(), key->get_buffer() + key->length());
}

class POA_Wire_Keys_Test : public ::testing::Test {
protected:
  void SetUp() override {
    orb_ = zot_test::own_orb("poa_wire_keys",
                             {"-ORBListenEndpoints", "iiop://127.0.0.1:0"});
    const zot_test::Root_POA root(orb_.in());
    transient_ = root->create_POA("T", root.manager(), CORBA::PolicyList());
    CORBA::PolicyList policies(2);
    policies.length(2);
    policies[0] = root->create_lifespan_policy(PS::PERSISTENT);
    policies[1] = root->create_id_assignment_policy(PS::USER_ID);
    PS::POA_var persistent = root->create_POA("P", root.manager(), policies);
    PS::ObjectId_var id = transient_->activate_object(&servant_);
    CORBA::Object_var made = transient_->id_to_reference(id.in());
    transient_key_ = key_of(made.in());
    user_id_length_ = id->length();
    PS::ObjectId echo;
    echo.length(4);
    echo[0] = 'e', echo[1] = 'c', echo[2] = 'h', echo[3] = 'o';
    persistent->activate_object_with_id(echo, &servant_);
    made = persistent->id_to_reference(echo);
    persistent_key_ = key_of(made.in());
    ZOT_Acceptor_Registry *const registry =
        orb_->orb_core()->lane_resources()->acceptor_registry();
    const auto *acceptor = dynamic_cast<ZOT_IIOP_Acceptor *>(
        registry->get_acceptor(IOP::TAG_INTERNET_IOP));
    ASSERT_NE(nullptr, acceptor);
    port_ = acceptor->default_address().get_port_number();
    runner_.emplace(orb_.in());
  }
  void TearDown() override {
    runner_.reset();
    transient_ = PS::POA::_nil();
    orb_->destroy();
  }

  // Keys with the POA's prefix that name no servant.
  struct Hostile_Key {
    std::string what;
    Bytes key;
  };
  std::vector<Hostile_Key> hostile_keys() {
    std::vector<Hostile_Key> keys;
    // The root, id assignment and lifespan flags (octets 4 to 6).
    for (size_t at = 4; at <= 6; ++at)
      for (int value :
           {0x00, 0x7F, 0xFF, int('X'), int('n'), int('s'), int('t')}) {
        Bytes k = transient_key_;
        if (k[at] == value)
          continue;
        k[at] = static_cast<unsigned char>(value);
        keys.push_back(
            {"flag octet " + std::to_string(at) + " = " + std::to_string(value),
             k});
      }
    // Every shorter length of both real keys, down to the prefix alone.
    // A transient POA finds its servant by the slot hint at the front of
    // the system id, whatever follows it: its cuts start inside the hint.
    for (size_t length = 4; length < persistent_key_.size(); ++length)
      keys.push_back(
          {"persistent key cut to " + std::to_string(length),
           Bytes(persistent_key_.begin(), persistent_key_.begin() + length)});
    for (size_t length = 4; length < transient_key_.size() - user_id_length_;
         ++length)
      keys.push_back(
          {"transient key cut to " + std::to_string(length),
           Bytes(transient_key_.begin(), transient_key_.begin() + length)});
    // The persistent POA name's length (octets 7 to 10, big-endian) past
    // the key's end.
    for (uint32_t length : {uint32_t(persistent_key_.size()), 0x7FFFFFFFu,
                            0xFFFFFFFFu, 0x0000FFFFu}) {
      Bytes k = persistent_key_;
      k[7] = static_cast<unsigned char>(length >> 24);
      k[8] = static_cast<unsigned char>(length >> 16);
      k[9] = static_cast<unsigned char>(length >> 8);
      k[10] = static_cast<unsigned char>(length);
      keys.push_back({"persistent name length " + std::to_string(length), k});
    }
    // System ids of 0 to 7 octets in the transient SYSTEM_ID POA.
    for (CORBA::ULong n = 0; n < 8; ++n) {
      PS::ObjectId id;
      id.length(n);
      for (CORBA::ULong i = 0; i < n; ++i)
        id[i] = static_cast<CORBA::Octet>(0xA0 + i);
      CORBA::Object_var made =
          transient_->create_reference_with_id(id, "IDL:Demo/Echo:1.0");
      keys.push_back(
          {"system id of " + std::to_string(n) + " octets", key_of(made.in())});
    }
    return keys;
  }

  CORBA::ORB_var orb_;
  PS::POA_var transient_;
  Bytes transient_key_;
  Bytes persistent_key_;
  size_t user_id_length_ = 0;
  unsigned short port_ = 0;
  std::optional<zot_test::ORB_Runners> runner_;
  zot_test::POA_Echo_Servant servant_;
};

TEST_F(POA_Wire_Keys_Test,
       HostileKeysGetTheirExceptionAndTheConnectionServesOn) {
  zot_test::Raw_Client client(port_);
  ASSERT_TRUE(client.connected());
  uint32_t id = 1;
  // The real keys first: the servant is there under both.
  for (const Bytes *real : {&transient_key_, &persistent_key_}) {
    ASSERT_TRUE(client.send(add_request(id, *real, 40, 2)));
    EXPECT_EQ(42, sum_of(client.next_message(), id));
    ++id;
  }
  for (const Hostile_Key &hostile : hostile_keys()) {
    SCOPED_TRACE(hostile.what);
    ASSERT_TRUE(client.send(add_request(id, hostile.key, 1, 2)));
    const std::string got = outcome(client.next_message(), id);
    EXPECT_TRUE(got == "IDL:omg.org/CORBA/OBJ_ADAPTER:1.0 0x00000000" ||
                got == "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0 0x4F4D0002")
        << got;
    ++id;
    ASSERT_TRUE(client.send(locate_request(id, hostile.key)));
    EXPECT_EQ(0 /* UNKNOWN_OBJECT */, locate_status(client.next_message(), id));
    ++id;
    ASSERT_TRUE(client.send(add_request(id, transient_key_, 3, 4)));
    ASSERT_EQ(7, sum_of(client.next_message(), id));
    ++id;
  }
  ASSERT_TRUE(client.send(locate_request(id, persistent_key_)));
  EXPECT_EQ(1 /* OBJECT_HERE */, locate_status(client.next_message(), id));
}

} // namespace
