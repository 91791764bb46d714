// Object ids to and from strings and wide strings: bytes copied as they
// are, nothing encoded or checked.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"
#include "zot/portable_server/ObjectId_Conversions.h"

namespace {

namespace PS = PortableServer;

std::vector<unsigned char> bytes_of(const PS::ObjectId &id) {
  return std::vector<unsigned char>(id.get_buffer(),
                                    id.get_buffer() + id.length());
}

// The constructor argument only reserves room, so the length has to be set before the bytes are
// copied in. An empty vector skips the copy because its data() may be null.
PS::ObjectId id_of(const std::vector<unsigned char> &bytes) {
  PS::ObjectId id(static_cast<CORBA::ULong>(bytes.size()));
  id.length(static_cast<CORBA::ULong>(bytes.size()));
  if (!bytes.empty())
    std::memcpy(id.get_buffer(), bytes.data(), bytes.size());
  return id;
}

TEST(ObjectId_Strings, StringsRoundTripByteForByte) {
  // The empty text must give an id of length 0, not a null pointer. The tab and the 0xff byte
  // would show up any escaping or character set conversion.
  const std::string texts[] = {"", "abc", "a b\tc\xff", "RootPOA/child"};
  for (const std::string &text : texts) {
    SCOPED_TRACE(text);
    std::unique_ptr<PS::ObjectId> id(PS::string_to_ObjectId(text.c_str()));
    ASSERT_NE(nullptr, id);
    EXPECT_EQ(std::vector<unsigned char>(text.begin(), text.end()),
              bytes_of(*id));
    CORBA::String_var back = PS::ObjectId_to_string(*id);
    EXPECT_EQ(text, back.in());
  }
}

TEST(ObjectId_Strings, ZeroByteEndsTheTextButIsCopied) {
  const PS::ObjectId id = id_of({'a', 'b', 0, 'c', 'd'});
  CORBA::String_var text = PS::ObjectId_to_string(id);
  EXPECT_STREQ("ab", text.in());
  // Six bytes are compared: the five of the id and the terminator added after them. EXPECT_STREQ
  // stops at the embedded zero and cannot see 'c' and 'd'.
  EXPECT_EQ(0, std::memcmp(text.in(), "ab\0cd", 6));
}

TEST(ObjectId_Strings, WideCharactersAreFourHostOrderOctetsEach) {
  // 0x1F600 does not fit in 16 bits, so a conversion through two-byte units would lose part of it.
  // Two characters of four octets give the length 8; the terminator is not part of the id, but the
  // conversion back adds it, hence the compare over sizeof wide.
  const CORBA::WChar wide[] = {L'A', 0x1F600, 0};
  std::unique_ptr<PS::ObjectId> id(PS::wstring_to_ObjectId(wide));
  ASSERT_NE(nullptr, id);
  ASSERT_EQ(8U, id->length());
  EXPECT_EQ(0, std::memcmp(id->get_buffer(), wide, 8));
  CORBA::WString_var back = PS::ObjectId_to_wstring(*id);
  EXPECT_EQ(0, std::memcmp(back.in(), wide, sizeof wide));

  std::unique_ptr<PS::ObjectId> empty(PS::wstring_to_ObjectId(L""));
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0U, empty->length());
  CORBA::WString_var none = PS::ObjectId_to_wstring(*empty);
  EXPECT_EQ(0, none.in()[0]);
}

TEST(ObjectId_Strings, PartialLastWideCharacterIsZeroFilled) {
  for (CORBA::ULong length : {1U, 2U, 3U, 5U, 7U}) {
    SCOPED_TRACE(length);
    std::vector<unsigned char> bytes(length, 0xAB);
    CORBA::WString_var text = PS::ObjectId_to_wstring(id_of(bytes));
    // Rounds up to whole characters: 5 bytes give (5 + 3) / 4 = 2 characters, so the wanted text
    // is five 0xAB and three zero bytes, with the terminator at index 2.
    const CORBA::ULong chars = (length + 3) / 4;
    std::vector<unsigned char> want(chars * 4, 0);
    std::memcpy(want.data(), bytes.data(), length);
    EXPECT_EQ(0, std::memcmp(text.in(), want.data(), want.size()));
    EXPECT_EQ(0, text.in()[chars]);
  }
}

TEST(ObjectId_Strings, NullTextIsABadParameter) {
  EXPECT_THROW(PS::string_to_ObjectId(nullptr), CORBA::BAD_PARAM);
  EXPECT_THROW(PS::wstring_to_ObjectId(nullptr), CORBA::BAD_PARAM);
}

} // namespace
