// One conformance suite over the four operation table kinds, then what
// only the perfect-hash and the dynamic kinds do.

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Log_Capture.h"
#include "support/Operation_Tables.h"

namespace {

using zot_test::direct_skeleton;
using zot_test::policy_operation_count;
using zot_test::policy_operations;
using zot_test::skeleton;

// The same lookups run against binary search, linear search, perfect hash and dynamic hash tables,
// with the rows from policy_operations as the reference for names and skeletons. A Kind supplies
// what differs: how to build the table and what a miss writes to the log. The fixture builds its
// table from the test's Kind, and Quiet_Log captures the text that is compared with miss. The
// closing tests build the dynamic table directly, to reach its bucket count, its name storage and
// its errno values.
struct Kind {
  const char *name;
  std::function<ZOT_Operation_Table *()> make;
  // The log text of a miss of a name of `length` characters that the log
  // shows as `shown` ("" when the kind logs none).
  std::function<std::string(const std::string &shown, size_t length)> miss;
};

// The search tables log no length, so their lambdas ignore it. The dynamic table logs nothing on a
// miss, and its empty string lets the shared tests demand silence with the same comparison.
std::vector<Kind> kinds() {
  return {{"binary search",
           [] { return new zot_test::Policy_Binary_Search_OpTable; },
           [](const std::string &shown, size_t) {
             return "ZOT_Binary_Search_Table:find failed\noperation '" + shown +
                    "' is not in the table\n";
           }},
          {"linear search",
           [] { return new zot_test::Policy_Linear_Search_OpTable; },
           [](const std::string &shown, size_t) {
             return "ZOT_Linear_Search_Table:find failed\noperation '" + shown +
                    "' is not in the table\n";
           }},
          {"perfect hash",
           [] { return new zot_test::Policy_Perfect_Hash_OpTable; },
           [](const std::string &shown, size_t length) {
             // The length is the one the caller passed to find, so a miss of "cop" shows length=3.
             return "ZOT_Perfect_Hash_OpTable:find for operation '" + shown +
                    "' (length=" + std::to_string(length) + ") failed\n";
           }},
          {"dynamic hash", [] { return zot_test::policy_dynamic_table(); },
           [](const std::string &, size_t) { return std::string(); }}};
}

unsigned int length_of(const char *name) {
  return static_cast<unsigned int>(std::strlen(name));
}

class Operation_Tables : public ::testing::TestWithParam<Kind> {
protected:
  // gtest constructs the fixture anew for each test, so a bind in one test cannot reach another.
  // The unique_ptr takes ownership of what make allocates.
  std::unique_ptr<ZOT_Operation_Table> table_{GetParam().make()};
};

TEST_P(Operation_Tables, EveryOperationFindsItsSkeletons) {
  const ZOT_operation_db_entry *rows = policy_operations();
  for (unsigned int i = 0; i < policy_operation_count; ++i) {
    SCOPED_TRACE(rows[i].opname);
    const unsigned int length = length_of(rows[i].opname);
    ZOT_Skeleton skel = nullptr;
    ASSERT_EQ(0, table_->find(rows[i].opname, skel, length));
    EXPECT_EQ(rows[i].skel_ptr, skel);
    // Starts from a skeleton that no row should hold, so a find that returns 0 without storing a
    // result is caught even where the row's pointer is null.
    ZOT_Collocated_Skeleton direct = &direct_skeleton<99>;
    ASSERT_EQ(0, table_->find(rows[i].opname, direct,
                              ZOT::ZOT_CS_DIRECT_STRATEGY, length));
    EXPECT_EQ(rows[i].direct_skel_ptr, direct);
  }
}

TEST_P(Operation_Tables, ThruPoaStrategyIsRefusedEvenForAKnownName) {
  qel_test::Quiet_Log quiet;
  ZOT_Collocated_Skeleton direct = &direct_skeleton<99>;
  // "copy" is in the table and 4 is its true length, so the strategy is the sole ground for
  // refusal. The caller's pointer must stay as it was, and nothing is logged because no name was
  // missed.
  EXPECT_EQ(-1, table_->find("copy", direct, ZOT::ZOT_CS_THRU_POA_STRATEGY, 4));
  EXPECT_EQ(&direct_skeleton<99>, direct);
  EXPECT_EQ(-1, table_->find("copy", direct, ZOT::ZOT_CS_REMOTE_STRATEGY, 4));
  EXPECT_EQ("", quiet.text());
}

TEST_P(Operation_Tables, NearNamesAreMissesAndLoggedAsTheKindLogs) {
  // Names one character short or long, in another case, or with a trailing space catch a table
  // that compares prefixes or trusts a hash without comparing the text. The empty name checks the
  // lower bound.
  const std::vector<std::string> misses = {"cop",
                                           "copyy",
                                           "Copy",
                                           "_is_",
                                           "_is_a_",
                                           "destroy ",
                                           "",
                                           "_comp",
                                           "_get_policy_typ",
                                           "_get_policy_type_",
                                           "unknown_operation"};
  for (const std::string &name : misses) {
    SCOPED_TRACE("'" + name + "'");
    qel_test::Quiet_Log quiet;
    ZOT_Skeleton skel = &skeleton<99>;
    EXPECT_EQ(-1, table_->find(name.c_str(), skel, length_of(name.c_str())));
    ZOT_Collocated_Skeleton direct = nullptr;
    EXPECT_EQ(-1,
              table_->find(name.c_str(), direct, ZOT::ZOT_CS_DIRECT_STRATEGY,
                           length_of(name.c_str())));
    const std::string line = GetParam().miss(name, name.size());
    // Two lookups missed, one for each skeleton type, so the line must appear twice. For the
    // dynamic kind this is still the empty string.
    EXPECT_EQ(line + line, quiet.text());
  }
}

TEST_P(Operation_Tables, NullNameIsAMiss) {
  qel_test::Quiet_Log quiet;
  ZOT_Skeleton skel = nullptr;
  // A nonzero length with a null name must not lead the table to read through the pointer. The
  // second lookup passes 0, and the perfect hash log shows both lengths as given.
  EXPECT_EQ(-1, table_->find(nullptr, skel, 4));
  ZOT_Collocated_Skeleton direct = nullptr;
  EXPECT_EQ(-1, table_->find(nullptr, direct, ZOT::ZOT_CS_DIRECT_STRATEGY, 0));
  EXPECT_EQ(GetParam().miss("<null string>", 4) +
                GetParam().miss("<null string>", 0),
            quiet.text());
}

// The name comes from a client: the log shows it escaped, on one line.
TEST_P(Operation_Tables, ControlOctetsInAMissedNameAreEscaped) {
  // The quote and newline imitate the end of one record and the start of another. The rest covers
  // a control octet, DEL, an octet above 0x7F and the backslash.
  const std::string forged = "copy' failed\nZOT (1|1) forged\x01\x7f\xff\\";
  qel_test::Quiet_Log quiet;
  ZOT_Skeleton skel = nullptr;
  ASSERT_EQ(-1, table_->find(forged.c_str(), skel, length_of(forged.c_str())));
  // The backslash is escaped as well, so an escape in the log cannot be confused with the same
  // characters in a name. The length stays that of the raw name, where the newline counts as 1 and
  // not as the 4 characters shown.
  const std::string line = GetParam().miss(
      "copy' failed\\x0AZOT (1|1) forged\\x01\\x7F\\xFF\\x5C", forged.size());
  EXPECT_EQ(line, quiet.text());
  // One record, an error, for the kinds that log a miss.
  ASSERT_EQ(line.empty() ? 0U : 1U, quiet.capture.texts.size());
  for (const unsigned long type : quiet.capture.types)
    EXPECT_EQ(static_cast<unsigned long>(LM_ERROR), type);
}

TEST_P(Operation_Tables, BindingAKnownNameKeepsTheFirstSkeletons) {
  ZOT::Operation_Skeletons other;
  other.skel_ptr = &skeleton<42>;
  other.direct_skel_ptr = &direct_skeleton<42>;
  // The dynamic table reports a duplicate with 1, while the other kinds return 0. In both cases
  // the lookup below must still give the original skeleton.
  const int expected = std::string(GetParam().name) == "dynamic hash" ? 1 : 0;
  EXPECT_EQ(expected, table_->bind("copy", other));
  ZOT_Skeleton skel = nullptr;
  ASSERT_EQ(0, table_->find("copy", skel, 4));
  EXPECT_EQ(&skeleton<6>, skel);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Operation_Tables, ::testing::ValuesIn(kinds()),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                           // Test names may not contain spaces, so "binary search" becomes
                           // "binary_search".
                           std::string name = info.param.name;
                           for (char &c : name)
                             if (c == ' ')
                               c = '_';
                           return name;
                         });

TEST(Dynamic_Hash_OpTable, KeepsItsOwnCopyOfEachName) {
  std::unique_ptr<ZOT_Dynamic_Hash_OpTable> table(
      zot_test::policy_dynamic_table());
  std::string name = "added_later";
  ZOT::Operation_Skeletons skels;
  skels.skel_ptr = &skeleton<50>;
  ASSERT_EQ(0, table->bind(name.c_str(), skels));
  // Overwrites the caller's characters at the same length. A table that had kept the pointer would
  // now hold eleven x's, fail the first lookup and succeed in the second.
  name.assign(name.size(), 'x');
  ZOT_Skeleton skel = nullptr;
  ASSERT_EQ(0, table->find("added_later", skel, 11));
  EXPECT_EQ(&skeleton<50>, skel);
  // Cleared so that ENOENT can only come from the lookup that follows.
  errno = 0;
  EXPECT_EQ(-1, table->find(name.c_str(), skel, 11));
  EXPECT_EQ(ENOENT, errno);
}

TEST(Dynamic_Hash_OpTable, OneBucketHoldsEveryName) {
  // With a single bucket the names all collide, so only comparing the text can pick the right row.
  std::unique_ptr<ZOT_Dynamic_Hash_OpTable> table(
      zot_test::policy_dynamic_table(1));
  const ZOT_operation_db_entry *rows = policy_operations();
  for (unsigned int i = 0; i < policy_operation_count; ++i) {
    ZOT_Skeleton skel = nullptr;
    ASSERT_EQ(0, table->find(rows[i].opname, skel)) << rows[i].opname;
    EXPECT_EQ(rows[i].skel_ptr, skel);
  }
}

TEST(Dynamic_Hash_OpTable, WithoutBucketsEveryCallFails) {
  qel_test::Quiet_Log quiet;
  // Construction still yields an object, so the failure shows only in the log and in the calls
  // that follow.
  std::unique_ptr<ZOT_Dynamic_Hash_OpTable> table(
      zot_test::policy_dynamic_table(0));
  // The map's own refusal, then each row's.
  EXPECT_NE(std::string::npos, quiet.text().find("bind failed"));
  ZOT_Skeleton skel = nullptr;
  EXPECT_EQ(-1, table->find("copy", skel, 4));
  ZOT_Collocated_Skeleton direct = nullptr;
  EXPECT_EQ(-1, table->find("copy", direct, ZOT::ZOT_CS_DIRECT_STRATEGY, 4));
  errno = 0;
  EXPECT_EQ(-1, table->bind("copy", ZOT::Operation_Skeletons()));
  EXPECT_EQ(ENOMEM, errno);
}

} // namespace
