// Object keys from peers into the object adapter: whatever the bytes, a
// key is either not this adapter's (dispatch result 2, nothing raised) or
// ends in OBJ_ADAPTER minor 0 (unparsable), OBJECT_NOT_EXIST 0x4F4D0002
// (no such POA) or, past a POA, the POA's answer. Every key sits in a heap
// block of exactly its size, so that a read past it shows under ASan.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/POA_ORB.h"
#include "zot/portable_server/Active_Object_Map.h"

namespace {

using zot_test::POA_ORB;
namespace PS = PortableServer;
typedef std::vector<CORBA::Octet> Bytes;

const std::string obj_adapter = "IDL:omg.org/CORBA/OBJ_ADAPTER:1.0";
const std::string not_exist = "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0";
const Bytes prefix = {0x14, 0x01, 0x0F, 0x00};

// A key owning a block of exactly its length.
std::unique_ptr<ZOT::ObjectKey> exact_key(const Bytes &bytes) {
  const CORBA::ULong n = static_cast<CORBA::ULong>(bytes.size());
  CORBA::Octet *block = new CORBA::Octet[n == 0 ? 1 : n];
  if (n != 0)
    std::memcpy(block, bytes.data(), n);
  return std::unique_ptr<ZOT::ObjectKey>(new ZOT::ObjectKey(n, n, block, true));
}

Bytes bytes_of(const ZOT::ObjectKey &key) {
  return Bytes(key.get_buffer(), key.get_buffer() + key.length());
}

Bytes with_prefix(const Bytes &rest) {
  Bytes key = prefix;
  key.insert(key.end(), rest.begin(), rest.end());
  return key;
}

struct Outcome {
  std::string what;
  CORBA::ULong minor = 0;
  POA_ORB::Located located;
};

class Hostile_Keys : public ::testing::Test {
protected:
  // A second adapter that asks for other maps: linear transient names
  // (the process has 8-byte ones already) and no hint in POA names.
  static void SetUpTestSuite() {
    hinted_ = new POA_ORB("-ORBActiveHintInPOANames 1");
    plain_ = new POA_ORB("-ORBTransientidPolicyDemuxStrategy linear "
                         "-ORBActiveHintInPOANames 0");
    for (POA_ORB *orb : {hinted_, plain_}) {
      ASSERT_TRUE(orb->ready());
      ZOT_Root_POA &root = orb->root();
      // Requests pass the manager (every POA here shares the root's).
      PS::POAManager_var manager = root.the_POAManager();
      manager->activate();
      const PS::LifespanPolicyValue lifespans[] = {PS::TRANSIENT,
                                                   PS::PERSISTENT};
      const PS::IdAssignmentPolicyValue ids[] = {PS::SYSTEM_ID, PS::USER_ID};
      const char *names[2][2] = {{"TS", "TU"}, {"PS", "PU"}};
      for (int l = 0; l < 2; ++l)
        for (int i = 0; i < 2; ++i) {
          ZOT_Root_POA *poa =
              POA_ORB::child(root, names[l][i], lifespans[l], ids[i]);
          CORBA::OctetSeq id;
          id.length(static_cast<CORBA::ULong>(
              ZOT_Active_Object_Map::system_id_size()));
          std::memset(id.get_buffer(), 0x5A, id.length());
          std::unique_ptr<ZOT::ObjectKey> key(poa->create_object_key(id));
          valid_keys_.push_back({orb, bytes_of(*key)});
          poa->_remove_ref();
        }
      std::unique_ptr<ZOT::ObjectKey> root_key(
          root.create_object_key(CORBA::OctetSeq()));
      valid_keys_.push_back({orb, bytes_of(*root_key)});
    }
  }
  static void TearDownTestSuite() {
    delete plain_;
    delete hinted_;
  }

  // Through dispatch and through locate_poa, on both adapters.
  template <class CHECK> void each_outcome(const Bytes &bytes, CHECK check) {
    for (POA_ORB *orb : {hinted_, plain_}) {
      std::unique_ptr<ZOT::ObjectKey> key = exact_key(bytes);
      Outcome outcome;
      outcome.what = orb->dispatch(*key, outcome.minor);
      key = exact_key(bytes);
      if (outcome.what != "mismatch")
        outcome.located = orb->locate(*key);
      check(outcome);
    }
  }

  // Past a POA the request gets the POA's own answer for an id without a
  // servant (NO_IMPLEMENT while servants are not dispatched); that answer
  // is the request path's to test. Here: an exception, not a mismatch.
  static void expect_past_poa(const std::string &what, CORBA::ULong) {
    EXPECT_NE("mismatch", what);
    EXPECT_NE("done", what);
    EXPECT_EQ(0U, what.find("IDL:omg.org/CORBA/")) << what;
  }

  // Before a POA is found, only OBJ_ADAPTER 0 or OBJECT_NOT_EXIST
  // 0x4F4D0002, and the lookup agrees with dispatch.
  static void expect_refused_or_past_poa(const Outcome &o) {
    if (o.located.poa != nullptr) {
      EXPECT_EQ("", o.located.raised);
      expect_past_poa(o.what, o.minor);
      return;
    }
    EXPECT_EQ(o.located.raised, o.what);
    if (o.what == obj_adapter)
      EXPECT_EQ(0U, o.minor);
    else
      EXPECT_EQ(not_exist, o.what);
    EXPECT_EQ(o.located.minor, o.minor);
  }

  static POA_ORB *hinted_;
  static POA_ORB *plain_;
  // Keys the POAs of one adapter wrote (valid only there).
  static std::vector<std::pair<POA_ORB *, Bytes>> valid_keys_;
};

POA_ORB *Hostile_Keys::hinted_ = nullptr;
POA_ORB *Hostile_Keys::plain_ = nullptr;
std::vector<std::pair<POA_ORB *, Bytes>> Hostile_Keys::valid_keys_;

TEST_F(Hostile_Keys, KeysNotOursAreMismatchedWithoutException) {
  std::vector<Bytes> keys = {{}, {0x14}, {0x14, 0x01}, {0x14, 0x01, 0x0F}};
  for (size_t at = 0; at < 4; ++at) {
    Bytes wrong = with_prefix({'R', 'S', 'T'});
    wrong[at] ^= 0x80;
    keys.push_back(wrong);
  }
  for (const Bytes &key : keys)
    each_outcome(key, [&](const Outcome &o) {
      EXPECT_EQ("mismatch", o.what) << key.size();
    });
}

// Every length up to 30 after the prefix, with fillers that make the
// flag bytes valid or not and lengths that run past the end.
TEST_F(Hostile_Keys, EveryShortLengthAfterThePrefix) {
  const Bytes headers[] = {{},
                           {'R', 'S', 'T'},
                           {'N', 'S', 'T'},
                           {'N', 'U', 'T'},
                           {'N', 'S', 'P'},
                           {'N', 'U', 'P'},
                           {'R', 'U', 'P'}};
  const CORBA::Octet fillers[] = {0x00, 0xFF, 0x07};
  for (const Bytes &header : headers)
    for (const CORBA::Octet filler : fillers)
      for (size_t length = 0; length <= 30; ++length) {
        Bytes rest(header.begin(),
                   header.begin() + std::min(length, header.size()));
        rest.resize(length, filler);
        SCOPED_TRACE(::testing::Message()
                     << "header " << header.size() << " filler " << int(filler)
                     << " length " << length);
        each_outcome(with_prefix(rest), expect_refused_or_past_poa);
      }
}

TEST_F(Hostile_Keys, RealKeysCutShortOrRunningOn) {
  for (const auto &written : valid_keys_) {
    const Bytes &valid = written.second;
    std::unique_ptr<ZOT::ObjectKey> key = exact_key(valid);
    CORBA::ULong minor = 0;
    expect_past_poa(written.first->dispatch(*key, minor), minor);
    EXPECT_NE(nullptr, written.first->locate(*exact_key(valid)).poa);
    // The other adapter has no such POA, or one of that name in another
    // incarnation.
    each_outcome(valid, expect_refused_or_past_poa);
    for (size_t length = 4; length < valid.size(); ++length)
      each_outcome(Bytes(valid.begin(), valid.begin() + length),
                   expect_refused_or_past_poa);
    Bytes longer = valid;
    longer.insert(longer.end(), 40, 0xEE);
    each_outcome(longer, expect_refused_or_past_poa);
  }
}

TEST_F(Hostile_Keys, EachWrongFlagByteIsObjAdapter) {
  const Bytes valid = valid_keys_.front().second;
  const std::string letters[3] = {"RN", "SU", "PT"};
  for (size_t flag = 0; flag < 3; ++flag)
    for (int value = 0; value < 256; ++value) {
      if (letters[flag].find(char(value)) != std::string::npos)
        continue;
      Bytes bad = valid;
      bad[4 + flag] = static_cast<CORBA::Octet>(value);
      each_outcome(bad, [&](const Outcome &o) {
        EXPECT_EQ(obj_adapter, o.what) << flag << " " << value;
        EXPECT_EQ(0U, o.minor);
      });
    }
}

// Keys a POA never writes: a persistent Root POA, an endless name, and
// persistent names shorter than the 8 hint bytes.
TEST_F(Hostile_Keys, ImpossibleCombinations) {
  // A persistent SYSTEM_ID key holds exactly one system id after its name.
  Bytes root_system = {'R', 'S', 'P'};
  root_system.resize(3 + ZOT_Active_Object_Map::system_id_size(), 0x11);
  const struct {
    const char *what;
    Bytes rest;
    std::string expected;
  } cases[] = {
      {"'R' with 'P', system id", root_system, not_exist},
      {"'R' with 'P', system id too short", {'R', 'S', 'P', 1}, obj_adapter},
      {"'R' with 'P', user id", {'R', 'U', 'P', 0, 0, 0, 0, 'x'}, not_exist},
      {"name length 0xFFFFFFFF",
       {'N', 'U', 'P', 0xFF, 0xFF, 0xFF, 0xFF, 'R', 'o', 'o', 't'},
       obj_adapter},
      {"name length one past the end",
       {'N', 'U', 'P', 0, 0, 0, 3, 'a', 'b'},
       obj_adapter},
  };
  for (const auto &c : cases)
    each_outcome(with_prefix(c.rest), [&](const Outcome &o) {
      EXPECT_EQ(c.expected, o.what) << c.what;
      expect_refused_or_past_poa(o);
    });

  // Hinted names of 0 to 7 bytes: no hint to strip.
  for (CORBA::Octet length = 0; length < 8; ++length) {
    Bytes rest = {'N', 'U', 'P', 0, 0, 0, length};
    rest.insert(rest.end(), length, 'R');
    rest.push_back('x');
    std::unique_ptr<ZOT::ObjectKey> key = exact_key(with_prefix(rest));
    CORBA::ULong minor = 0;
    EXPECT_EQ(not_exist, hinted_->dispatch(*key, minor)) << int(length);
    each_outcome(with_prefix(rest), expect_refused_or_past_poa);
  }
}

} // namespace
