#ifndef ZOT_TEST_SUPPORT_WIDE_CASES_H
#define ZOT_TEST_SUPPORT_WIDE_CASES_H

// The wide texts both ORBs send each other in the interoperability tests
// of the Wide interface (tests/interop/idl/Wide.idl): the omniORB peers
// and our tests include this table, so both sides check the same
// characters. Every character lies in the Basic Multilingual Plane and
// none is a surrogate or a byte-order mark, so that each travels as one
// UTF-16 unit.

#include <cstddef>
#include <string>
#include <vector>

namespace zot_test {

struct Wide_Case {
  const char *name;
  std::wstring text;
};

// 10000 characters walking the plane below the surrogates.
inline std::wstring long_wide_text() {
  std::wstring text(10000, L' ');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<wchar_t>(0x20 + (i * 37) % 0xD000);
  return text;
}

inline const std::vector<Wide_Case> &wide_cases() {
  static const std::vector<Wide_Case> cases = {
      {"empty", L""},
      {"ASCII", L"Hello, wide world!"},
      {"Unicode",
       L"Gr\u00FC\u00DFe \u20AC \u03A9\u03BC\u03AD\u03B3\u03B1 \u0416 "
       L"\u65E5\u672C\u8A9E \uD55C\uAD6D\uC5B4 \u2603 \u00FF\u0100 "
       L"\uFFFD\uFFFC"},
      {"long", long_wide_text()},
  };
  return cases;
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_WIDE_CASES_H
