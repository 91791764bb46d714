// The size stream: its own counting rules, its wide-character refusals,
// and, above all, agreement with the output stream: random sequences of
// typed values in every GIOP version and wide-character width must count
// exactly the octets the output stream writes for them.

#include "qel/SizeCDR.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "qel/OutputCDR.h"
#include "qel/String_Base.h"
#include "support/Wchar_Width.h"

namespace {

using qel_test::Wchar_Width;

TEST(SizeCDR_Test, CountsPaddingAndValues) {
  QEL_SizeCDR size;
  const QEL_CDR::Octet octet = 1;
  const QEL_CDR::ULong ulong = 2;
  const QEL_CDR::ULongLong ulonglong = 3;
  EXPECT_TRUE(size.write_1(&octet));
  EXPECT_TRUE(size.write_4(&ulong));
  EXPECT_TRUE(size.write_8(&ulonglong));
  // The octet takes 1, three of padding bring it to 4, the ulong ends at 8, which is already
  // aligned for the 8-octet value: 16.
  EXPECT_EQ(16u, size.total_length());

  QEL_SizeCDR strings;
  // A null string counts as an empty one: a 4-octet length plus the terminator.
  EXPECT_TRUE(strings.write_string(0, nullptr));
  EXPECT_EQ(5u, strings.total_length());
  EXPECT_TRUE(strings.write_string("abc")); // 5 pads to 8, then 4 + 4
  EXPECT_EQ(16u, strings.total_length());

  QEL_SizeCDR adjusted;
  adjusted.adjust(1);
  adjusted.adjust(8); // aligned like its size
  // The steps go 1, then padding to 8 plus 8 gives 16, then 3 more at an alignment of 2 gives 19.
  adjusted.adjust(3, 2);
  EXPECT_EQ(19u, adjusted.total_length());
  QEL_SizeCDR arrays;
  EXPECT_TRUE(arrays.write_array(nullptr, 8, 8, 0)); // nothing for count 0
  EXPECT_EQ(0u, arrays.total_length());
  const bool flags[3] = {true, false, true};
  EXPECT_TRUE(arrays.write_boolean_array(flags, 3));
  EXPECT_TRUE(arrays.write_longdouble_array(nullptr, 0));
  QEL_CDR::LongDouble ld;
  EXPECT_TRUE(arrays.write_longdouble(ld)); // 16 aligned to 8
  // Three booleans take 3 octets and the empty array none; padding to 8 and adding 16 gives 24.
  EXPECT_EQ(24u, arrays.total_length());
  EXPECT_TRUE(arrays.good_bit());
}

TEST(SizeCDR_Test, WideCharactersFailLikeTheOutputStream) {
  {
    Wchar_Width width(2);
    QEL_SizeCDR v10(1, 0);
    errno = 0;
    EXPECT_FALSE(v10.write_wchar(L'A'));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_FALSE(v10.good_bit());
    // A refused write counts nothing, not even padding.
    EXPECT_EQ(0u, v10.total_length());
    // The good bit stays false after later successes.
    EXPECT_TRUE(v10.write_string("x"));
    EXPECT_FALSE(v10.good_bit());
    // The starting values differ from the expected 1 and 0, so both have to be written by
    // get_version.
    QEL_CDR::Octet major = 0, minor = 9;
    v10.get_version(major, minor);
    EXPECT_EQ(1, major);
    EXPECT_EQ(0, minor);
  }
  // A width of 0 is refused with a different error, EACCES, where GIOP 1.0 above gave EINVAL.
  Wchar_Width width(0);
  QEL_SizeCDR v12;
  errno = 0;
  EXPECT_FALSE(v12.write_wstring(L"ab"));
  EXPECT_EQ(EACCES, errno);
  EXPECT_FALSE(v12.good_bit());
  EXPECT_EQ(0u, v12.total_length());
}

TEST(SizeCDR_Test, SizesBeyondThirtyTwoBitsClearTheGoodBit) {
  QEL_SizeCDR size;
  errno = 0;
  // 16 * 4294967295 is 68719476720. Cut to 32 bits it would look like a valid 4294967280, so the
  // call has to fail and leave the total alone. The null pointer does no harm, as a size stream
  // needs only the count.
  EXPECT_FALSE(size.write_array(nullptr, 16, 8, 0xFFFFFFFFu));
  EXPECT_EQ(EOVERFLOW, errno);
  EXPECT_FALSE(size.good_bit());
  EXPECT_EQ(0u, size.total_length());
  QEL_SizeCDR odd;
  odd.adjust(3); // an alignment of 3 means nothing
  EXPECT_FALSE(odd.good_bit());
}

// ---------------------------------------------------------------------------
// Agreement with the output stream

// One randomly chosen typed write, made the same way on any writer; what
// the write returned.
template <class WRITER>
bool write_one(WRITER &w, unsigned op, uint32_t n,
               const std::vector<uint8_t> &data, const std::wstring &wide,
               const std::string &text) {
  const auto *octets = data.data();
  // Both writers must offer the same write functions, and the arguments depend on nothing but the
  // parameters, so two calls with equal parameters ask for the same write. The caller draws op
  // from 0 to 21; 21 lands in the default case.
  switch (op) {
  case 0:
    return w.write_octet(static_cast<uint8_t>(n));
  case 1:
    return w.write_boolean(n % 2 == 0);
  case 2:
    return w.write_char(static_cast<char>('a' + n % 26));
  case 3:
    return w.write_short(static_cast<int16_t>(n));
  case 4:
    return w.write_ulong(n);
  case 5:
    // The shift takes values of n from 4096 up past 32 bits, so the upper half of the number is
    // used too.
    return w.write_longlong(static_cast<int64_t>(n) << 20);
  case 6:
    return w.write_double(n / 3.0);
  case 7:
    return w.write_float(static_cast<float>(n));
  case 8: {
    QEL_CDR::LongDouble ld;
    ld.assign(n * 0.25);
    return w.write_longdouble(ld);
  }
  case 9:
    // The remainder keeps the length below the size of the text, and 0 is possible, so empty
    // strings occur as well.
    return w.write_string(static_cast<uint32_t>(n % text.size()), text.c_str());
  case 10:
    return w.write_wstring(static_cast<uint32_t>(n % wide.size()),
                           wide.c_str());
  case 11:
    // These values start at 0x100, so none of them fits in a single octet.
    return w.write_wchar(static_cast<wchar_t>(0x100 + n % 100));
  case 12:
    return w.write_wchar_array(wide.c_str(),
                               static_cast<uint32_t>(n % wide.size()));
  case 13:
    // The limits here and below keep each array inside the 2048 octets of data: at most 699
    // octets, 299 shorts (598), 149 longs (596) or 79 doubles (632).
    return w.write_octet_array(octets, n % 700);
  case 14:
    return w.write_short_array(reinterpret_cast<const int16_t *>(octets),
                               n % 300);
  case 15:
    return w.write_long_array(reinterpret_cast<const int32_t *>(octets),
                              n % 150);
  case 16:
    return w.write_double_array(reinterpret_cast<const double *>(octets),
                                n % 80);
  case 17: {
    const bool flags[5] = {true, false, true, true, false};
    return w.write_boolean_array(flags, n % 5);
  }
  case 18:
    // With n below 5000 this gives -5000 to -1, negative numbers of one to four digits.
    return w.write_fixed(
        QEL_CDR::Fixed::from_integer(static_cast<long long>(n) - 5000));
  case 19:
    // One value of n in four passes a null pointer, which both writers have to treat alike.
    return w.write_wstring(n % 4 == 0 ? nullptr : wide.c_str());
  case 20:
    return w.write_string(n % 4 == 0 ? nullptr : text.c_str());
  default: {
    QEL_String_Base<char> s(text.c_str(), n % text.size());
    return w << s;
  }
  }
}

TEST(SizeCDR_Test, CountsExactlyWhatTheOutputStreamWrites) {
  std::vector<uint8_t> data(2048);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 31);
  const std::wstring wide = L"wide characters \x263A here";
  const std::string text = "narrow text of some length";
  // The fixed seed makes each run produce the same sequence, so a reported step can be reproduced.
  std::mt19937 random(20240611);
  for (size_t width : {4u, 2u, 1u, 0u}) {
    Wchar_Width setting(width);
    for (QEL_CDR::Octet minor : {0, 1, 2}) {
      for (int round = 0; round < 20; ++round) {
        QEL_OutputCDR out(0, QEL_CDR::BYTE_ORDER_NATIVE, nullptr, nullptr,
                          nullptr, 256, 1, minor);
        QEL_SizeCDR size(1, minor);
        for (int step = 0; step < 60; ++step) {
          const unsigned op = random() % 22;
          // op and n are drawn once, outside the assertion, so that both writers get the same
          // pair.
          const uint32_t n = static_cast<uint32_t>(random() % 5000);
          // The results are compared with each other and not with true: some widths and versions
          // refuse wide characters, and then both streams must refuse.
          ASSERT_EQ(write_one(out, op, n, data, wide, text),
                    write_one(size, op, n, data, wide, text))
              << "op " << op;
          // Comparing after each step names the first operation that disagrees. The streams are
          // reused after a refused write, so counting beyond a failure is covered too.
          ASSERT_EQ(out.total_length(), size.total_length())
              << "width " << width << " GIOP 1." << int(minor) << " op " << op
              << " n " << n << " step " << step;
          ASSERT_EQ(out.good_bit(), size.good_bit()) << "op " << op;
        }
      }
    }
  }
}

} // namespace
