/*
 * Checks the adapters that pack slot keys and plain keys into octet sequences, and the hash and
 * equality functors that the maps use on such ids. The helpers seq and octets convert between byte
 * vectors and CORBA::OctetSeq, so that expectations can be written as byte lists, low-order octet
 * first. The adapter tests encode once, then decode the same sequence both to a slot key and to a
 * view of the plain key. Such a view borrows the encoded buffer, so the encoded sequence has to
 * outlive it. The hash tests count how many buckets a run of similar ids or addresses reaches.
 */
#include "zot/portable_server/Key_Adapters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zot/portable_server/Map_Functors.h"

namespace {

typedef std::vector<unsigned char> Octets;

// The length is set first because that is what gives the sequence a buffer to copy into.
CORBA::OctetSeq seq(const Octets &octets) {
  CORBA::OctetSeq s;
  s.length(static_cast<CORBA::ULong>(octets.size()));
  // An empty vector may hand out a null data pointer, which memcpy must not be given even for zero
  // octets.
  if (!octets.empty())
    std::memcpy(s.get_buffer(), octets.data(), octets.size());
  return s;
}

Octets octets(const CORBA::OctetSeq &s) {
  const unsigned char *b = s.get_buffer();
  // The length is tested first, so no range is formed from the buffer of an empty sequence.
  return s.length() == 0 ? Octets() : Octets(b, b + s.length());
}

TEST(Key_Adapters, IncrementalKeysCountFromOneInFourOctets) {
  ZOT_Incremental_Key_Generator generator;
  // Six octets of old content show that the generator sets both the length and the octets itself:
  // the key must shrink to four.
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
  // Empty, shorter than a slot key and longer than one: in each case the result is the same eight
  // octets, so the plain key leaves no trace.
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
    // The view points into encoded and does not own the memory, which is what release() being
    // false says. Copying the octets would fail here.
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
  // Four octets for 0, four for 1, then the plain key: 8 + 2 = 10 octets.
  EXPECT_EQ((Octets{0, 0, 0, 0, 1, 0, 0, 0, 0x41, 0x42}), octets(encoded));

  QEL_Active_Map_Manager_Key key;
  ASSERT_EQ(0, adapter.decode(encoded, key));
  EXPECT_EQ(QEL_Active_Map_Manager_Key(0, 1), key);
  CORBA::OctetSeq view;
  ASSERT_EQ(0, adapter.decode(encoded, view));
  EXPECT_EQ((Octets{0x41, 0x42}), octets(view));
  // The plain key starts behind the eight octets of the slot key, and 10 - 8 leaves a length of 2.
  EXPECT_EQ(encoded.get_buffer() + 8, view.get_buffer());
  EXPECT_FALSE(view.release());

  // Exactly the slot key: an empty plain key.
  CORBA::OctetSeq bare = seq({5, 0, 0, 0, 6, 0, 0, 0});
  // The view still refers to the earlier key, so decoding has to reset its length and maximum and
  // not merely leave it alone.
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
    // Starts from a recognisable value, so that a decode which writes part of the key before
    // failing is noticed.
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
  EXPECT_EQ(hash(seq({0x41, 0x42})), hash(seq({0x41, 0x42})));
  const QEL_Equal_To<CORBA::OctetSeq> equal;
  // A sequence never given a length equals one set to length zero.
  EXPECT_TRUE(equal(CORBA::OctetSeq(), seq({})));
  EXPECT_TRUE(equal(seq({1, 2}), seq({1, 2})));
  EXPECT_FALSE(equal(seq({1, 2}), seq({1, 3})));
  // A common prefix is not enough: the lengths must agree too.
  EXPECT_FALSE(equal(seq({1, 2}), seq({1, 2, 0})));
}

// Ids that differ little, the counters of the maps' generators and
// numbered texts, must fill buckets as random numbers would: 4096 ids in
// 4096 buckets fill about 63% of them, and any 64 buckets all.
TEST(Map_Functors, ObjectIdHashSpreadsCountersAndNumberedNames) {
  const ZOT_ObjectId_Hash hash;
  // Four octets in host order, the same form as the keys the incremental generator makes.
  const auto counter = [](uint32_t i) {
    CORBA::OctetSeq id;
    id.length(4);
    std::memcpy(id.get_buffer(), &i, 4);
    return id;
  };
  const auto name = [](uint32_t i) {
    const std::string text = "object-" + std::to_string(i);
    return seq(Octets(text.begin(), text.end()));
  };
  struct Row {
    const char *what;
    std::function<CORBA::OctetSeq(uint32_t)> id;
    uint32_t first;
  } const rows[] = {{"counters", counter, 1},
                    {"counters from 2^20", counter, 1u << 20},
                    {"names", name, 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    for (size_t buckets : {64u, 4096u}) {
      std::vector<bool> used(buckets);
      for (uint32_t i = row.first; i < row.first + 4096; ++i)
        used[hash(row.id(i)) % buckets] = true;
      const auto filled = std::count(used.begin(), used.end(), true);
      // With 64 buckets each gets 64 ids on average, so an empty one means clustering. With 4096,
      // random filling leaves about 1/e of them empty, so some 2589 are used; 2450 allows for
      // scatter.
      EXPECT_GE(filled, buckets == 64 ? 64 : 2450) << buckets;
    }
  }
}

// Heap servants are 16-byte aligned and often a fixed stride apart:
// 1000 from the heap must reach all of 64 buckets, and 4096 at any stride
// fill about 63% of 4096 buckets, as random numbers would.
TEST(Map_Functors, ServantHashSpreadsHeapServants) {
  // Keeps every block alive, so the heap cannot hand out the same address twice.
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<bool> used(64);
  const ZOT_Servant_Hash hash;
  for (int i = 0; i < 1000; ++i) {
    blocks.emplace_back(new char[48]);
    // Only the address is hashed; the block never holds a servant.
    used[hash(reinterpret_cast<ZOT_ServantBase *>(blocks.back().get())) % 64] =
        true;
  }
  EXPECT_EQ(64, std::count(used.begin(), used.end(), true));

  // Taking the bare address modulo 4096 would fail here: a stride of 16 reaches only 4096 / 16 =
  // 256 buckets, and a stride of 4096 reaches one.
  for (uintptr_t stride : {16u, 32u, 48u, 112u, 4096u}) {
    std::vector<bool> buckets(4096);
    for (uintptr_t i = 0; i < 4096; ++i)
      buckets[hash(reinterpret_cast<ZOT_ServantBase *>(0x1A3B000u +
                                                       stride * i)) %
              4096] = true;
    EXPECT_GE(std::count(buckets.begin(), buckets.end(), true), 2450) << stride;
  }
}

} // namespace
