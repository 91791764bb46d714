/*
 * Checks how UUIDs are parsed, printed, compared and assigned. The text form is built from the
 * fields and kept between calls, so several tests print a value first, change it, and print again
 * to catch a stale text. Parsing happens in the constructor, which reports refused input through
 * the log, and parse_log captures that output for comparison.
 */
#include "qel/UUID.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/Stderr_Capture.h"

namespace {

using qel_test::stderr_of;
using QEL_Utils::UUID;

const char NIL_TEXT[] = "00000000-0000-0000-0000-000000000000";
const char V1_TEXT[] = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

// What parsing `text` logs.
std::string parse_log(const char *text) {
  // The UUID is built inside the callback, since its constructor does the logging.
  return stderr_of([text] {
    UUID u(text);
    return 0;
  });
}

TEST(UUID, NilConstantAndDefaultAreTheNilText) {
  EXPECT_STREQ(NIL_TEXT, UUID::NIL_UUID.to_string());
  const UUID fresh;
  EXPECT_EQ(UUID::NIL_UUID, fresh);
  EXPECT_STREQ(NIL_TEXT, fresh.to_string());
  EXPECT_STREQ("", UUID::NIL_UUID.thread_id());
  EXPECT_STREQ("", UUID::NIL_UUID.process_id());

  const UUID from_text(NIL_TEXT);
  EXPECT_EQ(UUID::NIL_UUID, from_text);
  EXPECT_STREQ(NIL_TEXT, from_text.to_string());
}

TEST(UUID, ParsesFieldsAndPrintsLowerCase) {
  const UUID u("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  EXPECT_EQ(0x6ba7b810u, u.time_low());
  EXPECT_EQ(0x9dad, u.time_mid());
  EXPECT_EQ(0x11d1, u.time_hi_and_version());
  EXPECT_EQ(0x80, u.clock_seq_hi_and_reserved());
  EXPECT_EQ(0xb4, u.clock_seq_low());
  const uint8_t node[6] = {0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  EXPECT_EQ(0, std::memcmp(node, u.node(), 6));
  EXPECT_STREQ(V1_TEXT, u.to_string());
  // The kept text is the same on every call.
  EXPECT_EQ(u.to_string(), u.to_string());

  EXPECT_EQ(UUID(V1_TEXT), u);
  EXPECT_NE(UUID::NIL_UUID, u);
}

TEST(UUID, ComparisonCoversEveryFieldAndBothIds) {
  const UUID base(V1_TEXT);
  UUID other(base);
  EXPECT_EQ(base, other);
  other.clock_seq_low(0xb5);
  EXPECT_NE(base, other);

  UUID node_differs(base);
  const uint8_t node[6] = {0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc9};
  node_differs.node(node);
  EXPECT_NE(base, node_differs);

  UUID with_thread(base);
  with_thread.thread_id("12");
  EXPECT_NE(base, with_thread);
  UUID with_process(base);
  with_process.process_id("12");
  // The same "12" sits in the thread id of one and the process id of the other; comparing the two
  // ids joined together would wrongly call them equal.
  EXPECT_NE(with_thread, with_process);
}

TEST(UUID, ExtendedVariantCarriesThreadAndProcessIds) {
  // The byte c0 in the fourth group selects the variant with ids: after the 36 characters of the
  // plain form come "-140001" for the thread and "-4242" for the process.
  const char text[] = "6ba7b810-9dad-11d1-c0b4-00c04fd430c8-140001-4242";
  const UUID u(text);
  EXPECT_STREQ("140001", u.thread_id());
  EXPECT_STREQ("4242", u.process_id());
  EXPECT_STREQ(text, u.to_string());

  // Variant 0x80 ignores a trailing text.
  const UUID plain("6ba7b810-9dad-11d1-80b4-00c04fd430c8-1-2");
  EXPECT_STREQ("", plain.thread_id());
  EXPECT_STREQ(V1_TEXT, plain.to_string());
}

// Each text departs from a valid one in a single way: 35 characters instead of 36, version 2,
// variant byte 40, variant c0 with no ids or with no dash between them, a letter that is not
// hexadecimal, and a '+' where the text should end or a dash follow.
TEST(UUID, RefusedTextsLogAndKeepWhatWasRead) {
  const struct {
    const char *text;
    const char *log;
  } cases[] = {
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c",
       " QEL_UUID::from_string_i - IllegalArgument (incorrect string "
       "length)\n"},
      {"6ba7b810-9dad-21d1-80b4-00c04fd430c8",
       "QEL_UUID::from_string_i - IllegalArgument (unsupported version)\n"},
      {"6ba7b810-9dad-11d1-40b4-00c04fd430c8",
       "QEL_UUID::from_string_i - IllegalArgument (unsupported variant)\n"},
      {"6ba7b810-9dad-11d1-c0b4-00c04fd430c8",
       "QEL_UUID::from_string_i - IllegalArgument (Missing Thread and "
       "Process Id)\n"},
      {"6ba7b810-9dad-11d1-c0b4-00c04fd430c8-nodash",
       "QEL_UUID::from_string_i - IllegalArgument (Thread and Process Id "
       "format incorrect)\n"},
      {"6ba7b810-9dad-11d1-80b4-X0c04fd430c8",
       "UUID::from_string_i - IllegalArgument (invalid string "
       "representation)\n"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8+extra",
       "QEL_UUID::from_string_i - IllegalArgument (invalid string "
       "representation)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string log = parse_log(c.text);
    // The length error starts with the source file's name.
    if (std::strstr(c.log, "length") != nullptr) {
      // Stops here if the log is shorter than the expected ending; the subtraction below is
      // unsigned and would wrap around.
      ASSERT_GE(log.size(), std::strlen(c.log));
      EXPECT_EQ(c.log, log.substr(log.size() - std::strlen(c.log)));
      EXPECT_NE(std::string::npos, log.find("UUID"));
    } else {
      EXPECT_EQ(c.log, log);
    }
  }

  // Too short: still nil.
  EXPECT_EQ(UUID::NIL_UUID, UUID("6ba7b810-9dad-11d1-80b4-00c04fd430c"));
  EXPECT_EQ(UUID::NIL_UUID, UUID(nullptr));
  // Version 2 is refused after the fields were stored.
  const UUID v2("6ba7b810-9dad-21d1-80b4-00c04fd430c8");
  // The refusal does not reset the object, so the version digit 2 can still be read and printed.
  EXPECT_EQ(0x21d1, v2.time_hi_and_version());
  EXPECT_STREQ("6ba7b810-9dad-21d1-80b4-00c04fd430c8", v2.to_string());
}

TEST(UUID, AssignmentCopiesValueAndRefreshesTheText) {
  UUID a(V1_TEXT);
  // Makes a keep its text, so that the assignment below has something to invalidate.
  ASSERT_STREQ(V1_TEXT, a.to_string());
  const UUID b("6ba7b810-9dad-11d1-c0b4-00c04fd430c8-7-8");
  a = b;
  EXPECT_EQ(b, a);
  EXPECT_STREQ("6ba7b810-9dad-11d1-c0b4-00c04fd430c8-7-8", a.to_string());
  // Assigning an object to itself must not lose its value, ids included.
  UUID &self = a;
  a = self;
  EXPECT_EQ(b, a);
  // The nil value has no ids, so the "-7-8" from before has to vanish too.
  a = UUID::NIL_UUID;
  EXPECT_STREQ(NIL_TEXT, a.to_string());

  // A setter drops the kept text too.
  UUID c(V1_TEXT);
  ASSERT_STREQ(V1_TEXT, c.to_string());
  // The leading zero must be printed, as the first group has eight digits.
  c.time_low(0x01020304);
  EXPECT_STREQ("01020304-9dad-11d1-80b4-00c04fd430c8", c.to_string());
}

} // namespace
