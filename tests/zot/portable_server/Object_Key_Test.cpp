// Object keys as POAs write them and as the object adapter reads them
// back. The sizes of transient POA names and of system ids are fixed per
// process by the first adapter and map, so each size runs in a child.

#include <cstdint>
#include <cstring>
#include <sys/time.h>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Fresh_Process.h"
#include "support/POA_ORB.h"
#include "zot/portable_server/Active_Object_Map.h"
#include "zot/portable_server/Creation_Time.h"

namespace {

using zot_test::in_poa_child;
using zot_test::POA_ORB;
namespace PS = PortableServer;

// Keys are written by real POAs, compared octet by octet, and then read back two ways: by the
// static parser through parse, and by the adapter's own lookup through locate. The layout tests
// tie writer and reader together in check_key, pin three complete keys, and feed the parser
// damaged copies. The lookup tests hold a key while its POA is destroyed and perhaps made again,
// or build a key by hand, and then ask which POA or which exception it leads to. Test bodies run
// inside in_poa_child with an ORB built from an option string, and a POA got from POA_ORB::child
// is given back with _remove_ref.
const CORBA::ULong object_not_exist_minor = 0x4F4D0002U;
const char *const object_not_exist = "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0";
const char *const obj_adapter_text = "IDL:omg.org/CORBA/OBJ_ADAPTER:1.0";

// One set of ORB options with the two sizes, in octets, that a process started with them must
// settle on. The sizes are written out here so that check_key computes its expected lengths
// without asking the code under test.
struct Process_Sizes {
  const char *options;
  CORBA::ULong transient_name_size;
  size_t system_id_size;
};

// Linear and dynamic demultiplexing give transient names of 4 octets, active gives 8. The last two
// rows differ only in ActiveHintInIds, which takes the system id from 12 octets down to 4.
const Process_Sizes process_sizes[] = {
    {"-ORBTransientidPolicyDemuxStrategy linear "
     "-ORBAllowReactivationOfSystemids 0 -ORBSystemidPolicyDemuxStrategy "
     "dynamic",
     4, 4},
    {"-ORBTransientidPolicyDemuxStrategy dynamic "
     "-ORBAllowReactivationOfSystemids 0 -ORBSystemidPolicyDemuxStrategy "
     "active",
     4, 8},
    {"-ORBTransientidPolicyDemuxStrategy active "
     "-ORBAllowReactivationOfSystemids 1 -ORBActiveHintInIds 1",
     8, 12},
    {"-ORBTransientidPolicyDemuxStrategy active "
     "-ORBAllowReactivationOfSystemids 1 -ORBActiveHintInIds 0",
     8, 4},
};

CORBA::OctetSeq key_octets(const std::vector<CORBA::Octet> &bytes) {
  CORBA::OctetSeq seq;
  // The length comes first because indexing a sequence does not grow it. An empty vector leaves a
  // sequence of length zero.
  seq.length(static_cast<CORBA::ULong>(bytes.size()));
  for (CORBA::ULong i = 0; i < seq.length(); ++i)
    seq[i] = bytes[i];
  return seq;
}

// Works for both object keys and octet sequences. The copy gives gtest something it can compare
// and print, and it stays valid after the source is gone.
template <class SEQ> std::vector<CORBA::Octet> bytes_of(const SEQ &seq) {
  return std::vector<CORBA::Octet>(seq.get_buffer(),
                                   seq.get_buffer() + seq.length());
}

// A system id the size SYSTEM_ID keys need, or a short user id.
CORBA::OctetSeq id_for(PS::IdAssignmentPolicyValue ids, size_t system_size) {
  // The octets count up from 0xA0, so a user id is A0 A1 A2 and a 12-octet system id ends in AB.
  // As no octet repeats, an id read from the wrong offset cannot compare equal.
  std::vector<CORBA::Octet> id;
  const size_t size = ids == PS::SYSTEM_ID ? system_size : 3;
  for (size_t i = 0; i < size; ++i)
    id.push_back(static_cast<CORBA::Octet>(0xA0 + i));
  return key_octets(id);
}

uint32_t host_word(const CORBA::Octet *at) {
  uint32_t word;
  // The words sit at odd offsets such as 7 in a key, so they are copied out. Reading through a
  // cast pointer would be a misaligned access.
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The creation time: two 32-bit words in host order, seconds then
// microseconds (a copied 64-bit timeval would put 0 where the
// microseconds go and could not hold both in 8 bytes).
void expect_creation_time(const CORBA::Octet *at) {
  const uint32_t seconds = host_word(at);
  const uint32_t micros = host_word(at + 4);
  // The POA read the clock with gettimeofday; time() may lag it by a tick.
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  const uint32_t now = static_cast<uint32_t>(tv.tv_sec);
  EXPECT_LE(seconds, now);
  // The hour leaves room for a slow run, yet still catches swapped or misplaced words.
  EXPECT_GE(seconds + 3600, now);
  EXPECT_LT(micros, 1000000U);
}

// After parse, key_name may point into the key's own buffer, so the key has to outlive this
// object.
struct Parsed {
  int result = -1;
  CORBA::OctetSeq key_name;
  CORBA::OctetSeq system_id;
  bool root = false, persistent = false, system = false;
  ZOT::Portable_Server::Temporary_Creation_Time time;
};

// The call needs no POA object. A transient key carries no length for its name, so the reader
// depends on the process's fixed sizes to split name from id.
void parse(const ZOT::ObjectKey &key, Parsed &p) {
  p.result = ZOT_Root_POA::parse_key(key, p.key_name, p.system_id, p.root,
                                     p.persistent, p.system, p.time);
}

// Writes a key for one POA and checks every field the reader sees, and
// that the adapter finds the POA from it.
void check_key(POA_ORB &orb, ZOT_Root_POA &poa, bool persistent,
               PS::IdAssignmentPolicyValue ids, bool hint,
               const Process_Sizes &sizes) {
  const bool root = &poa == &orb.root();
  const CORBA::OctetSeq id = id_for(ids, sizes.system_id_size);
  std::unique_ptr<ZOT::ObjectKey> key(poa.create_object_key(id));
  ASSERT_NE(nullptr, key);
  const CORBA::Octet *const k = key->get_buffer();

  const CORBA::ULong folded = poa.folded_name().length();
  // The Root POA writes no name. A persistent name is the folded path, after an 8-octet hint if
  // hints are on: "PU" under the root folds to "RootPOA\0PU\0", 11 octets, and so takes 19 with
  // its hint.
  const CORBA::ULong name_size =
      root ? 0
           : (persistent ? (hint ? 8 : 0) + folded : sizes.transient_name_size);
  // A user id can have any length, so the key must say where a persistent name ends. System ids
  // have a fixed size, which lets the reader count back from the end, and transient names have a
  // fixed size themselves.
  const bool length_field = persistent && ids == PS::USER_ID;
  // Four prefix octets and three flags make the 7. For "PU" with hints the sum is 7 + 0 + 4 + 19 +
  // 3 = 33.
  EXPECT_EQ(7 + (persistent ? 0 : 8) + (length_field ? 4 : 0) + name_size +
                id.length(),
            key->length());
  EXPECT_EQ(0, std::memcmp(k, ZOT_Root_POA::objectkey_prefix, 4));
  EXPECT_EQ(root ? 'R' : 'N', k[4]);
  EXPECT_EQ(ids == PS::SYSTEM_ID ? 'S' : 'U', k[5]);
  EXPECT_EQ(persistent ? 'P' : 'T', k[6]);
  // Offset of the next unread field. It moves past the optional fields and stops at the start of
  // the name, where the later checks use it.
  CORBA::ULong at = 7;
  if (!persistent) {
    expect_creation_time(k + at);
    at += 8;
  }
  if (length_field) {
    // The length is big-endian, unlike the creation time. Writing three zero octets is enough
    // while names stay under 256 octets; the longest here, "PU" with "inner" below it and a hint,
    // takes 25.
    EXPECT_EQ(std::vector<CORBA::Octet>({0, 0, 0, CORBA::Octet(name_size)}),
              std::vector<CORBA::Octet>(k + at, k + at + 4));
    at += 4;
  }
  // The folded path fills the end of the name field, so subtracting its length skips the hint when
  // there is one. The hint's octets are covered further down, through system_name.
  if (persistent) {
    EXPECT_EQ(bytes_of(poa.folded_name()),
              std::vector<CORBA::Octet>(k + at + name_size - folded,
                                        k + at + name_size));
  }

  Parsed p;
  parse(*key, p);
  ASSERT_EQ(0, p.result);
  EXPECT_EQ(root, p.root);
  EXPECT_EQ(persistent, p.persistent);
  EXPECT_EQ(ids == PS::SYSTEM_ID, p.system);
  EXPECT_EQ(bytes_of(id), bytes_of(p.system_id));
  // A transient key's time is also a view, starting right after the flags. A persistent key has no
  // time, and the reader reports null.
  EXPECT_EQ(persistent ? nullptr : k + 7, p.time.creation_time());
  if (!root) {
    // The name is seen in place, not copied.
    EXPECT_EQ(k + at, p.key_name.get_buffer());
    // The sequence does not own its buffer, so it must not be used once the key is freed.
    EXPECT_FALSE(p.key_name.release());
    EXPECT_EQ(bytes_of(poa.system_name()), bytes_of(p.key_name));
  }

  const POA_ORB::Located found = orb.locate(*key);
  EXPECT_EQ("", found.raised);
  EXPECT_EQ(&poa, found.poa);
  EXPECT_EQ(bytes_of(id), bytes_of(found.system_id));
}

void writer_and_reader_agree(const Process_Sizes &sizes) {
  // Both settings can share one process because the hint changes persistent names only, and the
  // two sizes checked below stay the same. The first ORB is gone before the second is built.
  for (const bool hint : {true, false}) {
    SCOPED_TRACE(hint ? "hint in POA names" : "no hint in POA names");
    POA_ORB orb(std::string(sizes.options) + " -ORBActiveHintInPOANames " +
                (hint ? "1" : "0"));
    ASSERT_TRUE(orb.ready());
    // These two come first because the lengths expected in check_key rest on them.
    EXPECT_EQ(sizes.transient_name_size,
              ZOT_Object_Adapter::transient_poa_name_size());
    EXPECT_EQ(sizes.system_id_size, ZOT_Active_Object_Map::system_id_size());
    check_key(orb, orb.root(), false, PS::SYSTEM_ID, hint, sizes);

    for (const bool persistent : {false, true})
      for (const PS::IdAssignmentPolicyValue ids :
           {PS::SYSTEM_ID, PS::USER_ID}) {
        // Gives TS, TU, PS and PU. The names must differ, since the POAs remain under the root
        // after their references are dropped.
        const std::string name = std::string(persistent ? "P" : "T") +
                                 (ids == PS::SYSTEM_ID ? "S" : "U");
        SCOPED_TRACE(name);
        const PS::LifespanPolicyValue lifespan =
            persistent ? PS::PERSISTENT : PS::TRANSIENT;
        ZOT_Root_POA *child =
            POA_ORB::child(orb.root(), name.c_str(), lifespan, ids);
        // A second level makes the folded path longer by "inner\0", 6 octets, and makes the
        // adapter walk through a parent to find the POA.
        ZOT_Root_POA *grandchild =
            POA_ORB::child(*child, "inner", lifespan, ids);
        check_key(orb, *child, persistent, ids, hint, sizes);
        check_key(orb, *grandchild, persistent, ids, hint, sizes);
        grandchild->_remove_ref();
        child->_remove_ref();
      }
  }
}

// The sizes a child asks for are its process's only when its adapter is
// the first of the process: these tests run where no test made one.
TEST(Object_Key_Layout, WriterAndReaderAgreeForEveryProcessSize) {
  // Outside a fresh run the test only expects that a fresh run passes, and the loop below is not
  // reached.
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  for (const Process_Sizes &sizes : process_sizes) {
    SCOPED_TRACE(sizes.options);
    // One child for each row, or the first row's adapter would fix the sizes for the rest.
    in_poa_child([&] { writer_and_reader_agree(sizes); });
  }
}

// The three reference keys: Root POA with 4-byte ids (19 bytes), a
// transient child with 4-byte names and ids (23), and a persistent
// USER_ID child "A" without hints holding user id "x" (22).
TEST(Object_Key_Layout, ReferenceKeysByteForByte) {
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  in_poa_child([] {
    POA_ORB orb(std::string(process_sizes[0].options) +
                " -ORBActiveHintInPOANames 0 -ORBActiveHintInIds 0");
    ASSERT_TRUE(orb.ready());
    const std::vector<CORBA::Octet> prefix = {0x14, 0x01, 0x0F, 0x00};

    std::unique_ptr<ZOT::ObjectKey> root_key(
        orb.root().create_object_key(key_octets({1, 2, 3, 4})));
    ASSERT_EQ(19U, root_key->length());
    std::vector<CORBA::Octet> expected = prefix;
    expected.insert(expected.end(), {'R', 'S', 'T'});
    // The time cannot be predicted, so its 8 octets are taken from the key itself. This comparison
    // therefore proves their place and number, and expect_creation_time is what tests their value.
    const CORBA::Octet *time = root_key->get_buffer() + 7;
    expected.insert(expected.end(), time, time + 8);
    expected.insert(expected.end(), {1, 2, 3, 4});
    EXPECT_EQ(expected, bytes_of(*root_key));

    ZOT_Root_POA *transient =
        POA_ORB::child(orb.root(), "T", PS::TRANSIENT, PS::SYSTEM_ID);
    std::unique_ptr<ZOT::ObjectKey> transient_key(
        transient->create_object_key(key_octets({5, 6, 7, 8})));
    ASSERT_EQ(23U, transient_key->length());
    time = transient_key->get_buffer() + 7;
    expected = prefix;
    expected.insert(expected.end(), {'N', 'S', 'T'});
    expected.insert(expected.end(), time, time + 8);
    // The transient map's counter, host order.
    const uint32_t counter = host_word(transient->system_name().get_buffer());
    const CORBA::Octet *c = reinterpret_cast<const CORBA::Octet *>(&counter);
    expected.insert(expected.end(), c, c + 4);
    expected.insert(expected.end(), {5, 6, 7, 8});
    EXPECT_EQ(expected, bytes_of(*transient_key));
    EXPECT_GE(counter, 1U);
    EXPECT_LE(counter, 2U);
    transient->_remove_ref();

    ZOT_Root_POA *persistent =
        POA_ORB::child(orb.root(), "A", PS::PERSISTENT, PS::USER_ID);
    std::unique_ptr<ZOT::ObjectKey> persistent_key(
        persistent->create_object_key(key_octets({'x'})));
    // The length 0x0A covers "RootPOA\0A\0", 7 + 1 + 1 + 1 octets. With 7 octets of prefix and
    // flags, 4 of length and 1 of id, the key comes to 22.
    const std::vector<CORBA::Octet> reference = {
        0x14, 0x01, 0x0F, 0x00, 'N', 'U', 'P', 0x00, 0x00, 0x00, 0x0A,
        'R',  'o',  'o',  't',  'P', 'O', 'A', 0x00, 'A',  0x00, 'x'};
    EXPECT_EQ(reference, bytes_of(*persistent_key));
    persistent->_remove_ref();
  });
}

TEST(Object_Key_Layout, MalformedKeysFailToParse) {
  in_poa_child([] {
    POA_ORB orb(process_sizes[0].options);
    ASSERT_TRUE(orb.ready());
    std::unique_ptr<ZOT::ObjectKey> good(
        orb.root().create_object_key(key_octets({1, 2, 3, 4})));
    // Some of these values are valid flags in another position, such as 'T' for id assignment or
    // 'S' for lifespan, and some are right but for their case. The reader must check each position
    // against its own letters.
    const struct {
      const char *what;
      CORBA::ULong at;
      CORBA::Octet value;
    } flag_cases[] = {{"root flag", 4, 'X'},     {"root flag", 4, 'n'},
                      {"id assignment", 5, 'T'}, {"id assignment", 5, 0},
                      {"lifespan", 6, 'S'},      {"lifespan", 6, 't'}};
    for (const auto &c : flag_cases) {
      SCOPED_TRACE(c.what);
      // A fresh copy keeps the damage to a single octet, so a refusal can be blamed on that flag.
      ZOT::ObjectKey bad(*good);
      bad[c.at] = c.value;
      Parsed p;
      parse(bad, p);
      EXPECT_EQ(-1, p.result);
    }
    // Cut short inside the creation time.
    for (CORBA::ULong length = 0; length < 15; ++length) {
      // Prefix, flags and time take 4 + 3 + 8 = 15 octets, so lengths 0 to 14 all end before the
      // id could begin.
      ZOT::ObjectKey cut(*good);
      cut.length(length);
      Parsed p;
      parse(cut, p);
      EXPECT_EQ(-1, p.result) << length;
    }
  });
}

// ---- lookups ---------------------------------------------------------------

void expect_not_exist(const POA_ORB::Located &found) {
  EXPECT_EQ(object_not_exist, found.raised);
  EXPECT_EQ(object_not_exist_minor, found.minor);
}

TEST(Object_Key_Lookup, RecreatedTransientPOARefusesOldKeys) {
  for (const char *lookup : {"linear", "dynamic", "active"}) {
    SCOPED_TRACE(lookup);
    in_poa_child([&] {
      POA_ORB orb(std::string("-ORBTransientidPolicyDemuxStrategy ") + lookup);
      ASSERT_TRUE(orb.ready());
      ZOT_Root_POA *poa =
          POA_ORB::child(orb.root(), "A", PS::TRANSIENT, PS::USER_ID);
      std::unique_ptr<ZOT::ObjectKey> old_key(
          poa->create_object_key(key_octets({'o', 'l', 'd'})));
      // Shows that the key works while its POA lives, so the later refusal must come from the
      // destruction.
      EXPECT_EQ(poa, orb.locate(*old_key).poa);
      poa->destroy(false, false);
      poa->_remove_ref();

      // The same name, possibly the same map slot or counter value.
      poa = POA_ORB::child(orb.root(), "A", PS::TRANSIENT, PS::USER_ID);
      // If the name octets do repeat, the creation time is all that tells the old key from one of
      // the new POA.
      expect_not_exist(orb.locate(*old_key));
      std::unique_ptr<ZOT::ObjectKey> new_key(
          poa->create_object_key(key_octets({'n', 'e', 'w'})));
      EXPECT_EQ(poa, orb.locate(*new_key).poa);
      poa->_remove_ref();
    });
  }
}

TEST(Object_Key_Lookup, StalePersistentHintStillReachesItsPOA) {
  in_poa_child([] {
    POA_ORB orb("-ORBActiveHintInPOANames 1");
    ASSERT_TRUE(orb.ready());
    ZOT_Root_POA *poa =
        POA_ORB::child(orb.root(), "P", PS::PERSISTENT, PS::USER_ID);
    std::unique_ptr<ZOT::ObjectKey> old_key(
        poa->create_object_key(key_octets({'k'})));
    poa->destroy(false, false);
    poa->_remove_ref();
    // Another POA takes the freed hint slot, then "P" comes back under a
    // new hint.
    ZOT_Root_POA *other =
        POA_ORB::child(orb.root(), "Q", PS::PERSISTENT, PS::USER_ID);
    poa = POA_ORB::child(orb.root(), "P", PS::PERSISTENT, PS::USER_ID);
    // The name starts at 11, after 4 prefix octets, 3 flags and 4 of length, and is 8 of hint plus
    // 10 of "RootPOA\0P\0". Were the two equal, the old hint would still be good and the test
    // would prove nothing.
    EXPECT_NE(bytes_of(poa->system_name()),
              std::vector<CORBA::Octet>(old_key->get_buffer() + 11,
                                        old_key->get_buffer() + 11 + 8 + 10));
    // The lookup has to fall back on the folded path, and must not settle for "Q" if that POA now
    // holds the old slot.
    const POA_ORB::Located found = orb.locate(*old_key);
    EXPECT_EQ("", found.raised);
    EXPECT_EQ(poa, found.poa);
    poa->_remove_ref();
    other->_remove_ref();
  });
}

// Re-creates the persistent children it is asked for.
class Recreating_Activator : public virtual PS::AdapterActivator,
                             public virtual CORBA::LocalObject {
public:
  // Returning true tells the adapter that the child now exists. The new POA gets no activator of
  // its own, so a level below it would not be created; its reference can go at once because the
  // parent keeps the POA.
  CORBA::Boolean unknown_adapter(PS::POA_ptr parent,
                                 const char *name) override {
    ++calls;
    ZOT_Root_POA *made = POA_ORB::child(*dynamic_cast<ZOT_Root_POA *>(parent),
                                        name, PS::PERSISTENT, PS::USER_ID);
    made->_remove_ref();
    return true;
  }
  int calls = 0;
};

TEST(Object_Key_Lookup, ActivatorRecreatesPersistentPOAsOnTheWay) {
  for (const char *hint : {"1", "0"}) {
    SCOPED_TRACE(hint);
    in_poa_child([&] {
      POA_ORB orb(std::string("-ORBActiveHintInPOANames ") + hint);
      ASSERT_TRUE(orb.ready());
      ZOT_Root_POA *outer =
          POA_ORB::child(orb.root(), "outer", PS::PERSISTENT, PS::USER_ID);
      ZOT_Root_POA *inner =
          POA_ORB::child(*outer, "inner", PS::PERSISTENT, PS::USER_ID);
      std::unique_ptr<ZOT::ObjectKey> key(
          inner->create_object_key(key_octets({1})));
      const std::vector<CORBA::Octet> inner_folded =
          bytes_of(inner->folded_name());
      inner->_remove_ref();
      // Destroying a POA destroys its descendants too, so "inner" goes with it. That is why its
      // folded name was saved above.
      outer->destroy(false, false);
      outer->_remove_ref();

      // Without an activator the tree is gone.
      expect_not_exist(orb.locate(*key));

      PS::AdapterActivator_var activator = new Recreating_Activator;
      // Refers to the object that the activator variable keeps alive, to read its call count
      // later.
      Recreating_Activator &counted =
          dynamic_cast<Recreating_Activator &>(*activator.in());
      orb.root().the_activator(activator.in());
      outer = POA_ORB::child(orb.root(), "outer", PS::PERSISTENT, PS::USER_ID);
      // The search for "inner" asks its direct parent, so the root's activator alone would not
      // help. As "outer" is already back, exactly one call is expected.
      outer->the_activator(activator.in());
      // Activators are asked only while the manager lets requests through.
      PS::POAManager_var manager = orb.root().the_POAManager();
      manager->activate();

      const POA_ORB::Located found = orb.locate(*key);
      ASSERT_EQ("", found.raised);
      ASSERT_NE(nullptr, found.poa);
      EXPECT_EQ(1, counted.calls);
      EXPECT_EQ(inner_folded, bytes_of(found.poa->folded_name()));
      outer->_remove_ref();
    });
  }
}

// A persistent key whose folded name does not start at the Root POA.
TEST(Object_Key_Lookup, FirstComponentOtherThanRootPOAIsObjAdapter) {
  for (const bool hint : {true, false}) {
    SCOPED_TRACE(hint);
    in_poa_child([&] {
      POA_ORB orb(std::string("-ORBActiveHintInPOANames ") +
                  (hint ? "1" : "0"));
      ASSERT_TRUE(orb.ready());
      std::vector<CORBA::Octet> key = {0x14, 0x01, 0x0F, 0x00, 'N', 'U', 'P'};
      std::vector<CORBA::Octet> name;
      if (hint) // a hint that names no POA
        name.insert(name.end(), {0, 0, 0, 0x7F, 0, 0, 0, 0x7F});
      // The explicit length keeps the embedded zero octets; built from the bare literal, the
      // string would stop after "OtherPOA". The name is thus 11 octets, or 19 with the hint.
      const std::string folded("OtherPOA\0A\0", 11);
      name.insert(name.end(), folded.begin(), folded.end());
      key.insert(key.end(), {0, 0, 0, CORBA::Octet(name.size())});
      key.insert(key.end(), name.begin(), name.end());
      key.push_back('x');
      const CORBA::OctetSeq seq = key_octets(key);
      const POA_ORB::Located found = orb.locate(ZOT::ObjectKey(seq));
      // A path from a foreign root is a different fault from a missing child, so OBJECT_NOT_EXIST
      // would be the wrong answer here.
      EXPECT_EQ(obj_adapter_text, found.raised);
      EXPECT_EQ(0U, found.minor);
    });
  }
}

} // namespace
