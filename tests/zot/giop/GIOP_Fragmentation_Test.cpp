// Fragmentation strategies: which one a maximum message size gives, when
// the on-demand strategy cuts a message, what it sends (a fragment of the
// message so far, padded to 8, with the more-fragments bit) and what it
// starts (a Fragment header with the request id), that GIOP 1.0 and 1.1
// messages go out whole whatever their size, and that a
// receiver joining the fragment bodies reads every value back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qel/Service_Gestalt.h"
#include "support/Broker_CDR.h"
#include "support/GIOP_Reference_Reader.h"
#include "support/Log_Capture.h"
#include "support/Recording_Transport.h"
#include "zot/requests/Argument.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/standard/ObjectKey.h"
#include "zot/requests/Operation_Details.h"
#include "zot/requests/Target_Specification.h"
#include "zot/giop/Null_Fragmentation_Strategy.h"
#include "zot/giop/On_Demand_Fragmentation_Strategy.h"
#include "zot/orb/ORB_Core.h"
#include "zot/sequences/Basic_Sequences.h"

namespace {

using qel_test::Bytes;
using qel_test::Recording_Transport;
using qel_test::written;

class Fragmentation : public ::testing::Test {
protected:
  Fragmentation() : core_("fragments", new QEL_Service_Gestalt), tp_(&core_) {}

  // A stream that consults `s`, holding a 12-octet GIOP header of the
  // given version and then filler octets up to `total`.
  std::unique_ptr<ZOT_OutputCDR> stream(ZOT_GIOP_Fragmentation_Strategy &s,
                                        size_t total, CORBA::Octet minor = 2) {
    std::unique_ptr<ZOT_OutputCDR> out(new ZOT_OutputCDR(
        nullptr, 2048, QEL_CDR::BYTE_ORDER_NATIVE, nullptr, nullptr, nullptr,
        QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, &s, 1, minor));
    EXPECT_TRUE(tp_.messaging_object()->write_protocol_header(
        GIOP::Request, ZOT_GIOP_Message_Version(1, minor), *out));
    const std::vector<CORBA::Octet> filler(total - 12, 0x5A);
    EXPECT_TRUE(out->write_octet_array(
        filler.data(), static_cast<CORBA::ULong>(filler.size())));
    out->set_send_attributes(77, nullptr, ZOT_Message_Semantics(), nullptr);
    EXPECT_EQ(total, out->total_length());
    return out;
  }

  ZOT_ORB_Core core_;
  Recording_Transport tp_;
};

TEST_F(Fragmentation, TheMaximumSizeChoosesTheStrategy) {
  std::unique_ptr<ZOT_GIOP_Fragmentation_Strategy> none(
      ZOT_GIOP_Fragmentation_Strategy::make(nullptr, 1024));
  EXPECT_EQ(nullptr, none);
  for (CORBA::ULong max : {0u, 23u}) {
    std::unique_ptr<ZOT_GIOP_Fragmentation_Strategy> s(
        ZOT_GIOP_Fragmentation_Strategy::make(&tp_, max));
    EXPECT_NE(nullptr, dynamic_cast<ZOT_Null_Fragmentation_Strategy *>(s.get()))
        << max;
  }
  std::unique_ptr<ZOT_GIOP_Fragmentation_Strategy> s(
      ZOT_GIOP_Fragmentation_Strategy::make(&tp_, 24));
  EXPECT_NE(nullptr,
            dynamic_cast<ZOT_On_Demand_Fragmentation_Strategy *>(s.get()));

  // The null strategy lets a message of any size through whole.
  ZOT_Null_Fragmentation_Strategy null;
  std::unique_ptr<ZOT_OutputCDR> out = stream(null, 5000);
  EXPECT_TRUE(*out << CORBA::ULong(1));
  EXPECT_TRUE(tp_.sent.empty());
}

TEST_F(Fragmentation, NoCutWhileTheValueFits) {
  ZOT_On_Demand_Fragmentation_Strategy s(&tp_, 1024);
  std::unique_ptr<ZOT_OutputCDR> out = stream(s, 1000);
  EXPECT_EQ(0, s.fragment(*out, 4, 4)); // 1008 projected
  EXPECT_EQ(1000u, out->total_length());
  EXPECT_TRUE(tp_.sent.empty());
}

TEST_F(Fragmentation, ACutSendsTheMessageSoFarAndStartsAFragment) {
  qel_test::Debug_Level level(1);
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  QEL_Time_Value timeout(5);
  ZOT_On_Demand_Fragmentation_Strategy s(&tp_, 1024);
  std::unique_ptr<ZOT_OutputCDR> out = stream(s, 1000);
  out->set_send_attributes(
      77, nullptr, ZOT_Message_Semantics(ZOT_Message_Semantics::SEND_REPLY),
      &timeout);
  EXPECT_EQ(0, s.fragment(*out, 1, 30)); // 1032 projected
  ASSERT_EQ(1u, tp_.sent.size());
  const Bytes &first = tp_.sent[0];
  ASSERT_EQ(1000u, first.size()); // already on 8: no padding
  EXPECT_EQ(0x03, first[6]);      // little-endian, more fragments
  EXPECT_EQ(0, first[7]);         // the Request itself
  EXPECT_EQ(ZOT_Message_Semantics::SEND_REPLY, tp_.kinds[0].type_);
  EXPECT_EQ(&timeout, tp_.timeouts[0]);
  EXPECT_NE(std::string::npos,
            capture.last().find("sending fragment of size 1000"));
  // The stream now holds a Fragment header and the request id.
  const Bytes next = written(*out);
  ASSERT_EQ(16u, next.size());
  EXPECT_EQ(7, next[7]);
  EXPECT_EQ(77u, next[12] | next[13] << 8 | next[14] << 16 |
                     static_cast<uint32_t>(next[15]) << 24);
  EXPECT_TRUE(out->more_fragments());
}

TEST_F(Fragmentation, PaddingAtACutIsWhatTheReaderSkipsAnyway) {
  ZOT_On_Demand_Fragmentation_Strategy s(&tp_, 1024);
  // A value aligned to 8 at 1003: the five octets up to 1008 are the
  // reader's own alignment skip, so the cut is made there.
  std::unique_ptr<ZOT_OutputCDR> out = stream(s, 1003);
  EXPECT_TRUE(*out << CORBA::LongLong(1)); // would end at 1016...
  EXPECT_TRUE(tp_.sent.empty());           // ...which fits
  out = stream(s, 1003);
  const std::vector<CORBA::Octet> more(16, 1);
  EXPECT_TRUE(out->write_octet_array(more.data(), 16)); // 1019
  EXPECT_TRUE(*out << CORBA::LongLong(1));              // 1024 + 8 > 1024
  ASSERT_EQ(1u, tp_.sent.size());
  EXPECT_EQ(1024u, tp_.sent[0].size());
  // A one-octet value at 1003 cannot be cut before: padding there would be
  // read as data. It goes in, over the maximum.
  tp_.sent.clear();
  out = stream(s, 1019);
  const std::vector<CORBA::Octet> fill(4, 1);
  EXPECT_TRUE(out->write_octet_array(fill.data(), 4)); // 1023
  EXPECT_EQ(0, s.fragment(*out, 1, 30));
  EXPECT_TRUE(tp_.sent.empty());
}

TEST_F(Fragmentation, TheMaximumIsTakenDownToAMultipleOf8) {
  ZOT_On_Demand_Fragmentation_Strategy s(&tp_, 1030);
  std::unique_ptr<ZOT_OutputCDR> out = stream(s, 1024);
  EXPECT_TRUE(*out << CORBA::Octet(1)); // 1025 rounds to 1032 > 1024
  ASSERT_EQ(1u, tp_.sent.size());
  EXPECT_EQ(1024u, tp_.sent[0].size());
}

// GIOP 1.0 has no fragments and 1.1's cannot be told apart by request id:
// a message of those versions goes out whole, past the maximum.
TEST_F(Fragmentation, Giop10And11MessagesGoOutWholePastTheMaximum) {
  ZOT_On_Demand_Fragmentation_Strategy s(&tp_, 1024);
  for (CORBA::Octet minor : {CORBA::Octet(0), CORBA::Octet(1)}) {
    SCOPED_TRACE(int(minor));
    std::unique_ptr<ZOT_OutputCDR> out = stream(s, 1020, minor);
    EXPECT_TRUE(*out << CORBA::ULongLong(1));
    EXPECT_TRUE(*out << std::string(2000, 'x').c_str());
    EXPECT_TRUE(tp_.sent.empty());
    EXPECT_EQ(1024u + 8 + 4 + 2001, out->total_length());
  }
}

TEST_F(Fragmentation, ASendFailureFailsTheInsertion) {
  ZOT_On_Demand_Fragmentation_Strategy s(&tp_, 1024);
  std::unique_ptr<ZOT_OutputCDR> out = stream(s, 1024);
  tp_.fail_sends = true;
  EXPECT_FALSE(*out << CORBA::ULong(1));
  // Without a transport there is nowhere to send: never a cut.
  ZOT_On_Demand_Fragmentation_Strategy lone(nullptr, 24);
  out = stream(lone, 1024);
  EXPECT_TRUE(*out << CORBA::ULong(1));
}

// One basic value, or a sequence of basic values, of a random kind.
struct Value {
  int kind;
  uint64_t bits;
};
constexpr int value_kinds = 11;

// The length and the elements of a sequence value, from its bits.
CORBA::ULong elements(const Value &v, CORBA::ULong most) {
  return static_cast<CORBA::ULong>(v.bits % most);
}
uint64_t element_bits(const Value &v, CORBA::ULong i) {
  return v.bits * 0x9E3779B97F4A7C15ull + i;
}
CORBA::LongDouble long_double_of(uint64_t bits) {
  CORBA::LongDouble ld{};
  std::memcpy(ld.ld, &bits, 8);
  return ld;
}

// A string of up to 40 characters.
std::string string_of(const Value &v) {
  return std::string(elements(v, 41), static_cast<char>('a' + v.bits % 26));
}

// A sequence of `n` elements made by `element(i)`.
template <class Seq, class Element> Seq sequence_of(CORBA::ULong n, Element e) {
  Seq seq(n);
  seq.length(n);
  for (CORBA::ULong i = 0; i < n; ++i)
    seq[i] = e(i);
  return seq;
}
// Whether `seq` holds what sequence_of made with `e`.
template <class Seq, class Equal>
bool same_elements(const Seq &seq, CORBA::ULong n, Equal equal) {
  if (seq.length() != n)
    return false;
  for (CORBA::ULong i = 0; i < n; ++i)
    if (!equal(seq[i], i))
      return false;
  return true;
}

bool insert(ZOT_OutputCDR &out, const Value &v) {
  switch (v.kind) {
  case 0:
    return out << static_cast<CORBA::Octet>(v.bits);
  case 1:
    return out << static_cast<CORBA::Boolean>(v.bits & 1);
  case 2:
    return out << static_cast<CORBA::Short>(v.bits);
  case 3:
    return out << static_cast<CORBA::ULong>(v.bits);
  case 4:
    return out << static_cast<CORBA::ULongLong>(v.bits);
  case 5: {
    CORBA::Double d;
    std::memcpy(&d, &v.bits, 8);
    return out << d;
  }
  case 6:
    return out << long_double_of(v.bits);
  case 7:
    return out << sequence_of<CORBA::OctetSeq>(
               elements(v, 300), [&v](CORBA::ULong i) {
                 return static_cast<CORBA::Octet>(element_bits(v, i));
               });
  case 8:
    return out << sequence_of<CORBA::ULongSeq>(
               elements(v, 80), [&v](CORBA::ULong i) {
                 return static_cast<CORBA::ULong>(element_bits(v, i));
               });
  case 9:
    return out << string_of(v).c_str();
  default:
    return out << sequence_of<CORBA::LongDoubleSeq>(
               elements(v, 12), [&v](CORBA::ULong i) {
                 return long_double_of(element_bits(v, i));
               });
  }
}

bool extract_equal(ZOT_InputCDR &in, const Value &v) {
  switch (v.kind) {
  case 0: {
    CORBA::Octet x = 0;
    return (in >> x) && x == static_cast<CORBA::Octet>(v.bits);
  }
  case 1: {
    CORBA::Boolean x = false;
    return (in >> x) && x == static_cast<CORBA::Boolean>(v.bits & 1);
  }
  case 2: {
    CORBA::Short x = 0;
    return (in >> x) && x == static_cast<CORBA::Short>(v.bits);
  }
  case 3: {
    CORBA::ULong x = 0;
    return (in >> x) && x == static_cast<CORBA::ULong>(v.bits);
  }
  case 4: {
    CORBA::ULongLong x = 0;
    return (in >> x) && x == v.bits;
  }
  case 5: {
    CORBA::ULongLong x = 0;
    return in.read_ulonglong(x) && x == v.bits;
  }
  case 6: {
    CORBA::LongDouble x{};
    return (in >> x) && std::memcmp(x.ld, long_double_of(v.bits).ld, 16) == 0;
  }
  case 7: {
    CORBA::OctetSeq x;
    return (in >> x) &&
           same_elements(
               x, elements(v, 300), [&v](CORBA::Octet o, CORBA::ULong i) {
                 return o == static_cast<CORBA::Octet>(element_bits(v, i));
               });
  }
  case 8: {
    CORBA::ULongSeq x;
    return (in >> x) &&
           same_elements(
               x, elements(v, 80), [&v](CORBA::ULong u, CORBA::ULong i) {
                 return u == static_cast<CORBA::ULong>(element_bits(v, i));
               });
  }
  case 9: {
    char *x = nullptr;
    const bool read = in.read_string(x);
    const bool same = read && string_of(v) == x;
    delete[] x;
    return same;
  }
  default: {
    CORBA::LongDoubleSeq x;
    return (in >> x) &&
           same_elements(x, elements(v, 12),
                         [&v](const CORBA::LongDouble &ld, CORBA::ULong i) {
                           return std::memcmp(
                                      ld.ld,
                                      long_double_of(element_bits(v, i)).ld,
                                      16) == 0;
                         });
  }
  }
}

// Random values, strings and sequences (octets, unsigned longs, long
// doubles: cut between elements) after a real request header, random
// maxima: every fragment but the last ends on 8 and carries the
// more-fragments bit, all fit the maximum but for what one offer lets in
// whole, and the joined bodies read back as the header and the values
// written.
TEST_F(Fragmentation, JoinedFragmentBodiesReadBackAsWritten) {
  std::mt19937 rng(2112);
  size_t cut_messages = 0;
  ZOT::Void_Return_Argument ret, arg;
  ZOT::Argument *args[] = {&ret, &arg};
  const ZOT::ObjectKey key(
      3, 3, reinterpret_cast<CORBA::Octet *>(const_cast<char *>("key")));
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const CORBA::ULong max = 24 + rng() % 400;
    const size_t limit = max & ~CORBA::ULong{7};
    ZOT_On_Demand_Fragmentation_Strategy s(&tp_, max);
    tp_.sent.clear();
    std::unique_ptr<ZOT_OutputCDR> out(new ZOT_OutputCDR(
        nullptr, 64, QEL_CDR::BYTE_ORDER_NATIVE, nullptr, nullptr, nullptr,
        QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, &s, 1, 2));
    const CORBA::ULong id = static_cast<CORBA::ULong>(rng());
    out->set_send_attributes(id, nullptr, ZOT_Message_Semantics(), nullptr);
    ZOT_Operation_Details details("an_operation", 12, args, 2, true);
    details.request_id(id);
    details.response_flags(255);
    ZOT_Target_Specification spec;
    spec.target_specifier(key);
    ASSERT_EQ(0, tp_.messaging_object()->generate_request_header(details, spec,
                                                                 *out));
    std::vector<Value> values(rng() % 200);
    for (Value &v : values) {
      v.kind = static_cast<int>(rng() % value_kinds);
      v.bits = static_cast<uint64_t>(rng()) << 32 | rng();
      ASSERT_TRUE(insert(*out, v));
    }
    out->set_more_fragments(false);
    ASSERT_EQ(1, tp_.send_message(*out, nullptr, nullptr,
                                  ZOT_Message_Semantics(), nullptr));
    if (tp_.sent.size() > 1)
      ++cut_messages;

    Bytes joined(tp_.sent[0].begin(), tp_.sent[0].begin() + 12);
    for (size_t f = 0; f < tp_.sent.size(); ++f) {
      SCOPED_TRACE("fragment " + std::to_string(f));
      const Bytes &m = tp_.sent[f];
      const bool last = f + 1 == tp_.sent.size();
      ASSERT_GE(m.size(), 16u);
      EXPECT_EQ(last ? 0x01 : 0x03, m[6]);
      EXPECT_EQ(f == 0 ? 0 : 7, m[7]);
      EXPECT_EQ(m.size() - 12, m[8] | m[9] << 8 | m[10] << 16 |
                                   static_cast<size_t>(m[11]) << 24);
      if (!last) {
        EXPECT_EQ(0u, m.size() % 8);
        // The request header goes whole (here 56 octets), values offered
        // after it over a maximum it passed until one may be cut before;
        // past it, none crosses the maximum.
        EXPECT_LE(m.size(), limit < 64 ? std::max<size_t>(limit, 32) + 24
                                       : size_t{limit});
      }
      if (f != 0) {
        EXPECT_EQ(id, m[12] | m[13] << 8 | m[14] << 16 |
                          static_cast<CORBA::ULong>(m[15]) << 24);
      }
      const size_t body = f == 0 ? 12 : 16;
      joined.insert(joined.end(), m.begin() + body, m.end());
    }
    // The whole message as a receiver puts it together.
    joined[6] = 0x01;
    const size_t size = joined.size() - 12;
    for (int i = 0; i < 4; ++i)
      joined[8 + i] = static_cast<uint8_t>(size >> (8 * i));
    const qel_test::giop::Message h = qel_test::giop::read_message(joined);
    ASSERT_EQ("", h.error);
    EXPECT_EQ(id, h.request_id);
    EXPECT_EQ("an_operation", h.operation);
    qel_test::Broker_Input in(joined);
    ASSERT_TRUE(in.cdr().skip_bytes(QEL_CDR::align_binary(h.header_end, 8)));
    for (size_t i = 0; i < values.size(); ++i)
      ASSERT_TRUE(extract_equal(in.cdr(), values[i])) << "value " << i;
    EXPECT_EQ(0u, in.cdr().length());
  }
  EXPECT_GT(cut_messages, 200u);
}

// Long arrays and strings of the arguments go out from the caller's memory
// while the stream refers to it, octets received in a block from that
// block: in every version, cut into fragments or not, the peer receives
// exactly what a copying stream sends, in 1.2 fragments within the
// maximum, and reads the values back.
TEST_F(Fragmentation, ReferredArgumentsGoOutAsCopiesWould) {
  ZOT::Void_Return_Argument ret, arg;
  ZOT::Argument *args[] = {&ret, &arg};
  const ZOT::ObjectKey key(
      3, 3, reinterpret_cast<CORBA::Octet *>(const_cast<char *>("key")));
  CORBA::OctetSeq octets(20000);
  octets.length(20000);
  for (CORBA::ULong i = 0; i < octets.length(); ++i)
    octets[i] = static_cast<CORBA::Octet>(i * 11);
  CORBA::DoubleSeq doubles(1500);
  doubles.length(1500);
  for (CORBA::ULong i = 0; i < doubles.length(); ++i)
    doubles[i] = i * 0.5;
  std::string text(5000, ' ');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>('a' + i % 26);
  // Octets in a block of their own, as a received sequence shares them.
  QEL_Message_Block block(9000);
  for (size_t i = 0; i < 9000; ++i)
    block.wr_ptr()[i] = static_cast<char>(i * 7);
  block.wr_ptr(9000);
  const CORBA::OctetSeq shared(9000, &block);
  ASSERT_NE(nullptr, shared.mb());

  // The whole message, as a receiver joins its fragments.
  const auto message = [&](CORBA::Octet minor, CORBA::ULong max, bool refer) {
    ZOT_On_Demand_Fragmentation_Strategy s(&tp_, max);
    tp_.sent.clear();
    ZOT_OutputCDR out(nullptr, 64, QEL_CDR::BYTE_ORDER_NATIVE, nullptr, nullptr,
                      nullptr, QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, &s, 1, minor);
    out.set_send_attributes(9, nullptr, ZOT_Message_Semantics(), nullptr);
    ZOT_Operation_Details details("an_operation", 12, args, 2, true);
    details.request_id(9);
    details.response_flags(3);
    ZOT_Target_Specification spec;
    spec.target_specifier(key);
    EXPECT_EQ(
        0, tp_.messaging_object()->generate_request_header(details, spec, out));
    out.refer_to_caller_arrays(refer);
    EXPECT_TRUE((out << CORBA::Octet{1}) && (out << octets) &&
                (out << text.c_str()) && (out << CORBA::Octet{2}) &&
                (out << doubles) && (out << CORBA::ULong{3}) &&
                (out << shared));
    out.refer_to_caller_arrays(false);
    out.set_more_fragments(false);
    EXPECT_EQ(1, tp_.send_message(out, nullptr, nullptr,
                                  ZOT_Message_Semantics(), nullptr));
    Bytes joined(tp_.sent[0].begin(), tp_.sent[0].begin() + 12);
    for (size_t f = 0; f < tp_.sent.size(); ++f) {
      // Every fragment within the maximum, the arrays' included.
      if (minor == 2) {
        EXPECT_LE(tp_.sent[f].size(), max) << "fragment " << f;
      }
      joined.insert(joined.end(), tp_.sent[f].begin() + (f == 0 ? 12 : 16),
                    tp_.sent[f].end());
    }
    joined[6] = 0x01;
    const size_t size = joined.size() - 12;
    for (int i = 0; i < 4; ++i)
      joined[8 + i] = static_cast<uint8_t>(size >> (8 * i));
    return std::make_pair(joined, tp_.sent.size());
  };

  for (const CORBA::Octet minor : {0, 1, 2}) {
    for (const CORBA::ULong max : {1u << 30, 4096u, 200u}) {
      SCOPED_TRACE(std::to_string(minor) + " " + std::to_string(max));
      const auto copied = message(minor, max, false);
      const auto referred = message(minor, max, true);
      EXPECT_EQ(copied.second, referred.second); // fragments
      EXPECT_EQ(minor == 2 && max<20000, referred.second> 1);
      ASSERT_TRUE(copied.first == referred.first);
      const qel_test::giop::Message h =
          qel_test::giop::read_message(referred.first);
      ASSERT_EQ("", h.error);
      qel_test::Broker_Input in(referred.first);
      ASSERT_TRUE(in.cdr().skip_bytes(
          minor == 2 ? QEL_CDR::align_binary(h.header_end, 8) : h.header_end));
      CORBA::Octet one = 0, two = 0;
      CORBA::ULong three = 0;
      CORBA::OctetSeq octets_back, shared_back;
      CORBA::DoubleSeq doubles_back;
      char *text_back = nullptr;
      ASSERT_TRUE((in.cdr() >> one) && (in.cdr() >> octets_back) &&
                  in.cdr().read_string(text_back) && (in.cdr() >> two) &&
                  (in.cdr() >> doubles_back) && (in.cdr() >> three) &&
                  (in.cdr() >> shared_back));
      const std::string text_read(text_back);
      delete[] text_back;
      EXPECT_EQ(1, one);
      EXPECT_EQ(2, two);
      EXPECT_EQ(3u, three);
      ASSERT_EQ(octets.length(), octets_back.length());
      EXPECT_EQ(0, std::memcmp(octets.get_buffer(), octets_back.get_buffer(),
                               octets.length()));
      ASSERT_EQ(doubles.length(), doubles_back.length());
      EXPECT_EQ(0, std::memcmp(doubles.get_buffer(), doubles_back.get_buffer(),
                               doubles.length() * sizeof(CORBA::Double)));
      EXPECT_EQ(text, text_read);
      ASSERT_EQ(shared.length(), shared_back.length());
      EXPECT_EQ(0, std::memcmp(block.rd_ptr(), shared_back.get_buffer(),
                               shared.length()));
    }
  }
}

} // namespace
