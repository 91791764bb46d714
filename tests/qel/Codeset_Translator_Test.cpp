/*
 * Sends text through CDR streams with a code set translator installed, then compares the octets
 * produced and the text read back. Two small translators serve the tests: one maps single octets
 * through a pair of tables, the other narrows wide characters to 16-bit units. A stream hands its
 * character, string and array operations to the installed translator, which calls back into the
 * stream's octet and integer operations; a false result makes the stream operation fail and clears
 * its good bit. Streams hold translators by pointer, so a translator must outlive the streams that
 * use it.
 */
#include "qel/Codeset_Translator.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Codeset_Registry.h"
#include "qel/InputCDR.h"
#include "qel/OutputCDR.h"

namespace {

using QEL_CDR::Char;
using QEL_CDR::Octet;
using QEL_CDR::ULong;
using QEL_CDR::UShort;
using QEL_CDR::WChar;

// Native Latin-1 text sent as IBM-1047 (EBCDIC), for the letters, digits,
// blank and terminator only; any other character fails the operation.
class Latin1_Ebcdic_Translator : public QEL_Char_Codeset_Translator {
public:
  Latin1_Ebcdic_Translator() {
    map(0, 0x00);
    map(' ', 0x40);
    for (int i = 0; i < 10; ++i)
      map('0' + i, 0xF0 + i);
    for (int i = 0; i < 9; ++i) {
      map('A' + i, 0xC1 + i);
      map('J' + i, 0xD1 + i);
      map('a' + i, 0x81 + i);
      map('j' + i, 0x91 + i);
    }
    for (int i = 0; i < 8; ++i) {
      map('S' + i, 0xE2 + i);
      map('s' + i, 0xA2 + i);
    }
  }

  // The octet is consumed before the table lookup, and nothing here moves the position back if the
  // lookup fails.
  bool read_char(QEL_InputCDR &cdr, Char &c) override {
    Octet o;
    return cdr.read_1(&o) && native(o, c);
  }
  bool read_string(QEL_InputCDR &cdr, Char *&out) override {
    ULong n;
    // The length counts the terminator, so even an empty string has length 1 and 0 is malformed.
    // Comparing with the octets left in the stream comes before the allocation, so a corrupt
    // length cannot request a huge buffer.
    if (!cdr.read_4(&n) || n == 0 || n > cdr.length())
      return false;
    Char *text = new (std::nothrow) Char[n];
    if (text == nullptr)
      return false;
    // The array must be read and translated before its last element is tested, since the
    // terminator is checked in native form. The output pointer is set only on success; the caller
    // then frees the text with delete[].
    if (!read_char_array(cdr, text, n) || text[n - 1] != 0) {
      delete[] text;
      return false;
    }
    out = text;
    return true;
  }
  bool read_char_array(QEL_InputCDR &cdr, Char *buf, ULong count) override {
    // Reads the raw octets straight into the caller's buffer and translates them in place. If an
    // octet has no mapping, the buffer is left partly translated.
    if (!cdr.read_array(buf, 1, 1, count))
      return false;
    for (ULong i = 0; i < count; ++i)
      if (!native(static_cast<Octet>(buf[i]), buf[i]))
        return false;
    return true;
  }

  bool write_char(QEL_OutputCDR &cdr, Char c) override {
    Octet o;
    return wire(c, o) && cdr.write_1(&o);
  }
  bool write_string(QEL_OutputCDR &cdr, ULong length,
                    const Char *text) override {
    // A null pointer is written as an empty string, that is length 1 followed by the terminator.
    if (text == nullptr)
      length = 0;
    const ULong count = length + 1;
    return cdr.write_4(&count) && write_char_array(cdr, text, length) &&
           write_char(cdr, 0);
  }
  bool write_char_array(QEL_OutputCDR &cdr, const Char *text,
                        ULong count) override {
    // Translating into a separate buffer first means that a character without a mapping fails the
    // call before any octet of the array is written.
    std::vector<Octet> octets(count);
    for (ULong i = 0; i < count; ++i)
      if (!wire(text[i], octets[i]))
        return false;
    return cdr.write_array(octets.data(), 1, 1, count);
  }

  ULong ncs() const override { return 0x00010001; } // ISO 8859-1
  ULong tcs() const override { return 0x10020417; } // IBM-1047

private:
  // Fills both directions at once. The pairs must be one-to-one: a second character mapped to the
  // same wire octet would replace the first in the reverse table.
  void map(int native, int wire) {
    to_wire_[native] = wire;
    to_native_[wire] = native;
  }
  bool wire(Char c, Octet &o) const {
    // The cast to Octet matters where char is signed: a character above 0x7F would otherwise give
    // a negative index.
    const int w = to_wire_[static_cast<Octet>(c)];
    o = static_cast<Octet>(w);
    return w >= 0;
  }
  bool native(Octet o, Char &c) const {
    const int n = to_native_[o];
    c = static_cast<Char>(n);
    return n >= 0;
  }

  // -1 marks a value without a mapping. Zero cannot do so because it is the valid mapping of the
  // terminator, which is also why the tables hold int and not Octet.
  std::vector<int> to_wire_ = std::vector<int>(256, -1);
  std::vector<int> to_native_ = std::vector<int>(256, -1);
};

// Native UCS-4 wide characters sent as UTF-16 code units in the GIOP 1.2
// forms, whatever the stream's version and wide-character width. Only the
// Basic Multilingual Plane: anything above fails the operation.
class Ucs4_Utf16_Translator : public QEL_WChar_Codeset_Translator {
public:
  bool read_wchar(QEL_InputCDR &cdr, WChar &c) override {
    Octet len;
    UShort unit;
    // The unit follows its length octet directly, so it is read with alignment 1; read_2 would
    // first skip to an even position. An element size of 2 still lets the stream swap the unit's
    // bytes.
    if (!cdr.read_1(&len) || len != 2 || !cdr.read_array(&unit, 2, 1, 1))
      return false;
    c = unit;
    return true;
  }
  bool read_wstring(QEL_InputCDR &cdr, WChar *&out) override {
    ULong bytes;
    // The length is in octets and has no terminator, so 0 is a valid empty string and an odd value
    // is malformed. The extra element allocated below holds the terminator added after reading.
    if (!cdr.read_4(&bytes) || bytes % 2 != 0 || bytes > cdr.length())
      return false;
    WChar *text = new (std::nothrow) WChar[bytes / 2 + 1];
    if (text == nullptr)
      return false;
    if (!read_wchar_array(cdr, text, bytes / 2)) {
      delete[] text;
      return false;
    }
    text[bytes / 2] = 0;
    out = text;
    return true;
  }
  bool read_wchar_array(QEL_InputCDR &cdr, WChar *buf, ULong count) override {
    for (ULong i = 0; i < count; ++i) {
      UShort unit;
      if (!cdr.read_2(&unit))
        return false;
      buf[i] = unit;
    }
    return true;
  }

  bool write_wchar(QEL_OutputCDR &cdr, WChar c) override {
    const Octet len = 2;
    UShort unit;
    // Alignment 1 keeps the unit next to its length octet, matching read_wchar; the range check
    // comes first, so nothing is written for a character that does not fit.
    return bmp(c, unit) && cdr.write_1(&len) && cdr.write_array(&unit, 2, 1, 1);
  }
  bool write_wstring(QEL_OutputCDR &cdr, ULong length,
                     const WChar *text) override {
    if (text == nullptr)
      length = 0;
    // Counts octets without a terminator, unlike the narrow string: three characters give 6.
    const ULong bytes = length * 2;
    return cdr.write_4(&bytes) && write_wchar_array(cdr, text, length);
  }
  bool write_wchar_array(QEL_OutputCDR &cdr, const WChar *text,
                         ULong count) override {
    for (ULong i = 0; i < count; ++i) {
      UShort unit;
      // Units go out one by one, so a character that does not fit is found after the earlier units
      // have been written.
      if (!bmp(text[i], unit) || !cdr.write_2(&unit))
        return false;
    }
    return true;
  }

  ULong ncs() const override { return 0x00010104; } // UCS-4
  ULong tcs() const override { return 0x00010109; } // UTF-16

private:
  static bool bmp(WChar c, UShort &unit) {
    unit = static_cast<UShort>(c);
    // Comparing as unsigned also rejects negative values where wchar_t is signed. The unit holds a
    // truncated value when the result is false.
    return static_cast<uint32_t>(c) <= 0xFFFF;
  }
};

// The octets a single-block output stream holds.
std::vector<Octet> bytes_of(const QEL_OutputCDR &out) {
  EXPECT_EQ(out.begin(), out.current()) << "expected one block";
  const char *p = out.begin()->rd_ptr();
  // Takes the total length from the first block's read pointer, which is right only when that
  // block holds the whole stream.
  return std::vector<Octet>(p, p + out.total_length());
}

class Codeset_Translator : public ::testing::Test {
protected:
  Latin1_Ebcdic_Translator narrow_;
  Ucs4_Utf16_Translator wide_;
};

TEST_F(Codeset_Translator, TranslatorsPairCompatibleRegisteredCodeSets) {
  // What a negotiation component checks before installing a translator.
  EXPECT_EQ(
      1, QEL_Codeset_Registry::is_compatible_i(narrow_.ncs(), narrow_.tcs()));
  EXPECT_EQ(1, QEL_Codeset_Registry::is_compatible_i(wide_.ncs(), wide_.tcs()));
  EXPECT_EQ(2, QEL_Codeset_Registry::get_max_bytes_i(wide_.tcs()));
}

TEST_F(Codeset_Translator, NarrowTextTravelsInTheTransmissionCodeSet) {
  QEL_OutputCDR out;
  out.char_translator(&narrow_);
  ASSERT_TRUE(out.write_string("IBM 1047"));
  ASSERT_TRUE(out.write_char('Z'));
  ASSERT_TRUE(out.write_char_array("ab", 2));
  ASSERT_TRUE(out.write_string(QEL_String_Base<char>("Hi")));
  ASSERT_TRUE(out.write_string(nullptr));
  ASSERT_TRUE(out.good_bit());

  // Lengths are in native order, here little-endian. "IBM 1047" has 8 characters plus the
  // terminator, giving 9; with the 4-octet length it ends at offset 13. 'Z', 'a' and 'b' fill 13
  // to 15, the length of "Hi" is already aligned at 16, its text ends at 23, and one padding octet
  // brings the last length to 24.
  const std::vector<Octet> expected = {
      9,    0,    0,    0,    0xC9, 0xC2, 0xD4, 0x40, 0xF1, 0xF0,
      0xF4, 0xF7, 0x00, 0xE9, 0x81, 0x82, 3,    0,    0,    0,
      0xC8, 0x89, 0x00, 0,    1,    0,    0,    0,    0x00};
  // Padding before the third length is not part of the value: mask it.
  std::vector<Octet> got = bytes_of(out);
  ASSERT_EQ(expected.size(), got.size());
  got[23] = 0;
  EXPECT_EQ(expected, got);

  // A reader built from the writer takes its translators along.
  QEL_InputCDR in(out);
  ASSERT_EQ(&narrow_, in.char_translator());
  Char *text = nullptr;
  ASSERT_TRUE(in.read_string(text));
  EXPECT_STREQ("IBM 1047", text);
  delete[] text;
  Char c = 0;
  ASSERT_TRUE(in.read_char(c));
  EXPECT_EQ('Z', c);
  Char pair[2] = {};
  ASSERT_TRUE(in.read_char_array(pair, 2));
  EXPECT_EQ(0, std::memcmp("ab", pair, 2));
  QEL_String_Base<char> hi;
  ASSERT_TRUE(in.read_string(hi));
  EXPECT_STREQ("Hi", hi.c_str());
  // The null pointer written above comes back as an empty string that still has to be freed.
  ASSERT_TRUE(in.read_string(text));
  EXPECT_STREQ("", text);
  delete[] text;
  EXPECT_EQ(0u, in.length());
  EXPECT_TRUE(in.good_bit());
}

TEST_F(Codeset_Translator, WithoutTheTranslatorTheReaderSeesTheWireOctets) {
  QEL_OutputCDR out;
  out.char_translator(&narrow_);
  ASSERT_TRUE(out.write_string("ok"));
  QEL_InputCDR in(out);
  in.char_translator(nullptr);
  Char *text = nullptr;
  ASSERT_TRUE(in.read_string(text));
  // From the tables, 'o' is 'j' + 5, so 0x91 + 5 = 0x96, and 'k' is 0x91 + 1 = 0x92.
  EXPECT_STREQ("\x96\x92", text);
  delete[] text;
}

TEST_F(Codeset_Translator, NarrowFailuresClearTheGoodBit) {
  {
    QEL_OutputCDR out;
    out.char_translator(&narrow_);
    EXPECT_FALSE(out.write_string("a{b")); // no '{' in the table
    EXPECT_FALSE(out.good_bit());
  }
  {
    // A new stream, because the failure above has already cleared the good bit of the first one.
    QEL_OutputCDR out;
    out.char_translator(&narrow_);
    EXPECT_FALSE(out.write_char('\n'));
    EXPECT_FALSE(out.good_bit());
  }
  // Wire octets outside the table: the read fails and the position stays.
  alignas(8) const char data[] = {'\x81', '\x5F', '\x82'};
  QEL_InputCDR in(data, sizeof data);
  in.char_translator(&narrow_);
  Char c;
  ASSERT_TRUE(in.read_char(c));
  EXPECT_EQ('a', c);
  const char *before = in.rd_ptr();
  EXPECT_FALSE(in.read_char(c));
  EXPECT_FALSE(in.good_bit());
  EXPECT_EQ(before, in.rd_ptr());
}

TEST_F(Codeset_Translator, WideTextTravelsAsUtf16WhateverTheStreamWidth) {
  // Establishes that the stream's own wide characters take 4 octets, so that the 2-octet units
  // found below must come from the translator.
  ASSERT_EQ(4u, QEL_OutputCDR::wchar_maxbytes());
  QEL_OutputCDR out;
  out.wchar_translator(&wide_);
  ASSERT_TRUE(out.write_wstring(L"H\u00E9\u20AC"));
  ASSERT_TRUE(out.write_wchar(L'\u03A9'));
  const WChar pair[] = {L'x', L'\u4E2D'};
  ASSERT_TRUE(out.write_wchar_array(pair, 2));
  ASSERT_TRUE(out.good_bit());

  // Without the translator the text would take 4-octet units.
  std::vector<Octet> got = bytes_of(out);
  // Three characters give a length of 6 and end at offset 10. The single character takes a length
  // octet and two unaligned octets, up to 13, and one padding octet aligns the array's units at
  // 14.
  const std::vector<Octet> expected = {6,    0,    0,    0,    0x48, 0x00,
                                       0xE9, 0x00, 0xAC, 0x20, 2,    0xA9,
                                       0x03, 0,    0x78, 0x00, 0x2D, 0x4E};
  ASSERT_EQ(expected.size(), got.size());
  got[13] = 0; // padding before the aligned units
  EXPECT_EQ(expected, got);

  QEL_InputCDR in(out);
  ASSERT_EQ(&wide_, in.wchar_translator());
  WChar *text = nullptr;
  ASSERT_TRUE(in.read_wstring(text));
  EXPECT_STREQ(L"H\u00E9\u20AC", text);
  delete[] text;
  WChar c = 0;
  ASSERT_TRUE(in.read_wchar(c));
  EXPECT_EQ(L'\u03A9', c);
  WChar back[2] = {};
  ASSERT_TRUE(in.read_wchar_array(back, 2));
  EXPECT_EQ(pair[0], back[0]);
  EXPECT_EQ(pair[1], back[1]);
  EXPECT_EQ(0u, in.length());
}

TEST_F(Codeset_Translator, TheTranslatorDecidesEvenWhereTheStreamWouldRefuse) {
  // GIOP 1.0 has no wide characters of its own; the hook still decides.
  QEL_OutputCDR plain(0, QEL_CDR::BYTE_ORDER_NATIVE, nullptr, nullptr, nullptr,
                      QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, 1, 0);
  // The control case: the same stream settings without a translator refuse the character.
  EXPECT_FALSE(plain.write_wchar(L'A'));

  QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, nullptr, nullptr, nullptr,
                    QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, 1, 0);
  out.wchar_translator(&wide_);
  EXPECT_TRUE(out.write_wchar(L'A'));
  EXPECT_EQ((std::vector<Octet>{2, 0x41, 0x00}), bytes_of(out));
}

TEST_F(Codeset_Translator, WideReadsSwapBigEndianUnits) {
  // The length 4 covers the units 0x0048 and 0x20AC; then a length octet of 2 introduces 0x03A9 at
  // an odd offset, which checks that an unaligned unit is swapped too.
  alignas(8) const char data[] = {0,    0,      0, 4,    0x00,  0x48,
                                  0x20, '\xAC', 2, 0x03, '\xA9'};
  QEL_InputCDR in(data, sizeof data, QEL_CDR::BYTE_ORDER_BIG_ENDIAN);
  in.wchar_translator(&wide_);
  WChar *text = nullptr;
  ASSERT_TRUE(in.read_wstring(text));
  EXPECT_STREQ(L"H\u20AC", text);
  delete[] text;
  WChar c = 0;
  ASSERT_TRUE(in.read_wchar(c));
  EXPECT_EQ(L'\u03A9', c);
}

TEST_F(Codeset_Translator, WideFailuresClearTheGoodBitAndYieldNoText) {
  QEL_OutputCDR out;
  out.wchar_translator(&wide_);
  EXPECT_FALSE(out.write_wstring(L"a\U0001F600")); // beyond the BMP
  EXPECT_FALSE(out.good_bit());

  // An odd byte count is no UTF-16 text.
  alignas(8) const char data[] = {3, 0, 0, 0, 0x41, 0x00, 0x42};
  QEL_InputCDR in(data, sizeof data);
  in.wchar_translator(&wide_);
  WChar dummy = 0;
  WChar *text = &dummy; // a failed read must not leave this behind
  EXPECT_FALSE(in.read_wstring(text));
  // The translator leaves its output alone on failure, so the null has to come from the stream.
  // The position must also return to the start although the length had been consumed.
  EXPECT_EQ(nullptr, text);
  EXPECT_FALSE(in.good_bit());
  EXPECT_EQ(data, in.rd_ptr());
}

} // namespace
