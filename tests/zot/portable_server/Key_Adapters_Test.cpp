#include "zot/portable_server/Key_Adapters.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "zot/portable_server/Map_Functors.h"

namespace {

typedef std::vector<unsigned char> Octets;

CORBA::OctetSeq seq(const Octets &octets) {
  CORBA::OctetSeq s;
  s.length(static_cast<CORBA::ULong>(octets.size()));
  if (!octets.empty())
    std::memcpy(s.get_buffer(), octets.data(), octets.size());
  return s;
}

Octets octets(const CORBA::OctetSeq &s) {
  const unsigned char *b = s.get_buffer();
  return s.length() == 0 ? Octets() : Octets(b, b + s.length());
}

TEST(Key_Adapters, IncrementalKeysCountFromOneInFourOctets) {
  ZOT_Incremental_Key_Generator generator;
  CORBA::OctetSeq key = seq({9, 9, 9, 9, 9, 9});
  ASSERT_EQ(0, generator(key));
  EXPECT_EQ((Octets{1, 0, 0, 0}), octets(key));
  ASSERT_EQ(0, generator(key));
  EXPECT_EQ((Octets{2, 0, 0, 0}), octets(key));
  // Each generator counts for itself.
  ZOT_Incremental_Key_Generator other;
  ASSERT_EQ(0, other(key));
  EXPECT_EQ((Octets{1, 0, 0, 0}), octets(key));
}

TEST(Key_Adapters, IgnoreAdapterEncodesTheSlotKeyAlone) {
  ZOT_Ignore_Original_Key_Adapter adapter;
  for (const Octets &plain : {Octets{}, Octets{0x41, 0x42}, Octets(20, 7)}) {
    CORBA::OctetSeq encoded;
    ASSERT_EQ(0, adapter.encode(seq(plain), QEL_Active_Map_Manager_Key(3, 7),
                                encoded));
    EXPECT_EQ((Octets{3, 0, 0, 0, 7, 0, 0, 0}), octets(encoded));
    QEL_Active_Map_Manager_Key key;
    ASSERT_EQ(0, adapter.decode(encoded, key));
    EXPECT_EQ(QEL_Active_Map_Manager_Key(3, 7), key);
    CORBA::OctetSeq view;
    ASSERT_EQ(0, adapter.decode(encoded, view));
    EXPECT_EQ(encoded.get_buffer(), view.get_buffer());
    EXPECT_EQ(8u, view.length());
    EXPECT_FALSE(view.release());
  }
}

TEST(Key_Adapters, PreserveAdapterPutsTheSlotKeyInFront) {
  ZOT_Preserve_Original_Key_Adapter adapter;
  CORBA::OctetSeq encoded;
  ASSERT_EQ(0, adapter.encode(seq({0x41, 0x42}),
                              QEL_Active_Map_Manager_Key(0, 1), encoded));
  EXPECT_EQ((Octets{0, 0, 0, 0, 1, 0, 0, 0, 0x41, 0x42}), octets(encoded));

  QEL_Active_Map_Manager_Key key;
  ASSERT_EQ(0, adapter.decode(encoded, key));
  EXPECT_EQ(QEL_Active_Map_Manager_Key(0, 1), key);
  CORBA::OctetSeq view;
  ASSERT_EQ(0, adapter.decode(encoded, view));
  EXPECT_EQ((Octets{0x41, 0x42}), octets(view));
  EXPECT_EQ(encoded.get_buffer() + 8, view.get_buffer());
  EXPECT_FALSE(view.release());

  // Exactly the slot key: an empty plain key.
  CORBA::OctetSeq bare = seq({5, 0, 0, 0, 6, 0, 0, 0});
  ASSERT_EQ(0, adapter.decode(bare, view));
  EXPECT_EQ(0u, view.length());
  EXPECT_EQ(0u, view.maximum());
}

// Keys shorter than a slot key come from clients: refused, nothing read or
// viewed past their end (ASan watches the exact-size heap copies).
TEST(Key_Adapters, ShortEncodedKeysAreRefused) {
  ZOT_Ignore_Original_Key_Adapter ignore;
  ZOT_Preserve_Original_Key_Adapter preserve;
  for (CORBA::ULong n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    const CORBA::OctetSeq encoded = seq(Octets(n, 0xAB));
    QEL_Active_Map_Manager_Key key(1, 2);
    EXPECT_EQ(-1, ignore.decode(encoded, key));
    EXPECT_EQ(-1, preserve.decode(encoded, key));
    EXPECT_EQ(QEL_Active_Map_Manager_Key(1, 2), key);
    CORBA::OctetSeq view;
    EXPECT_EQ(-1, preserve.decode(encoded, view));
    EXPECT_EQ(0u, view.length());
  }
}

TEST(Map_Functors, ObjectIdHashAndEquality) {
  const ZOT_ObjectId_Hash hash;
  EXPECT_EQ(0u, hash(CORBA::OctetSeq()));
  EXPECT_EQ(QEL::hash_pjw("AB", 2), hash(seq({0x41, 0x42})));
  const QEL_Equal_To<CORBA::OctetSeq> equal;
  EXPECT_TRUE(equal(CORBA::OctetSeq(), seq({})));
  EXPECT_TRUE(equal(seq({1, 2}), seq({1, 2})));
  EXPECT_FALSE(equal(seq({1, 2}), seq({1, 3})));
  EXPECT_FALSE(equal(seq({1, 2}), seq({1, 2, 0})));
}

// Heap servants are 16-byte aligned; 1000 of them must spread over all of
// 64 buckets, not crowd the few their low address bits pick.
TEST(Map_Functors, ServantHashSpreadsHeapServants) {
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<bool> used(64);
  const ZOT_Servant_Hash hash;
  for (int i = 0; i < 1000; ++i) {
    blocks.emplace_back(new char[48]);
    used[hash(reinterpret_cast<ZOT_ServantBase *>(blocks.back().get())) % 64] =
        true;
  }
  EXPECT_EQ(64, std::count(used.begin(), used.end(), true));
}

} // namespace
