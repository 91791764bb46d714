// Codecs for code sets, with a code-set library of the test's own
// registered as "ZOT_Codeset" before the ORB starts (in the process's own
// configuration, where the ORB looks; this program holds no other test).
// Its manager translates one char and one wchar transmission code set;
// the factory must accept exactly the translatable, native and (for
// wchar) UTF-16 code sets, check wchar before char and both before the
// format, and give the codec the translators, which its streams use both
// ways.

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

#include "qel/Codeset_Translator.h"
#include "qel/InputCDR.h"
#include "qel/OutputCDR.h"
#include "qel/Service_Config.h"
#include "qel/Static_Svc_Descriptor.h"
#include "support/Broker_CDR.h"
#include "support/Own_ORB.h"
#include "zot/orb/Codeset_Manager.h"
#include "zot/orb/Codeset_Manager_Factory_Base.h"
#include "zot/orb/ORB.h"
#include "zot/any_typecode/Any.h"
#include "zot/codec_factory/CodecFactory.h"

namespace {

using QEL_CDR::Char;
using QEL_CDR::ULong;
using QEL_CDR::WChar;

constexpr ULong native_char = 0x00010001;  // ISO 8859-1
constexpr ULong native_wchar = 0x00010100; // UCS-2
constexpr ULong utf16 = 0x00010109;
constexpr ULong shifted_char = 0x05010001;
constexpr ULong shifted_wchar = 0x00010104;
constexpr ULong unknown = 0x00020000;

// Translators that send every character one code point up and take it
// down again, so that what they wrote is recognisable on the wire. They
// keep the CDR framing of their kind (a narrow string: its length with
// the terminator, the octets, the terminator; a GIOP 1.2 wide string: its
// length in octets, two octets a character), as a real code set does:
// a value held as bytes is stepped over by that framing.
template <class C, class Unit> struct Shifter {
  static bool write(QEL_OutputCDR &cdr, const C *text, ULong count) {
    for (ULong i = 0; i < count; ++i)
      if (!put(cdr, static_cast<Unit>(text[i] + 1)))
        return false;
    return true;
  }
  static bool read(QEL_InputCDR &cdr, C *text, ULong count) {
    for (ULong i = 0; i < count; ++i) {
      Unit u = 0;
      if (!get(cdr, u) || u == 0)
        return false;
      text[i] = static_cast<C>(u - 1);
    }
    return true;
  }
  static bool put(QEL_OutputCDR &cdr, QEL_CDR::Octet u) {
    return cdr.write_octet(u);
  }
  static bool put(QEL_OutputCDR &cdr, QEL_CDR::UShort u) {
    return cdr.write_ushort(u);
  }
  static bool get(QEL_InputCDR &cdr, QEL_CDR::Octet &u) {
    return cdr.read_octet(u);
  }
  static bool get(QEL_InputCDR &cdr, QEL_CDR::UShort &u) {
    return cdr.read_ushort(u);
  }
};

typedef Shifter<Char, QEL_CDR::Octet> Char_Shifter;
typedef Shifter<WChar, QEL_CDR::UShort> WChar_Shifter;

class Shifted_Chars : public QEL_Char_Codeset_Translator {
public:
  bool read_char(QEL_InputCDR &cdr, Char &c) override {
    return Char_Shifter::read(cdr, &c, 1);
  }
  bool read_string(QEL_InputCDR &cdr, Char *&out) override {
    ULong n = 0;
    QEL_CDR::Octet end = 1;
    if (!cdr.read_ulong(n) || n == 0 || n > cdr.length())
      return false;
    std::unique_ptr<Char[]> text(new (std::nothrow) Char[n]);
    if (text == nullptr || !Char_Shifter::read(cdr, text.get(), n - 1) ||
        !cdr.read_octet(end) || end != 0)
      return false;
    text[n - 1] = 0;
    out = text.release();
    return true;
  }
  bool read_char_array(QEL_InputCDR &cdr, Char *buf, ULong count) override {
    return Char_Shifter::read(cdr, buf, count);
  }
  bool write_char(QEL_OutputCDR &cdr, Char c) override {
    return Char_Shifter::write(cdr, &c, 1);
  }
  bool write_string(QEL_OutputCDR &cdr, ULong length,
                    const Char *text) override {
    return cdr.write_ulong(length + 1) &&
           (length == 0 || Char_Shifter::write(cdr, text, length)) &&
           cdr.write_octet(0);
  }
  bool write_char_array(QEL_OutputCDR &cdr, const Char *text,
                        ULong count) override {
    return Char_Shifter::write(cdr, text, count);
  }
  ULong ncs() const override { return native_char; }
  ULong tcs() const override { return shifted_char; }
};

class Shifted_WChars : public QEL_WChar_Codeset_Translator {
public:
  bool read_wchar(QEL_InputCDR &cdr, WChar &c) override {
    return WChar_Shifter::read(cdr, &c, 1);
  }
  bool read_wstring(QEL_InputCDR &cdr, WChar *&out) override {
    ULong octets = 0;
    if (!cdr.read_ulong(octets) || octets % 2 != 0 || octets > cdr.length())
      return false;
    const ULong n = octets / 2;
    std::unique_ptr<WChar[]> text(new (std::nothrow) WChar[n + 1]);
    if (text == nullptr || !WChar_Shifter::read(cdr, text.get(), n))
      return false;
    text[n] = 0;
    out = text.release();
    return true;
  }
  bool read_wchar_array(QEL_InputCDR &cdr, WChar *buf, ULong count) override {
    return WChar_Shifter::read(cdr, buf, count);
  }
  bool write_wchar(QEL_OutputCDR &cdr, WChar c) override {
    return WChar_Shifter::write(cdr, &c, 1);
  }
  bool write_wstring(QEL_OutputCDR &cdr, ULong length,
                     const WChar *text) override {
    return cdr.write_ulong(2 * length) &&
           (length == 0 || WChar_Shifter::write(cdr, text, length));
  }
  bool write_wchar_array(QEL_OutputCDR &cdr, const WChar *text,
                         ULong count) override {
    return WChar_Shifter::write(cdr, text, count);
  }
  ULong ncs() const override { return native_wchar; }
  ULong tcs() const override { return shifted_wchar; }
};

struct Shifting_Manager : ZOT_Codeset_Manager {
  void add_codeset_component(ZOT_Tagged_Components &) const override {}
  void choose_transport_codesets(ZOT_Profile &, ZOT_Transport &) override {}
  void read_codeset_context(ZOT_ServerRequest &) override {}
  void open(ZOT_ORB_Core &) override {}
  ZOT_Codeset_Descriptor_Base *char_descriptor() override { return nullptr; }
  ZOT_Codeset_Descriptor_Base *wchar_descriptor() override { return nullptr; }

  QEL_Char_Codeset_Translator *char_translator(CORBA::ULong tcs) override {
    return tcs == shifted_char ? &chars : nullptr;
  }
  QEL_WChar_Codeset_Translator *wchar_translator(CORBA::ULong tcs) override {
    return tcs == shifted_wchar ? &wchars : nullptr;
  }
  void native_codesets(CORBA::ULong &c, CORBA::ULong &w) override {
    c = native_char;
    w = native_wchar;
  }

  Shifted_Chars chars;
  Shifted_WChars wchars;
};

class Shifting_Codeset_Factory : public ZOT_Codeset_Manager_Factory_Base {
public:
  ZOT_Codeset_Manager *create() override { return new Shifting_Manager; }
  bool is_default() const override { return false; }
};

} // namespace

QEL_FACTORY_DEFINE(Shifting_Codeset_Factory)

namespace {

QEL_Static_Svc_Descriptor shifting_codesets = {"ZOT_Codeset", SVC_OBJ_T,
                                               _make_Shifting_Codeset_Factory,
                                               DELETE_OBJECT | DELETE_SELF, 1};

// The octets after the byte-order octet, the TypeCode (kind and bound) and
// the length in the encapsulation of a string or wide string Any.
qel_test::Bytes string_value(const qel_test::Bytes &encapsulation) {
  return qel_test::Bytes(encapsulation.begin() + 16, encapsulation.end());
}

TEST(Codec_Codesets, AcceptsTranslatableNativeAndUTF16CodeSets) {
  ASSERT_EQ(0, QEL_Service_Config::current()->process_directive(
                   shifting_codesets, true));
  CORBA::ORB_ptr orb = zot_test::own_orb("codec-codesets");
  CORBA::Object_var obj = orb->resolve_initial_references("CodecFactory");
  IOP::CodecFactory_var factory = IOP::CodecFactory::_narrow(obj.in());
  ASSERT_NE(factory.in(), nullptr);

  enum Outcome { made, unsupported, unknown_encoding };
  struct Case {
    const char *what;
    ULong char_set, wchar_set;
    CORBA::Short format;
    Outcome outcome;
    ULong refused; // the code set UnsupportedCodeset carries
  } const cases[] = {
      {"native char, UTF-16", native_char, utf16, 0, made, 0},
      {"native char, native wchar", native_char, native_wchar, 0, made, 0},
      {"native char, translated wchar", native_char, shifted_wchar, 0, made, 0},
      {"translated char, UTF-16", shifted_char, utf16, 0, made, 0},
      {"translated both", shifted_char, shifted_wchar, 0, made, 0},
      {"unknown wchar", native_char, unknown, 0, unsupported, unknown},
      {"unknown char", unknown, utf16, 0, unsupported, unknown},
      {"char native only as wchar", native_wchar, utf16, 0, unsupported,
       native_wchar},
      {"UTF-16 is no char set", utf16, utf16, 0, unsupported, utf16},
      {"both unknown: wchar first", unknown + 1, unknown, 0, unsupported,
       unknown},
      {"code sets before the format", native_char, unknown, 3, unsupported,
       unknown},
      {"format after good code sets", shifted_char, shifted_wchar, 3,
       unknown_encoding, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    IOP::Encoding_1_2 enc;
    enc.format = c.format;
    enc.major_version = 1;
    enc.minor_version = 2;
    enc.char_codeset = c.char_set;
    enc.wchar_codeset = c.wchar_set;
    IOP::Codec_var codec;
    try {
      codec = factory->create_codec_with_codesets(enc);
      EXPECT_EQ(made, c.outcome);
    } catch (const IOP::CodecFactory::UnsupportedCodeset &e) {
      EXPECT_EQ(unsupported, c.outcome);
      EXPECT_EQ(c.refused, e.codeset);
    } catch (const IOP::CodecFactory::UnknownEncoding &) {
      EXPECT_EQ(unknown_encoding, c.outcome);
    }
    if (CORBA::is_nil(codec.in()))
      continue;

    // The translators chosen are on the streams both ways: the value
    // goes out shifted exactly when its code set is translated, and
    // comes back as it was.
    CORBA::Any narrow;
    narrow <<= "ab";
    std::unique_ptr<CORBA::OctetSeq> out(codec->encode(narrow));
    const qel_test::Bytes chars = string_value(qel_test::bytes_of(*out));
    if (c.char_set == shifted_char)
      EXPECT_EQ(qel_test::Bytes({'b', 'c', 0}), chars);
    else
      EXPECT_EQ(qel_test::Bytes({'a', 'b', 0}), chars);
    CORBA::Any_var back(codec->decode(*out));
    const char *text = nullptr;
    EXPECT_TRUE(back.in() >>= text);
    EXPECT_STREQ("ab", text == nullptr ? "" : text);

    static const WChar wide[] = {'x', 'y', 0};
    CORBA::Any w;
    w <<= wide;
    std::unique_ptr<CORBA::OctetSeq> wout(codec->encode(w));
    const qel_test::Bytes wchars = string_value(qel_test::bytes_of(*wout));
    if (c.wchar_set == shifted_wchar) {
      EXPECT_EQ(qel_test::Bytes({'y', 0, 'z', 0}), wchars);
    } else {
      EXPECT_NE(qel_test::Bytes({'y', 0, 'z', 0}), wchars);
    }
    CORBA::Any_var wback(codec->decode(*wout));
    const WChar *wtext = nullptr;
    ASSERT_TRUE(wback.in() >>= wtext);
    EXPECT_TRUE(wtext[0] == 'x' && wtext[1] == 'y' && wtext[2] == 0);
  }
  factory = IOP::CodecFactory::_nil();
  obj = CORBA::Object::_nil();
  orb->destroy();
  CORBA::release(orb);
}

} // namespace
