// The broker's CDR streams: the fragmentation offer in front of every
// basic value, offsets into the written data, the mapping of marshalling
// failures to system exceptions, input streams made from output streams,
// the value-type tables and the send attributes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/Message_Block.h"
#include "qel/Service_Gestalt.h"
#include "support/Broker_CDR.h"
#include "support/Shouting_Translator.h"
#include "support/Counting_Allocator.h"
#include "zot/cdr/InputCDR.h"
#include "zot/types/ORB_Constants.h"
#include "zot/orb/ORB_Core.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/sequences/Basic_Sequences.h"
#include "zot/sequences/Sequence_CDR_T.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

namespace {

using qel_test::Bytes;
using qel_test::Recording_Fragmentation_Strategy;
using qel_test::written;

TEST(Broker_OutputCDR, EveryBasicValueIsOfferedWithItsAlignmentAndSize) {
  struct Case {
    const char *name;
    std::function<bool(ZOT_OutputCDR &)> insert;
    size_t alignment, size;
  };
  const CORBA::LongDouble ld{};
  const Case cases[] = {
      {"boolean", [](ZOT_OutputCDR &o) { return o << CORBA::Boolean(true); }, 1,
       1},
      {"char", [](ZOT_OutputCDR &o) { return o << CORBA::Char('c'); }, 1, 1},
      {"octet", [](ZOT_OutputCDR &o) { return o << CORBA::Octet(7); }, 1, 1},
      {"wchar", [](ZOT_OutputCDR &o) { return o << CORBA::WChar(L'w'); }, 1, 1},
      {"short", [](ZOT_OutputCDR &o) { return o << CORBA::Short(-2); }, 2, 2},
      {"ushort", [](ZOT_OutputCDR &o) { return o << CORBA::UShort(2); }, 2, 2},
      {"long", [](ZOT_OutputCDR &o) { return o << CORBA::Long(-4); }, 4, 4},
      {"ulong", [](ZOT_OutputCDR &o) { return o << CORBA::ULong(4); }, 4, 4},
      {"float", [](ZOT_OutputCDR &o) { return o << CORBA::Float(1.5f); }, 4, 4},
      {"longlong", [](ZOT_OutputCDR &o) { return o << CORBA::LongLong(-8); }, 8,
       8},
      {"ulonglong", [](ZOT_OutputCDR &o) { return o << CORBA::ULongLong(8); },
       8, 8},
      {"double", [](ZOT_OutputCDR &o) { return o << CORBA::Double(2.5); }, 8,
       8},
      {"long double", [&](ZOT_OutputCDR &o) { return o << ld; }, 8, 16},
      // In front of a string's length word: (1, 1).
      {"string", [](ZOT_OutputCDR &o) { return o << "text"; }, 1, 1},
      {"wstring", [](ZOT_OutputCDR &o) { return o << L"wide"; }, 4, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Recording_Fragmentation_Strategy agree(0);
    std::unique_ptr<ZOT_OutputCDR> out(qel_test::fragmenting_stream(agree));
    EXPECT_TRUE(c.insert(*out));
    ASSERT_EQ(1u, agree.offers.size());
    EXPECT_EQ(c.alignment, agree.offers[0].first);
    EXPECT_EQ(c.size, agree.offers[0].second);
    EXPECT_NE(0u, out->total_length());

    // A refusal writes nothing and fails the insertion.
    Recording_Fragmentation_Strategy refuse(-1);
    std::unique_ptr<ZOT_OutputCDR> refused(
        qel_test::fragmenting_stream(refuse));
    EXPECT_FALSE(c.insert(*refused));
    EXPECT_EQ(0u, refused->total_length());
  }
}

// A string that may cross the maximum the strategy names goes in parts:
// its characters up to the maximum unasked, the rest offered there (where
// a fragment may end); the octets are those of the string written whole.
// A strategy that names no maximum is offered it whole, (1, 1) in front.
TEST(Broker_OutputCDR, AStringCrossingTheMaximumIsOfferedWhereItMayBeCut) {
  struct Positions : ZOT_GIOP_Fragmentation_Strategy {
    explicit Positions(size_t maximum) : maximum_(maximum) {}
    int fragment(ZOT_OutputCDR &cdr, size_t, size_t length) override {
      offers.emplace_back(cdr.total_length(), length);
      return 0;
    }
    size_t unchecked_length() const override { return maximum_; }
    std::vector<std::pair<size_t, size_t>> offers;
    size_t maximum_;
  };
  const std::string text(2000, 's');
  for (size_t lead : {0, 1, 3}) {
    SCOPED_TRACE(lead);
    ZOT_OutputCDR whole;
    for (size_t i = 0; i < lead; ++i)
      ASSERT_TRUE(whole.write_octet(9));
    ASSERT_TRUE(whole.write_string(text.c_str()));
    for (size_t maximum : {size_t{1000}, size_t{0}}) {
      SCOPED_TRACE(maximum);
      Positions strategy(maximum);
      std::unique_ptr<ZOT_OutputCDR> out(
          qel_test::fragmenting_stream(strategy));
      for (size_t i = 0; i < lead; ++i)
        ASSERT_TRUE(out->write_octet(9));
      ASSERT_TRUE(*out << text.c_str());
      EXPECT_EQ(qel_test::written(whole), qel_test::written(*out));
      ASSERT_EQ(1u, strategy.offers.size());
      if (maximum == 0) {
        EXPECT_EQ(lead, strategy.offers[0].first);
        EXPECT_EQ(1u, strategy.offers[0].second);
      } else {
        EXPECT_EQ(maximum, strategy.offers[0].first);
        EXPECT_EQ(whole.total_length() - maximum, strategy.offers[0].second);
      }
    }
  }
}

// A strategy that lets every message up to 1000 octets through untouched
// is asked only about a value that, with the most padding it can take,
// could end past them: over a chain of dozens of blocks (octet blocks
// chained in by reference), and again after a reset.
TEST(Broker_OutputCDR, TheStrategyIsAskedOnlyNearTheLengthItLetsThrough) {
  class Watched : public Recording_Fragmentation_Strategy {
  public:
    size_t unchecked_length() const override { return 1000; }
  } strategy;
  QEL_Message_Block chunk(32);
  chunk.wr_ptr(32);
  ZOT_OutputCDR out(nullptr, 16, QEL_CDR::BYTE_ORDER_NATIVE, nullptr, nullptr,
                    nullptr, 16, &strategy);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    size_t asked = 0;
    for (CORBA::ULong i = 0; i < 200; ++i) {
      if (i % 5 == 0) {
        ASSERT_TRUE(out.write_octet_array_mb(&chunk));
      }
      const size_t before = out.total_length();
      const size_t offers = strategy.offers.size();
      ASSERT_TRUE(out << i);
      const bool was_asked = strategy.offers.size() != offers;
      ASSERT_EQ(before + 4 + 4 > 1000, was_asked) << before;
      asked += was_asked ? 1 : 0;
    }
    size_t blocks = 0;
    for (const QEL_Message_Block *mb = out.begin(); mb != nullptr;
         mb = mb->cont())
      ++blocks;
    EXPECT_GT(blocks, 40u);
    EXPECT_GT(asked, 50u);
    EXPECT_LT(asked, 150u);
    out.reset();
  }
}

// Whether a block of `cdr`'s chain holds the octets at `at` (not a copy).
bool chains(const ZOT_OutputCDR &cdr, const char *at) {
  for (const QEL_Message_Block *mb = cdr.begin(); mb != nullptr;
       mb = mb->cont())
    if (mb->rd_ptr() == at)
      return true;
  return false;
}

// A string the stream is given writes what the insertion writes. A long
// one goes out from its own memory, freed with the stream's data, when the
// stream sends given strings so; a short one, one a translator converts,
// one that may not fit in the current fragment and any in a stream that
// keeps every octet in its own blocks are copied (and freed at once); a
// null one is the empty string.
// A strategy that lets `through` octets by unasked.
class Fragments : public Recording_Fragmentation_Strategy {
public:
  explicit Fragments(size_t through) : through_(through) {}
  size_t unchecked_length() const override { return through_; }

private:
  size_t through_;
};

TEST(Broker_OutputCDR, AGivenLongStringGoesOutFromItsOwnMemory) {
  Fragments short_fragments(1000), long_fragments(SIZE_MAX);
  qel_test::Shouting_Translator shouting;
  const struct {
    const char *name;
    size_t length; // SIZE_MAX: a null string
    ZOT_GIOP_Fragmentation_Strategy *strategy;
    bool translated;
    bool sends_given;
    bool in_place;
  } cases[] = {
      {"long", 10000, nullptr, false, true, true},
      {"long, every octet in the stream's blocks", 10000, nullptr, false, false,
       false},
      {"long within the fragments", 10000, &long_fragments, false, true, true},
      {"long past the fragment", 10000, &short_fragments, false, true, false},
      {"long translated", 10000, nullptr, true, true, false},
      {"short", 100, nullptr, false, true, false},
      {"null", SIZE_MAX, nullptr, false, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (size_t i = 0; c.length != SIZE_MAX && i < c.length; ++i)
      text += static_cast<char>('a' + i % 26);
    CORBA::Char *const given =
        c.length == SIZE_MAX ? nullptr : CORBA::string_dup(text.c_str());
    const auto stream = [&] {
      std::unique_ptr<ZOT_OutputCDR> out(
          c.strategy != nullptr ? qel_test::fragmenting_stream(*c.strategy)
                                : new ZOT_OutputCDR);
      out->char_translator(c.translated ? &shouting : nullptr);
      out->send_given_buffers(c.sends_given);
      EXPECT_TRUE(out->write_octet(7)); // the length word is aligned
      return out;
    };
    std::unique_ptr<ZOT_OutputCDR> out = stream();
    ASSERT_TRUE(out->write_string_given(given));
    EXPECT_EQ(c.in_place, chains(*out, given));
    std::unique_ptr<ZOT_OutputCDR> inserted = stream();
    ASSERT_TRUE(*inserted << (given != nullptr ? text.c_str() : nullptr));
    EXPECT_EQ(written(*inserted), written(*out));
  }
}

// Whether a block of `cdr`'s chain lies over the n octets at `at`.
bool refers_to(const ZOT_OutputCDR &cdr, const CORBA::Octet *at, size_t n) {
  const char *const from = reinterpret_cast<const char *>(at);
  for (const QEL_Message_Block *mb = cdr.begin(); mb != nullptr;
       mb = mb->cont())
    if (mb->rd_ptr() >= from && mb->rd_ptr() < from + n)
      return true;
  return false;
}

// A returned octet sequence handed to the stream writes what its
// insertion writes. Long octets it owns go out from its memory (in parts
// when they cross the fragment), the sequence left empty; short ones, any
// in a stream that keeps every octet in its own blocks, and octets the
// sequence only borrows are copied.
TEST(Broker_OutputCDR, AGivenLongOctetSequenceGoesOutFromItsOwnMemory) {
  Fragments short_fragments(1000);
  const struct {
    const char *name;
    CORBA::ULong length;
    ZOT_GIOP_Fragmentation_Strategy *strategy;
    bool owned;
    bool sends_given;
    bool in_place;
  } cases[] = {
      {"long", 10000, nullptr, true, true, true},
      {"long, every octet in the stream's blocks", 10000, nullptr, true, false,
       false},
      {"long past the fragment", 10000, &short_fragments, true, true, true},
      {"long, borrowed", 10000, nullptr, false, true, false},
      {"short", 100, nullptr, true, true, false},
      {"empty", 0, nullptr, true, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CORBA::Octet> lent(c.length);
    for (CORBA::ULong i = 0; i < c.length; ++i)
      lent[i] = static_cast<CORBA::Octet>(i * 7);
    CORBA::Octet *const octets =
        c.owned ? CORBA::OctetSeq::allocbuf(c.length) : lent.data();
    std::copy(lent.begin(), lent.end(), octets);
    CORBA::OctetSeq given(c.length, c.length, octets, c.owned);
    const CORBA::OctetSeq copy(given);
    const auto stream = [&] {
      std::unique_ptr<ZOT_OutputCDR> out(
          c.strategy != nullptr ? qel_test::fragmenting_stream(*c.strategy)
                                : new ZOT_OutputCDR);
      out->send_given_buffers(c.sends_given);
      EXPECT_TRUE(out->write_octet(7)); // the length word is aligned
      return out;
    };
    std::unique_ptr<ZOT_OutputCDR> out = stream();
    ASSERT_TRUE(ZOT::marshal_sequence_given(*out, given));
    EXPECT_EQ(c.in_place, refers_to(*out, octets, c.length));
    EXPECT_EQ(c.owned ? 0u : c.length, given.length());
    std::unique_ptr<ZOT_OutputCDR> inserted = stream();
    ASSERT_TRUE(*inserted << copy);
    EXPECT_EQ(written(*inserted), written(*out));
  }
}

TEST(Broker_OutputCDR, WithoutAStrategyFragmentStreamNeverTouchesTheStream) {
  ZOT_OutputCDR out;
  EXPECT_TRUE(out << CORBA::ULong(1));
  const Bytes before = written(out);
  EXPECT_TRUE(out.fragment_stream(8, 1u << 20));
  EXPECT_TRUE(out.fragment_stream(1, 0));
  EXPECT_EQ(before, written(out));
  EXPECT_FALSE(out.more_fragments());
  EXPECT_EQ(nullptr, out.fragmentation_strategy());
}

TEST(Broker_OutputCDR, SendAttributesStartEmptyAndAreSetTogether) {
  ZOT_OutputCDR out;
  EXPECT_EQ(0u, out.request_id());
  EXPECT_EQ(nullptr, out.stub());
  EXPECT_EQ(ZOT_Message_Semantics(), out.message_semantics());
  EXPECT_EQ(ZOT_Message_Semantics::SEND_TWOWAY, out.message_semantics().type_);
  EXPECT_EQ(nullptr, out.timeout());
  EXPECT_FALSE(out.more_fragments());

  QEL_Time_Value timeout(3);
  ZOT_Stub *const stub = reinterpret_cast<ZOT_Stub *>(&timeout);
  out.set_send_attributes(
      42, stub, ZOT_Message_Semantics(ZOT_Message_Semantics::SEND_REPLY),
      &timeout);
  out.set_more_fragments(true);
  // A new message in the stream keeps them until they are set again.
  out.reset();
  EXPECT_EQ(42u, out.request_id());
  EXPECT_EQ(stub, out.stub());
  EXPECT_EQ(ZOT_Message_Semantics::SEND_REPLY, out.message_semantics().type_);
  EXPECT_EQ(&timeout, out.timeout());
  EXPECT_TRUE(out.more_fragments());
}

TEST(Broker_OutputCDR, OffsetCountsTheOctetsWrittenAfterAPosition) {
  // 20 octets in one block.
  ZOT_OutputCDR one;
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(one << CORBA::ULong(i));
  const char *const first = one.begin()->rd_ptr();
  EXPECT_EQ(20, one.offset(first));
  EXPECT_EQ(12, one.offset(first + 8));
  EXPECT_EQ(0, one.offset(one.current()->wr_ptr()));

  // Across blocks: a small first block, then growth.
  char small[16];
  ZOT_OutputCDR chain(small, sizeof small);
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(chain << CORBA::ULongLong(i));
  ASSERT_NE(chain.begin(), chain.current());
  EXPECT_EQ(80, chain.offset(chain.begin()->rd_ptr()));
  EXPECT_EQ(0, chain.offset(chain.current()->wr_ptr()));

  // Outside the written data.
  char elsewhere = 0;
  EXPECT_THROW(chain.offset(&elsewhere), CORBA::INTERNAL);
  try {
    one.offset(first + 21);
    FAIL() << "past the written data";
  } catch (const CORBA::INTERNAL &e) {
    EXPECT_EQ(0u, e.minor());
    EXPECT_EQ(CORBA::COMPLETED_NO, e.completed());
  }
}

// Which exception a function raises for an error code.
struct Raised {
  std::string id;
  CORBA::ULong minor;
  CORBA::CompletionStatus completed;
  bool operator==(const Raised &o) const {
    return id == o.id && minor == o.minor && completed == o.completed;
  }
};

std::ostream &operator<<(std::ostream &os, const Raised &r) {
  return os << r.id << " " << std::hex << r.minor << " " << r.completed;
}

Raised raised(void (*f)(int), int code) {
  try {
    f(code);
  } catch (const CORBA::SystemException &e) {
    return {e._rep_id(), e.minor(), e.completed()};
  }
  return {"nothing", 0, CORBA::COMPLETED_NO};
}

TEST(Broker_CDR, FailuresMapToTheExceptionOfTheSideAndDirection) {
  const std::string M = "IDL:omg.org/CORBA/MARSHAL:1.0";
  const std::string D = "IDL:omg.org/CORBA/DATA_CONVERSION:1.0";
  const std::string I = "IDL:omg.org/CORBA/INV_OBJREF:1.0";
  const std::string B = "IDL:omg.org/CORBA/BAD_PARAM:1.0";
  const CORBA::CompletionStatus YES = CORBA::COMPLETED_YES;
  const CORBA::CompletionStatus NO = CORBA::COMPLETED_NO;
  struct Row {
    const char *name;
    void (*f)(int);
    Raised einval, erange, eacces, zero;
  };
  const Row rows[] = {
      {"output stub",
       &ZOT_OutputCDR::throw_stub_exception,
       {M, 0x4F4D0005, NO},
       {D, 0x4F4D0001, NO},
       {I, 0x4F4D0002, NO},
       {M, 0, NO}},
      {"output skel",
       &ZOT_OutputCDR::throw_skel_exception,
       {M, 0x4F4D0005, YES},
       {D, 0x4F4D0001, YES},
       {B, 0x4F4D0017, YES},
       {M, 0, YES}},
      {"input stub",
       &ZOT_InputCDR::throw_stub_exception,
       {M, 0x4F4D0006, YES},
       {D, 0x4F4D0001, YES},
       {I, 0x4F4D0002, YES},
       {M, 0, YES}},
      {"input skel",
       &ZOT_InputCDR::throw_skel_exception,
       {M, 0x4F4D0005, NO},
       {D, 0x4F4D0001, NO},
       {B, 0x4F4D0017, NO},
       {M, 0, NO}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.einval, raised(r.f, EINVAL));
    EXPECT_EQ(r.erange, raised(r.f, ERANGE));
    EXPECT_EQ(r.eacces, raised(r.f, EACCES));
    EXPECT_EQ(r.zero, raised(r.f, 0));
    // Any other code maps as 0 does.
    EXPECT_EQ(r.zero, raised(r.f, ENOMEM));
  }
}

TEST(Broker_InputCDR, MadeFromAnOutputStreamIsASnapshot) {
  ZOT_OutputCDR out(0, QEL_CDR::BYTE_ORDER_BIG_ENDIAN, nullptr, nullptr,
                    nullptr, QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, 1, 1);
  EXPECT_TRUE(out << CORBA::ULong(0x01020304));
  EXPECT_TRUE(out << "hi");
  ZOT_InputCDR in(out);
  // Written after: not seen.
  EXPECT_TRUE(out << CORBA::ULong(99));
  EXPECT_EQ(QEL_CDR::BYTE_ORDER_BIG_ENDIAN, in.byte_order());
  CORBA::Octet major = 0, minor = 0;
  in.get_version(major, minor);
  EXPECT_EQ(1, major);
  EXPECT_EQ(1, minor);
  EXPECT_EQ(nullptr, in.orb_core());
  CORBA::ULong u = 0;
  CORBA::Char *s = nullptr;
  ASSERT_TRUE(in >> u);
  ASSERT_TRUE(in >> s);
  std::unique_ptr<CORBA::Char[]> owner(s);
  EXPECT_EQ(0x01020304u, u);
  EXPECT_STREQ("hi", s);
  EXPECT_EQ(0u, in.length());
}

TEST(Broker_InputCDR, AllocatorsGivenAreUsedAndTheCoreIsKept) {
  ZOT_ORB_Core core("cdr", new QEL_Service_Gestalt);
  qel_test::Counting_Allocator buffers, blocks;
  ZOT_OutputCDR out;
  EXPECT_TRUE(out << CORBA::Double(1.0));
  {
    // Only a data-block allocator: the others are the core's.
    ZOT_InputCDR in(out, nullptr, &blocks, nullptr, &core);
    EXPECT_EQ(&core, in.orb_core());
    EXPECT_EQ(1u, blocks.allocations());
    EXPECT_EQ(0u, buffers.allocations());
    CORBA::Double d = 0;
    ASSERT_TRUE(in >> d);
    EXPECT_EQ(1.0, d);
  }
  {
    ZOT_InputCDR in(out, &buffers, &blocks, nullptr, &core);
    EXPECT_EQ(1u, buffers.allocations());
  }
  EXPECT_EQ(0u, buffers.outstanding());
  EXPECT_EQ(0u, blocks.outstanding());
}

TEST(Broker_InputCDR, CopiesAndWindowsKeepOrGiveTheCore) {
  ZOT_ORB_Core core("cdr", new QEL_Service_Gestalt);
  const Bytes octets = {0, 0, 0, 8, 1, 0xEE, 0xEE, 0xEE, 9, 0, 0, 0};
  qel_test::Broker_Input holder(octets, QEL_CDR::BYTE_ORDER_BIG_ENDIAN, &core);
  ZOT_InputCDR copy(holder.cdr());
  EXPECT_EQ(&core, copy.orb_core());
  ZOT_InputCDR other(holder.cdr(), nullptr);
  EXPECT_EQ(nullptr, other.orb_core());
  ASSERT_TRUE(holder.cdr().skip_ulong());
  // An encapsulation of the last 8 octets: little-endian 9.
  ZOT_InputCDR encap(holder.cdr(), 8, &core);
  CORBA::ULong u = 0;
  ASSERT_TRUE(encap >> u);
  EXPECT_EQ(9u, u);
  EXPECT_EQ(&core, encap.orb_core());
}

TEST(Broker_CDR, IndirectionTablesAreSharedByCountingAndEmptiedInPlace) {
  ZOT_VT_String_Map *const ids = new ZOT_VT_String_Map;
  ZOT_VT_Value_Map *const values = new ZOT_VT_Value_Map;
  {
    ZOT_OutputCDR out;
    out.set_repo_id_map(ids);
    out.set_value_map(values);
    {
      const Bytes octets = {1};
      qel_test::Broker_Input holder(octets);
      holder.cdr().set_repo_id_map(ids);
      holder.cdr().set_codebase_url_map(ids);
      holder.cdr().set_value_map(values);
      EXPECT_EQ(3u, ids->refcount());
      EXPECT_EQ(0, ids->bind("IDL:T:1.0", 4));
      EXPECT_EQ(1, ids->bind("IDL:T:1.0", 8));
      EXPECT_EQ(0, values->bind(&out, 16));
      holder.cdr().reset_vt_indirect_maps();
      EXPECT_EQ(0u, ids->current_size());
      EXPECT_EQ(0u, values->current_size());
      EXPECT_EQ(ids, holder.cdr().get_repo_id_map());
    }
    // The input stream is gone; the output stream still holds both.
    EXPECT_EQ(1u, ids->refcount());
    EXPECT_EQ(1u, values->refcount());
    ids->bind("IDL:U:1.0", 0);
    out.reset_vt_indirect_maps();
    EXPECT_EQ(0u, ids->current_size());
    CORBA::Long offset = 0;
    EXPECT_EQ(-1, ids->find("IDL:U:1.0", offset));
  }
  // Freed with the last holder: the sanitizer would report a leak.
}

TEST(Broker_InputCDR, ClearedBlockFlagsLetTheStreamReleaseTheData) {
  QEL_Message_Block owner(64);
  QEL_Data_Block *const db = owner.data_block()->duplicate();
  ASSERT_EQ(2, db->reference_count());
  {
    ZOT_InputCDR in(db, QEL_Message_Block::DONT_DELETE);
    EXPECT_NE(0u, in.start()->flags() & QEL_Message_Block::DONT_DELETE);
    in.clr_mb_flags(QEL_Message_Block::DONT_DELETE);
    EXPECT_EQ(0u, in.start()->flags() & QEL_Message_Block::DONT_DELETE);
  }
  // The stream released the reference it was handed.
  EXPECT_EQ(1, owner.data_block()->reference_count());
}

} // namespace
