/*
 * Checks the code set registry against a hand-written table: its contents and order, lookup by
 * name and by id, the maximum character width and the compatibility query. One array of expected
 * rows drives the table comparison, the two-way lookup and the self-compatibility check, so an
 * entry added to the registry needs a row here at the same position. The lookups return 1 for a
 * hit and 0 for a miss, and the tests pin what happens to the caller's outputs in both cases. A
 * character set array handed out by a lookup belongs to the caller, who frees it with delete[].
 */
#include "qel/Codeset_Registry.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "support/Counting_Allocator.h"

namespace {

typedef QEL_Codeset_Registry Registry;

struct Known_Codeset {
  const char *desc;
  const char *name;
  uint32_t id;
  uint16_t char_set;
  int max_bytes;
};

// The OSF registry values other ORBs send and expect; written out here
// independently of the table so a slip in either shows.
const Known_Codeset known[] = {
    {"ISO/IEC 10646-1:1993; UCS-2, Level 1", "UCS-2", 0x00010100, 0x1000, 2},
    {"ISO 8859-1:1987; Latin Alphabet No. 1", "ISO8859_1", 0x00010001, 0x0011,
     1},
    {"IBM-1047 (CCSID 01047); Latin-1 Open System", "EBCDIC", 0x10020417,
     0x0011, 1},
    {"ISO/IEC 10646-1:1993; UCS-4, Level 1", "UCS-4", 0x00010104, 0x1000, 4},
    {"ISO/IEC 10646-1:1993; UTF-16, UCS Transformation Format 16-bit form",
     "UTF-16", 0x00010109, 0x1000, 2},
    {"X/Open UTF-8; UCS Transformation Format 8 (UTF-8)", "UTF-8", 0x05010001,
     0x1000, 6},
    {"ISO/IEC 8859-5:1988; Latin-Cyrillic Alphabet", "ISO-8859-5", 0x00010005,
     0x0015, 1},
    {"IBM-1251 (CCSID 01251); MS Windows Cyrillic", "CP1251", 0x100204E3,
     0x0015, 1},
    {"IBM-855 (CCSID 04951); Cyrillic Personal Computer", "CP855", 0x10021357,
     0x0015, 1},
};
const size_t known_count = sizeof(known) / sizeof(known[0]);

const uint32_t absent_id = 0x00010020; // a real OSF id we do not carry

TEST(Codeset_Registry, TableHoldsExactlyTheKnownCodesetsInOrder) {
  // Must stop the test on a mismatch: the loop below indexes the registry's array with this count
  // and would run past its end if the registry were shorter.
  ASSERT_EQ(known_count, Registry::num_registry_entries_);
  for (size_t i = 0; i < known_count; ++i) {
    SCOPED_TRACE(known[i].name);
    const Registry::registry_entry &e = Registry::registry_db_[i];
    EXPECT_STREQ(known[i].desc, e.desc_);
    EXPECT_STREQ(known[i].name, e.loc_name_);
    EXPECT_EQ(known[i].id, e.codeset_id_);
    EXPECT_EQ(1, e.num_sets_);
    EXPECT_EQ(known[i].char_set, e.char_sets_[0]);
    EXPECT_EQ(known[i].max_bytes, e.max_bytes_);
  }
}

TEST(Codeset_Registry, NamesAndIdsMapBothWays) {
  for (const Known_Codeset &k : known) {
    SCOPED_TRACE(k.name);
    uint32_t id = 0;
    uint16_t count = 0;
    uint16_t *sets = nullptr;
    ASSERT_EQ(1, Registry::locale_to_registry_i(k.name, id, &count, &sets));
    EXPECT_EQ(k.id, id);
    ASSERT_EQ(1, count);
    ASSERT_NE(nullptr, sets);
    EXPECT_EQ(k.char_set, sets[0]);
    delete[] sets;

    // Longer than any registered name, so a lookup that overwrote just the front of the old text
    // would fail both the comparison and the length check.
    QEL_String_Base<char> name("stale text that must go");
    // Reset both outputs, so that results of the first lookup cannot satisfy the checks on the
    // second; the old pointer has also just been freed.
    count = 0;
    sets = nullptr;
    ASSERT_EQ(1, Registry::registry_to_locale_i(k.id, name, &count, &sets));
    EXPECT_STREQ(k.name, name.c_str());
    EXPECT_EQ(std::strlen(k.name), name.length());
    ASSERT_EQ(1, count);
    ASSERT_NE(nullptr, sets);
    EXPECT_EQ(k.char_set, sets[0]);
    delete[] sets;

    EXPECT_EQ(k.max_bytes, Registry::get_max_bytes_i(k.id));
  }
}

TEST(Codeset_Registry, OptionalOutputsMayBeSkipped) {
  uint32_t id = 0;
  EXPECT_EQ(1, Registry::locale_to_registry_i("EBCDIC", id));
  EXPECT_EQ(0x10020417u, id);

  uint16_t count = 0;
  // Either optional output may be null by itself. With no place for the array there is nothing to
  // free here, unlike in the UCS-4 case below.
  EXPECT_EQ(1, Registry::locale_to_registry_i("UTF-16", id, &count, nullptr));
  EXPECT_EQ(0x00010109u, id);
  EXPECT_EQ(1, count);

  uint16_t *sets = nullptr;
  EXPECT_EQ(1, Registry::locale_to_registry_i("UCS-4", id, nullptr, &sets));
  ASSERT_NE(nullptr, sets);
  EXPECT_EQ(0x1000, sets[0]);
  delete[] sets;

  QEL_String_Base<char> name;
  EXPECT_EQ(1, Registry::registry_to_locale_i(0x100204E3, name));
  EXPECT_STREQ("CP1251", name.c_str());
}

TEST(Codeset_Registry, UnknownNamesAndIdsLeaveOutputsUntouched) {
  // Matching is exact: case, prefixes and trailing blanks all miss.
  const char *misses[] = {"utf-8", "UTF", "UTF-8 ", "", "ISO8859-1"};
  for (const char *miss : misses) {
    SCOPED_TRACE(miss);
    // 77 is neither a registered id nor a possible count, so any write to these outputs shows.
    uint32_t id = 77;
    uint16_t count = 77;
    // A non-null marker address for comparison, never read through or freed. Starting from null
    // would hide a lookup that resets the pointer on a miss.
    uint16_t *sets = reinterpret_cast<uint16_t *>(&id);
    EXPECT_EQ(0, Registry::locale_to_registry_i(miss, id, &count, &sets));
    EXPECT_EQ(77u, id);
    EXPECT_EQ(77, count);
    EXPECT_EQ(reinterpret_cast<uint16_t *>(&id), sets);
  }

  uint32_t id = 77;
  errno = 0;
  // A null name returns 0 like an unknown one, but also sets errno to EINVAL.
  EXPECT_EQ(0, Registry::locale_to_registry_i(nullptr, id));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(77u, id);

  QEL_String_Base<char> name("kept");
  uint16_t count = 77;
  uint16_t *sets = nullptr;
  EXPECT_EQ(0, Registry::registry_to_locale_i(absent_id, name, &count, &sets));
  EXPECT_STREQ("kept", name.c_str());
  EXPECT_EQ(77, count);
  EXPECT_EQ(nullptr, sets);

  // Zero means the id is unknown; registered entries have a width of at least 1.
  EXPECT_EQ(0, Registry::get_max_bytes_i(absent_id));
  EXPECT_EQ(0, Registry::get_max_bytes_i(0));
}

TEST(Codeset_Registry, FailedNameCopyLeavesOutputsUntouchedAndLeaksNothing) {
  qel_test::Counting_Allocator alloc;
  {
    // The inner scope destroys the string before the allocator's outstanding count is read, so
    // memory the string still owns does not count as a leak.
    QEL_String_Base<char> name(&alloc);
    // Makes the string's very next allocation fail; the -1 below lifts the limit again.
    alloc.fail_after(0);
    uint16_t count = 77;
    uint16_t *sets = nullptr;
    errno = 0;
    EXPECT_EQ(0,
              Registry::registry_to_locale_i(0x05010001, name, &count, &sets));
    EXPECT_EQ(ENOMEM, errno);
    EXPECT_EQ(0u, name.length());
    EXPECT_EQ(77, count);
    EXPECT_EQ(nullptr, sets); // the copied sets were freed, not handed out

    alloc.fail_after(-1);
    // The same string and outputs are used again, which shows that the failed copy left them in a
    // usable state.
    EXPECT_EQ(1,
              Registry::registry_to_locale_i(0x05010001, name, &count, &sets));
    EXPECT_STREQ("UTF-8", name.c_str());
    delete[] sets;
  }
  EXPECT_EQ(0u, alloc.outstanding());
}

TEST(Codeset_Registry, CompatibleWhenBothKnownAndSharingACharacterSet) {
  struct Case {
    uint32_t a, b;
    int expected;
  };
  // Expected results follow from the character sets in the table: UCS-2 and UTF-8 both list 0x1000
  // and match, while Latin-1 has 0x0011 and Latin-Cyrillic 0x0015 and do not.
  const Case cases[] = {
      {0x00010100, 0x05010001, 1}, // UCS-2 and UTF-8: both Unicode
      {0x00010104, 0x00010109, 1}, // UCS-4 and UTF-16
      {0x00010001, 0x10020417, 1}, // Latin-1 and EBCDIC Latin-1
      {0x100204E3, 0x10021357, 1}, // two Cyrillic code pages
      {0x00010001, 0x00010005, 0}, // Latin-1 and Latin-Cyrillic
      {0x05010001, 0x00010001, 0}, // Unicode and Latin-1
      {0x00010001, absent_id, 0},
      {absent_id, absent_id, 0}, // absent is not compatible with itself
      {0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " " << c.b);
    EXPECT_EQ(c.expected, Registry::is_compatible_i(c.a, c.b));
    // The answer must not depend on the order of the arguments.
    EXPECT_EQ(c.expected, Registry::is_compatible_i(c.b, c.a));
  }
  for (const Known_Codeset &k : known)
    EXPECT_EQ(1, Registry::is_compatible_i(k.id, k.id)) << k.name;
}

} // namespace
