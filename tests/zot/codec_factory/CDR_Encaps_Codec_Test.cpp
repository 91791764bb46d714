// The CDR encapsulation codec of an ORB's "CodecFactory": the octets it
// writes, what it reads back, the encodings the factory accepts, and
// hostile encapsulations, which must come back as FormatMismatch (never a
// crash, a partial value or another exception).

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/Broker_CDR.h"
#include "support/Expect_Raises.h"
#include "support/Own_ORB.h"
#include "qel/Service_Object.h"
#include "zot/orb/ORB.h"
#include "zot/orb/Object_Loader.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/Standard_Any.h"
#include "zot/any_typecode/Standard_TypeCodes.h"
#include "zot/any_typecode/SystemException_Any.h"
#include "zot/any_typecode/TypeCode_Constants.h"
#include "zot/codec_factory/CodecFactory.h"

namespace {

using qel_test::Bytes;
using qel_test::bytes_of;
using qel_test::octet_seq;
typedef std::unique_ptr<CORBA::OctetSeq> Octets;

class Codec_Test : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    orb_ = zot_test::own_orb("codec");
    CORBA::Object_var obj = orb_->resolve_initial_references("CodecFactory");
    factory_ = IOP::CodecFactory::_narrow(obj.in());
  }
  static void TearDownTestSuite() {
    CORBA::release(factory_);
    factory_ = nullptr;
    orb_->destroy();
    CORBA::release(orb_);
  }

  static IOP::Codec_ptr codec(CORBA::Octet major, CORBA::Octet minor) {
    IOP::Encoding enc;
    enc.format = IOP::ENCODING_CDR_ENCAPS;
    enc.major_version = major;
    enc.minor_version = minor;
    return factory_->create_codec(enc);
  }

  void SetUp() override {
    ASSERT_NE(factory_, nullptr);
    codec_ = codec(1, 2);
  }

  Bytes encode(const CORBA::Any &any) {
    Octets out(codec_->encode(any));
    return bytes_of(*out);
  }
  Bytes encode_value(const CORBA::Any &any) {
    Octets out(codec_->encode_value(any));
    return bytes_of(*out);
  }
  // Whether the codec answers FormatMismatch (anything else thrown fails
  // the test); decode_value when a TypeCode is given.
  bool mismatch(const Bytes &bytes, CORBA::TypeCode_ptr tc = nullptr) {
    const CORBA::OctetSeq in = octet_seq(bytes);
    try {
      CORBA::Any_var any(tc == nullptr ? codec_->decode(in)
                                       : codec_->decode_value(in, tc));
    } catch (const IOP::Codec::FormatMismatch &) {
      return true;
    }
    return false;
  }

  static inline CORBA::ORB_ptr orb_ = nullptr;
  static inline IOP::CodecFactory_ptr factory_ = nullptr;
  IOP::Codec_var codec_;
};

// GIOP 1.2 in `format` with the given code sets.
IOP::Encoding_1_2 encoding_1_2(CORBA::Short format, CORBA::ULong char_set,
                               CORBA::ULong wchar_set) {
  IOP::Encoding_1_2 enc;
  enc.format = format;
  enc.major_version = 1;
  enc.minor_version = 2;
  enc.char_codeset = char_set;
  enc.wchar_codeset = wchar_set;
  return enc;
}

CORBA::Any long_any(CORBA::Long v) {
  CORBA::Any a;
  a <<= v;
  return a;
}

// The configurator loads the library by name and makes the loader through
// its C-linkage factory: the symbols must be exported under those names,
// and the loader must make a factory for an ORB.
TEST_F(Codec_Test, LoaderComesFromItsCLinkageFactory) {
  auto *const make = reinterpret_cast<void *(*)(gobbler *)>(
      ::dlsym(RTLD_DEFAULT, "_make_ZOT_CodecFactory_Loader"));
  ASSERT_NE(make, nullptr);
  gobbler gobble = nullptr;
  void *const made = make(&gobble);
  ASSERT_NE(gobble, nullptr);
  EXPECT_EQ(reinterpret_cast<void *>(gobble),
            ::dlsym(RTLD_DEFAULT, "_gobble_ZOT_CodecFactory_Loader"));
  auto *const loader = dynamic_cast<ZOT_Object_Loader *>(
      static_cast<QEL_Service_Object *>(made));
  ASSERT_NE(loader, nullptr);
  CORBA::Object_var obj = loader->create_object(orb_, 0, nullptr);
  IOP::CodecFactory_var factory = IOP::CodecFactory::_narrow(obj.in());
  EXPECT_NE(factory.in(), nullptr);
  gobble(made);
}

// The octets on a little-endian host: the byte-order octet, padding to
// offset 4, then the TypeCode kind (encode) and the value.
TEST_F(Codec_Test, WritesTheHostOrderOctetAndAlignsFromIt) {
  const CORBA::Any five = long_any(5);
  const CORBA::Any empty;
  struct Case {
    const char *what;
    std::function<Bytes()> run;
    Bytes expected;
  } const cases[] = {
      {"encode long 5",
       [&] { return encode(five); },
       {1, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0}},
      {"encode_value long 5",
       [&] { return encode_value(five); },
       {1, 0, 0, 0, 5, 0, 0, 0}},
      {"encode empty Any",
       [&] { return encode(empty); },
       {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.expected, c.run()) << c.what;
}

TEST_F(Codec_Test, ReadsTheByteOrderTheFirstOctetNames) {
  struct Case {
    const char *what;
    Bytes in;
    bool value_only;
  } const cases[] = {
      {"0: big-endian", {0, 9, 9, 9, 0, 0, 0, 3, 0, 0, 0, 5}, false},
      {"7: little-endian", {7, 9, 9, 9, 3, 0, 0, 0, 5, 0, 0, 0}, false},
      {"1: little-endian, trailing octets",
       {1, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 0xEE, 0xEE},
       false},
      {"value, big-endian", {0, 0, 0, 0, 0, 0, 0, 5}, true},
      {"value, 7: little-endian, trailing octets",
       {7, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3},
       true},
  };
  for (const Case &c : cases) {
    const CORBA::OctetSeq in = octet_seq(c.in);
    CORBA::Any_var any(c.value_only ? codec_->decode_value(in, CORBA::_tc_long)
                                    : codec_->decode(in));
    CORBA::Long v = 0;
    EXPECT_TRUE(any.in() >>= v) << c.what;
    EXPECT_EQ(5, v) << c.what;
  }
}

// Each kind of value survives both forms, and the decoded Any, held as
// bytes, encodes to the very octets of the original.
TEST_F(Codec_Test, RoundTripsBothForms) {
  const IOP::Encoding_1_2 enc = encoding_1_2(0, 0x00010001, 0x00010109);
  CORBA::LongSeq seq;
  seq.length(3);
  seq[0] = -1;
  seq[1] = 0;
  seq[2] = 0x12345678;
  static const CORBA::WChar wide[] = {'w', 0x263A, 'd', 0};

  struct Case {
    const char *what;
    std::function<void(CORBA::Any &)> insert;
    std::function<bool(const CORBA::Any &)> check;
  } const cases[] = {
      {"long", [](CORBA::Any &a) { a <<= CORBA::Long(-7); },
       [](const CORBA::Any &a) {
         CORBA::Long v = 0;
         return (a >>= v) && v == -7;
       }},
      {"string", [](CORBA::Any &a) { a <<= "encapsulated"; },
       [](const CORBA::Any &a) {
         const char *s = nullptr;
         return (a >>= s) && std::strcmp(s, "encapsulated") == 0;
       }},
      {"struct", [&](CORBA::Any &a) { a <<= enc; },
       [&](const CORBA::Any &a) {
         const IOP::Encoding_1_2 *e = nullptr;
         return (a >>= e) && e->major_version == 1 && e->minor_version == 2 &&
                e->char_codeset == enc.char_codeset &&
                e->wchar_codeset == enc.wchar_codeset;
       }},
      {"sequence", [&](CORBA::Any &a) { a <<= seq; },
       [&](const CORBA::Any &a) {
         const CORBA::LongSeq *s = nullptr;
         return (a >>= s) && s->length() == 3 && (*s)[0] == -1 &&
                (*s)[2] == 0x12345678;
       }},
      {"wstring", [&](CORBA::Any &a) { a <<= wide; },
       [&](const CORBA::Any &a) {
         const CORBA::WChar *w = nullptr;
         return (a >>= w) && w != nullptr && w[0] == 'w' && w[1] == 0x263A &&
                w[2] == 'd' && w[3] == 0;
       }},
  };
  for (const Case &c : cases) {
    CORBA::Any original;
    c.insert(original);
    const Bytes whole = encode(original);
    const Bytes value = encode_value(original);

    CORBA::Any_var decoded(codec_->decode(octet_seq(whole)));
    CORBA::TypeCode_var tc(decoded->type());
    CORBA::TypeCode_var want(original.type());
    EXPECT_TRUE(tc->equivalent(want.in())) << c.what;
    EXPECT_EQ(whole, encode(decoded.in())) << c.what;
    // Twice: writing the held value must not move its read position.
    EXPECT_EQ(value, encode_value(decoded.in())) << c.what;
    EXPECT_EQ(value, encode_value(decoded.in())) << c.what;
    EXPECT_TRUE(c.check(decoded.in())) << c.what;

    CORBA::Any_var bare(codec_->decode_value(octet_seq(value), want.in()));
    EXPECT_EQ(value, encode_value(bare.in())) << c.what;
    EXPECT_TRUE(c.check(bare.in())) << c.what;
  }
}

// One codec and one decoded Any, whose value is held as bytes shared by
// its copies, used by several threads at once: each copy of the value
// reads from a stream state of its own.
TEST_F(Codec_Test, ThreadsShareACodecAndAHeldValue) {
  CORBA::Any original;
  original <<= "shared between threads";
  const Bytes value = encode_value(original);
  Octets const whole(codec_->encode(original));
  CORBA::Any_var const held(codec_->decode(*whole));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        Octets const out(codec_->encode_value(held.in()));
        Octets const again(codec_->encode(held.in()));
        CORBA::Any_var const back(codec_->decode(*again));
        if (bytes_of(*out) != value || back.ptr() == nullptr)
          ++wrong;
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(0, wrong.load());
}

TEST_F(Codec_Test, GIOP10RefusesOnlyATopLevelWideString) {
  IOP::Codec_var old(codec(1, 0));
  static const CORBA::WChar wide[] = {'w', 0};
  CORBA::Any w;
  w <<= wide;
  EXPECT_THROW(Octets(old->encode(w)), IOP::Codec::InvalidTypeForEncoding);
  EXPECT_THROW(Octets(old->encode_value(w)),
               IOP::Codec::InvalidTypeForEncoding);
  // Other types pass on 1.0, and so does a wide string on 1.1.
  CORBA::Any s;
  s <<= "narrow";
  Octets out(old->encode(s));
  CORBA::Any_var back(old->decode(*out));
  const char *text = nullptr;
  EXPECT_TRUE(back.in() >>= text);
  EXPECT_STREQ("narrow", text);
  IOP::Codec_var eleven(codec(1, 1));
  Octets wide_out(eleven->encode(w));
  EXPECT_GT(wide_out->length(), 8U);
}

TEST_F(Codec_Test, EncodeValueOfAnEmptyAnyIsInternal) {
  const CORBA::Any empty;
  zot_test::expect_raises<CORBA::INTERNAL>(
      0, [&] { Octets out(codec_->encode_value(empty)); });
}

TEST_F(Codec_Test, CreateCodecChecksFormatThenMajor) {
  struct Case {
    CORBA::Short format;
    CORBA::Octet major, minor;
    enum { made, unknown_encoding, bad_param } outcome;
  } const cases[] = {
      {0, 1, 2, Case::made},
      {0, 7, 9, Case::made},
      {0, 255, 255, Case::made},
      {3, 0, 2, Case::unknown_encoding},
      {1, 1, 2, Case::unknown_encoding},
      {0, 0, 2, Case::bad_param},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.format << "/" << int(c.major) << "/" << int(c.minor));
    IOP::Encoding enc;
    enc.format = c.format;
    enc.major_version = c.major;
    enc.minor_version = c.minor;
    switch (c.outcome) {
    case Case::made: {
      IOP::Codec_var made(factory_->create_codec(enc));
      ASSERT_NE(made.in(), nullptr);
      Octets out(made->encode_value(long_any(5)));
      EXPECT_EQ(8U, out->length());
      break;
    }
    case Case::unknown_encoding:
      EXPECT_THROW(IOP::Codec_var(factory_->create_codec(enc)),
                   IOP::CodecFactory::UnknownEncoding);
      break;
    case Case::bad_param:
      zot_test::expect_raises<CORBA::BAD_PARAM>(
          0x5A4F0011U, [&] { IOP::Codec_var(factory_->create_codec(enc)); });
      break;
    }
  }
}

// This ORB has no code-set library: every request for code sets is
// refused, naming the wchar code set, before the format is looked at.
TEST_F(Codec_Test, WithoutCodesetManagerCodesetsAreUnsupported) {
  const IOP::Encoding_1_2 enc = encoding_1_2(3, 0x00010001, 0x00010109);
  try {
    IOP::Codec_var c(factory_->create_codec_with_codesets(enc));
    ADD_FAILURE() << "no exception";
  } catch (const IOP::CodecFactory::UnsupportedCodeset &e) {
    EXPECT_EQ(0x00010109U, e.codeset);
  }
}

// The golden encapsulations of the round trips and some TypeCodes that
// nest, for the hostile cases.
std::vector<std::pair<Bytes, Bytes>>
golden(const std::function<Bytes(const CORBA::Any &)> &encode,
       const std::function<Bytes(const CORBA::Any &)> &encode_value,
       std::vector<CORBA::TypeCode_var> &types) {
  std::vector<CORBA::Any> anys(5);
  anys[0] <<= CORBA::Long(5);
  anys[1] <<= "text";
  IOP::Encoding_1_2 enc;
  enc.major_version = 1;
  anys[2] <<= enc;
  CORBA::LongSeq seq;
  seq.length(2);
  anys[3] <<= seq;
  CORBA::Any inner;
  inner <<= "in";
  anys[4] <<= inner;
  std::vector<std::pair<Bytes, Bytes>> out;
  for (const CORBA::Any &a : anys) {
    out.emplace_back(encode(a), encode_value(a));
    types.emplace_back(a.type());
  }
  return out;
}

TEST_F(Codec_Test, EveryTruncationOfAGoldenEncapsulationIsAMismatch) {
  std::vector<CORBA::TypeCode_var> types;
  const auto cases =
      golden([&](const CORBA::Any &a) { return encode(a); },
             [&](const CORBA::Any &a) { return encode_value(a); }, types);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Bytes &whole = cases[i].first;
    const Bytes &value = cases[i].second;
    for (size_t n = 0; n < whole.size(); ++n)
      EXPECT_TRUE(mismatch(Bytes(whole.begin(), whole.begin() + n)))
          << "case " << i << ", " << n << " of " << whole.size() << " octets";
    for (size_t n = 0; n < value.size(); ++n)
      EXPECT_TRUE(
          mismatch(Bytes(value.begin(), value.begin() + n), types[i].in()))
          << "value case " << i << ", " << n << " of " << value.size();
  }
}

// A system exception whose completion status is none of the three is
// kept as the octets of its type, but never handed out: extracting it is
// refused as for any value that cannot be read. Its encoding with one of
// the three reads back.
TEST_F(Codec_Test, AnExceptionOfAnUndefinedCompletionStatusIsNotExtracted) {
  CORBA::Any sent;
  sent <<= CORBA::TRANSIENT(5, CORBA::COMPLETED_MAYBE);
  const Bytes value = encode_value(sent);
  ASSERT_GE(value.size(), 8u);
  for (uint32_t completion : {0u, 1u, 2u, 3u, 7u, 0x80000000u}) {
    SCOPED_TRACE(completion);
    Bytes in = value;
    for (size_t i = 0; i < 4; ++i) // the encapsulation is little-endian
      in[in.size() - 4 + i] = static_cast<uint8_t>(completion >> (8 * i));
    CORBA::Any_var got(
        codec_->decode_value(octet_seq(in), CORBA::_tc_TRANSIENT));
    const CORBA::TRANSIENT *ex = nullptr;
    if (completion > 2) {
      EXPECT_FALSE(got.in() >>= ex);
      continue;
    }
    ASSERT_TRUE(got.in() >>= ex);
    EXPECT_EQ(5u, ex->minor());
    EXPECT_EQ(completion, static_cast<CORBA::ULong>(ex->completed()));
  }
}

TEST_F(Codec_Test, HostileEncapsulationsAreMismatches) {
  struct Case {
    const char *what;
    Bytes in;
    CORBA::TypeCode_ptr tc;
  } const cases[] = {
      {"empty", {}, nullptr},
      {"empty value", {}, CORBA::_tc_long},
      // A TypeCode indirection whose offset points at itself.
      {"indirection loop",
       {1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xfc, 0xff, 0xff, 0xff},
       nullptr},
      {"unknown kind", {1, 0, 0, 0, 0x55, 0, 0, 0, 0, 0, 0, 0}, nullptr},
      {"string longer than the octets",
       {1, 0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 'a', 0},
       nullptr},
      {"sequence of four billion longs",
       {1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 2},
       CORBA::_tc_LongSeq},
      {"value string longer than the octets",
       {1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 'a', 0},
       CORBA::_tc_string},
      {"value string without its NUL",
       {1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'},
       CORBA::_tc_string},
      {"string without its NUL",
       {1, 0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'},
       nullptr},
      {"garbage",
       {0x5a, 0xa5, 0x13, 0x37, 0xde, 0xad, 0xbe, 0xef, 0x01},
       nullptr},
  };
  for (const Case &c : cases)
    EXPECT_TRUE(mismatch(c.in, c.tc)) << c.what;
  // Every start of a pseudo-random stream, read as an Any.
  Bytes noise(64);
  unsigned state = 12345;
  for (unsigned char &b : noise) {
    state = state * 1103515245u + 12345u;
    b = static_cast<unsigned char>(state >> 16);
  }
  for (size_t n = 0; n <= noise.size(); n += 4) {
    Bytes in(noise.begin(), noise.begin() + n);
    const CORBA::OctetSeq seq = octet_seq(in);
    try {
      CORBA::Any_var any(codec_->decode(seq));
    } catch (const IOP::Codec::FormatMismatch &) {
    }
  }
}

} // namespace
