/*
 * Puts a hierarchical store of sections and typed values through its operations, first in heap
 * memory and then in a memory-mapped file. The heap tests share a fixture that opens a store
 * before each test, and they reach its contents through the keys that open_section fills in. The
 * file tests open the pool in child processes only, so what one child wrote has to reach the next
 * through the file. A child's result comes back as a number, with 0 for a child whose checks held.
 * Many checks read errno after a failing call, so nothing that may change it can be put in
 * between.
 */
#include "qel/Configuration_Heap.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <csignal>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Malloc_T.h"
#include "qel/QEL.h"
#include "qel/Thread_Mutex.h"
#include "support/File_Size_Limit.h"
#include "support/Forked_Test.h"

namespace {

typedef QEL_Configuration_Section_Key Key;
typedef QEL_String_Base<char> Text;

// gtest builds a new fixture object for each test, so no section or value carries over from one
// test to the next. Tests that need a second store or an unopened one make it locally.
class Heap_Config : public ::testing::Test {
protected:
  // A fatal failure here keeps gtest from running the test body, so the tests can rely on an
  // opened store.
  void SetUp() override { ASSERT_EQ(0, config.open()); }

  // Creates the missing parts of the path unless create is 0. ASSERT needs a function that returns
  // void, so a failure is only recorded here, with the path, and the caller still gets the key
  // back.
  Key open(const char *path, int create = 1) {
    Key key;
    EXPECT_EQ(0, config.open_section(config.root_section(), path, create, key))
        << path;
    return key;
  }
  // Turns each failure into the same text, so a missing value and a value of another type can both
  // be checked by comparing strings.
  std::string string_value(const Key &key, const char *name) {
    Text text;
    if (config.get_string_value(key, name, text) != 0)
      return "<none>";
    return text.c_str();
  }
  // The index has to start at 0, because that is what begins a new pass over the key. The loop
  // stops at any non-zero result, so an error yields a shorter list just as the normal end does.
  std::vector<std::string> sections(const Key &key) {
    std::vector<std::string> names;
    Text name;
    for (int i = 0; config.enumerate_sections(key, i, name) == 0; ++i)
      names.push_back(name.c_str());
    return names;
  }
  // open_section's result without create: 0, or errno.
  int lookup(const char *path) {
    // A fresh key for each lookup keeps the result independent of earlier ones. errno is read only
    // after a failure, since a successful call may leave an old number in it.
    Key key;
    return config.open_section(config.root_section(), path, 0, key) == 0
               ? 0
               : errno;
  }

  QEL_Configuration_Heap config;
};

// Each backslash starts a new level: "a\\b" makes a below the root and b below a. The root
// therefore lists only "a", and a lists only "b".
TEST_F(Heap_Config, APathIsCreatedBelowTheRootAndOpenedAgain) {
  // A second store, still empty, shows that a lookup without create fails with ENOENT instead of
  // quietly making the section.
  QEL_Configuration_Heap fresh;
  ASSERT_EQ(0, fresh.open());
  Key none;
  errno = 0;
  EXPECT_EQ(-1, fresh.open_section(fresh.root_section(), "a\\b", 0, none));
  EXPECT_EQ(ENOENT, errno);

  Key ab = open("a\\b");
  // The value is read back through two newly opened keys, one with create and one without. Both
  // have to lead to the existing section, not to a new empty one.
  ASSERT_EQ(0, config.set_string_value(ab, "v", Text("in b")));
  EXPECT_EQ("in b", string_value(open("a\\b"), "v"));
  EXPECT_EQ("in b", string_value(open("a\\b", 0), "v"));
  EXPECT_EQ(std::vector<std::string>{"a"}, sections(config.root_section()));
  EXPECT_EQ(std::vector<std::string>{"b"}, sections(open("a", 0)));
}

TEST_F(Heap_Config, ExpandPathTakesBothSeparatorsAndSkipsEmptyNames) {
  Key key;
  // The path splits into "", a, "", b and "". Only a and b count, so the key ends up at the
  // section that open_section calls "a\\b".
  ASSERT_EQ(0, config.expand_path(config.root_section(), Text("/a//b/"), key));
  ASSERT_EQ(0, config.set_integer_value(key, "n", 7));
  unsigned int n = 0;
  EXPECT_EQ(0, config.get_integer_value(open("a\\b", 0), "n", n));
  EXPECT_EQ(7u, n);
  EXPECT_EQ(std::vector<std::string>{"a"}, sections(config.root_section()));

  // No names at all: the key stays as it was.
  EXPECT_EQ(0, config.expand_path(config.root_section(), Text(""), key));
  EXPECT_EQ(0, config.expand_path(config.root_section(), Text("//"), key));
  // The value is still found, so the two calls without names neither emptied the key nor moved it
  // to the root.
  EXPECT_EQ(0, config.get_integer_value(key, "n", n));

  EXPECT_EQ(-1, config.expand_path(config.root_section(), Text("x/y"), key, 0));
  EXPECT_EQ(ENOENT, errno);
}

TEST_F(Heap_Config, OpenSectionKeepsEmptyNamesBetweenBackslashes) {
  // Unlike expand_path, a doubled backslash names a section "" below a.
  Key key = open("a\\\\b");
  // The middle name is empty, so a has one child called "" and b lies below that child.
  EXPECT_EQ(std::vector<std::string>{""}, sections(open("a", 0)));
  EXPECT_EQ(0, lookup("a\\\\b"));
  // With a single backslash b is looked for directly below a, where it does not exist.
  EXPECT_EQ(ENOENT, lookup("a\\b"));
}

// Runs a table through validate_name, then repeats some of the cases through the operations. The
// limit is 255 characters: a name of 255 passes and one of 256 gives ENAMETOOLONG. The empty name
// gives ENAMETOOLONG as well, so that code alone does not mean the name was long.
TEST_F(Heap_Config, NamesFollowTheNameRule) {
  const std::string longest(255, 'x');
  const std::string too_long(256, 'x');
  struct Case {
    std::string name;
    // Non-zero accepts a backslash inside the name: "a\\b" passes with 1 and gives EINVAL with 0.
    // A leading backslash and a closing bracket are refused even with 1.
    int allow_path;
    int expected_errno; // 0: accepted
  } cases[] = {
      {"plain", 0, 0},       {"a[b", 0, EINVAL},
      {"a]", 1, EINVAL},     {"\\a", 1, EINVAL},
      {"a\\b", 0, EINVAL},   {"a\\b", 1, 0},
      {longest, 0, 0},       {too_long, 0, ENAMETOOLONG},
      {"", 0, ENAMETOOLONG}, {"with space=and;more", 0, 0},
  };
  for (const Case &c : cases) {
    errno = 0;
    const int result = config.validate_name(c.name.c_str(), c.allow_path);
    EXPECT_EQ(c.expected_errno == 0 ? 0 : -1, result) << c.name;
    // For an accepted name this compares 0 with 0, because errno has no meaning after a success.
    EXPECT_EQ(c.expected_errno, c.expected_errno == 0 ? 0 : errno) << c.name;
  }
  // Value names may be null or empty, unlike section names, because both spellings stand for the
  // default value.
  EXPECT_EQ(0, config.validate_value_name(nullptr));
  EXPECT_EQ(0, config.validate_value_name(""));

  // The same rule at work in the operations.
  Key key;
  errno = 0;
  // Creation is asked for, so these failures can only come from the name and not from a missing
  // section.
  EXPECT_EQ(-1, config.open_section(config.root_section(), "[x]", 1, key));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, config.open_section(config.root_section(), "\\x", 1, key));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(
      -1, config.open_section(config.root_section(), too_long.c_str(), 1, key));
  EXPECT_EQ(ENAMETOOLONG, errno);
  EXPECT_EQ(
      0, config.open_section(config.root_section(), longest.c_str(), 1, key));
  // The key comes from the successful open just above, so the backslash in the value name is what
  // fails. Value names and the name given to remove_section are single names, where open_section
  // takes a whole path.
  EXPECT_EQ(-1, config.set_string_value(key, "a\\b", Text("v")));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, config.remove_section(config.root_section(), "a\\b", true));
  EXPECT_EQ(EINVAL, errno);
}

// Each step uses the other spelling than the one before it: set as "", read as null, overwritten
// as null, found as "", removed as null and gone as "". Two separate entries would break this
// chain.
TEST_F(Heap_Config, TheEmptyAndTheNullValueNameAreTheDefaultValue) {
  Key key = open("s");
  ASSERT_EQ(0, config.set_string_value(key, "", Text("default")));
  EXPECT_EQ("default", string_value(key, nullptr));
  ASSERT_EQ(0, config.set_integer_value(key, nullptr, 3));
  // Starts with a type the check does not expect, so a find_value that succeeds without filling it
  // in is noticed.
  QEL_Configuration::VALUETYPE type = QEL_Configuration::VT_INVALID;
  EXPECT_EQ(0, config.find_value(key, "", type));
  EXPECT_EQ(QEL_Configuration::VT_INTEGER, type);
  EXPECT_EQ(0, config.remove_value(key, nullptr));
  EXPECT_EQ(-1, config.find_value(key, "", type));
}

// A name holds one value at a time, and each set replaces the content together with the type. Here
// "v" goes from text to 42, to three bytes and back to text. A getter for another type fails with
// ENOENT, the same as for a value that does not exist.
TEST_F(Heap_Config, AValueTakesTheTypeItWasLastSetTo) {
  Key key = open("s");
  ASSERT_EQ(0, config.set_string_value(key, "v", Text("text")));
  ASSERT_EQ(0, config.set_integer_value(key, "v", 42));
  QEL_Configuration::VALUETYPE type = QEL_Configuration::VT_INVALID;
  ASSERT_EQ(0, config.find_value(key, "v", type));
  EXPECT_EQ(QEL_Configuration::VT_INTEGER, type);
  Text text;
  errno = 0;
  EXPECT_EQ(-1, config.get_string_value(key, "v", text));
  EXPECT_EQ(ENOENT, errno);
  unsigned int n = 0;
  EXPECT_EQ(0, config.get_integer_value(key, "v", n));
  EXPECT_EQ(42u, n);

  // The zero in the middle tells a copy made by length from one that stops at a terminator, which
  // would keep only the first byte.
  const unsigned char bytes[] = {1, 0, 255};
  ASSERT_EQ(0, config.set_binary_value(key, "v", bytes, sizeof bytes));
  void *data = nullptr;
  size_t length = 0;
  ASSERT_EQ(0, config.get_binary_value(key, "v", data, length));
  ASSERT_EQ(3u, length);
  EXPECT_EQ(0, std::memcmp(bytes, data, 3));
  // The caller owns the array that get_binary_value returns. The cast is needed because delete[]
  // cannot work on a void pointer.
  delete[] static_cast<char *>(data);
  EXPECT_EQ(-1, config.get_integer_value(key, "v", n));
  EXPECT_EQ(ENOENT, errno);

  ASSERT_EQ(0, config.set_string_value(key, "v", Text("again")));
  EXPECT_EQ("again", string_value(key, "v"));
  EXPECT_EQ(0, config.remove_value(key, "v"));
  EXPECT_EQ(-1, config.find_value(key, "v", type));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(-1, config.remove_value(key, "v"));
  EXPECT_EQ(ENOENT, errno);
}

TEST_F(Heap_Config, AnEmptyBinaryValueReadsBackWithLengthZero) {
  Key key = open("s");
  ASSERT_EQ(0, config.set_binary_value(key, "empty", nullptr, 0));
  void *data = nullptr;
  // Starts at 99 so that the zero checked below must have been written by the call.
  size_t length = 99;
  ASSERT_EQ(0, config.get_binary_value(key, "empty", data, length));
  EXPECT_EQ(0u, length);
  // Even without content the caller gets a real array, and has to release it like any other.
  EXPECT_NE(nullptr, data);
  delete[] static_cast<char *>(data);
}

// If the raw spelling were hashed, "Port7" and "port7" could land in different buckets and the
// lookup would miss. With 64 names, such a mistake is unlikely to stay hidden behind names that
// happen to share a bucket.
TEST_F(Heap_Config, NamesIgnoreLetterCaseWhateverTheirBucket) {
  Key key = open("Section");
  for (int i = 0; i < 64; ++i) {
    const std::string upper = "Port" + std::to_string(i);
    std::string lower = upper;
    lower[0] = 'p';
    ASSERT_EQ(0, config.set_integer_value(key, upper.c_str(), i));
    // 1000 lies outside the stored range of 0 to 63, so a getter that leaves n alone is noticed.
    unsigned int n = 1000;
    EXPECT_EQ(0, config.get_integer_value(key, lower.c_str(), n)) << lower;
    EXPECT_EQ(unsigned(i), n);
    // Setting under the other spelling replaces, it does not add.
    ASSERT_EQ(0, config.set_integer_value(key, lower.c_str(), i + 1));
  }
  int count = 0;
  Text name;
  QEL_Configuration::VALUETYPE type;
  while (config.enumerate_values(key, count, name, type) == 0)
    ++count;
  // Each name was set twice, once in each spelling. Entries that were added instead of replaced
  // would give 128.
  EXPECT_EQ(64, count);
  EXPECT_EQ(0, lookup("SECTION"));
  Key again;
  errno = 0;
  // Opening with create under another spelling has to find the existing section. A second one
  // would make the root list two names.
  EXPECT_EQ(0, config.open_section(config.root_section(), "section", 1, again));
  EXPECT_EQ(1u, sections(config.root_section()).size());
}

TEST(Configuration_ExtId, HashesAndComparesTheCaseFoldedName) {
  const QEL_Configuration_ExtId upper("Port\\Number");
  const QEL_Configuration_ExtId lower("port\\number");
  EXPECT_TRUE(upper == lower);
  EXPECT_EQ(upper.hash(), lower.hash());
  // Fixes the folding to lower case: the hash of "Port\\Number" equals hash_pjw of "port\\number",
  // not just that of some common spelling.
  EXPECT_EQ(static_cast<unsigned long>(QEL::hash_pjw("port\\number")),
            upper.hash());
  // A null path counts as the empty one, both for the hash and for equality.
  EXPECT_EQ(QEL_Configuration_ExtId("").hash(),
            QEL_Configuration_ExtId(nullptr).hash());
  EXPECT_TRUE(QEL_Configuration_ExtId(nullptr) == QEL_Configuration_ExtId(""));
  EXPECT_FALSE(QEL_Configuration_ExtId("port") ==
               QEL_Configuration_ExtId("ports"));
  // Long paths: the same whatever the case, past the first 256 bytes too.
  const std::string a = std::string(300, 'a') + "X";
  // Both strings are 301 bytes long and differ only in letter case, including the last byte, which
  // lies beyond the first 256.
  const std::string b = std::string(300, 'A') + "x";
  EXPECT_EQ(QEL_Configuration_ExtId(a.c_str()).hash(),
            QEL_Configuration_ExtId(b.c_str()).hash());
  // One byte added at the end changes the hash, so the tail of a long path takes part in it and is
  // not cut off.
  EXPECT_NE(QEL_Configuration_ExtId(a.c_str()).hash(),
            QEL_Configuration_ExtId((a + "y").c_str()).hash());
}

// Builds a with the children b and d, and c below b, with values on a, b and c. Recursive removal
// thus has to go down more than one level and also take the sibling.
TEST_F(Heap_Config, ASectionWithChildrenIsRemovedOnlyRecursively) {
  Key a = open("a");
  ASSERT_EQ(0, config.set_string_value(a, "va", Text("1")));
  ASSERT_EQ(0, config.set_string_value(open("a\\b"), "vb", Text("2")));
  ASSERT_EQ(0, config.set_string_value(open("a\\b\\c"), "vc", Text("3")));
  open("a\\d");

  errno = 0;
  EXPECT_EQ(-1, config.remove_section(config.root_section(), "a", false));
  EXPECT_EQ(ENOTEMPTY, errno);
  // The refused removal must not have started on the tree, so the deepest section is looked up.
  EXPECT_EQ(0, lookup("a\\b\\c"));

  EXPECT_EQ(0, config.remove_section(config.root_section(), "a", true));
  // Each path is looked up by itself, because a section left behind at a deeper level would not
  // show in the root's list.
  for (const char *gone : {"a", "a\\b", "a\\b\\c", "a\\d"})
    EXPECT_EQ(ENOENT, lookup(gone)) << gone;
  EXPECT_TRUE(sections(config.root_section()).empty());
  // An old key finds nothing once its path is gone.
  QEL_Configuration::VALUETYPE type;
  EXPECT_EQ(-1, config.find_value(a, "va", type));
  EXPECT_EQ(ENOENT, errno);

  // Values alone do not keep a section.
  ASSERT_EQ(0, config.set_string_value(open("e"), "v", Text("x")));
  EXPECT_EQ(0, config.remove_section(config.root_section(), "e", false));
  EXPECT_EQ(ENOENT, lookup("e"));
  EXPECT_EQ(-1, config.remove_section(config.root_section(), "e", false));
  EXPECT_EQ(ENOENT, errno);

  // A section made again under the old name starts empty.
  Key again = open("a");
  // Neither the old value nor the old children may return with the name.
  EXPECT_EQ("<none>", string_value(again, "va"));
  EXPECT_TRUE(sections(again).empty());
}

// The position of a pass belongs to the key. Index 0 starts the pass again, and the later indexes
// used here just fetch the next entry.
TEST_F(Heap_Config, EnumerationRestartsAtIndexZeroAndStaysAtTheEnd) {
  QEL_Configuration_Heap one_bucket;
  // A single bucket makes the order predictable. With several, the hash of each name would decide
  // where it appears.
  ASSERT_EQ(0, one_bucket.open(1));
  Key key;
  ASSERT_EQ(0, one_bucket.open_section(one_bucket.root_section(), "s", 1, key));
  for (const char *name : {"first", "second", "third"})
    ASSERT_EQ(0, one_bucket.set_integer_value(key, name, 1));

  // One bucket: the newest first.
  Text name;
  QEL_Configuration::VALUETYPE type;
  std::vector<std::string> seen;
  for (int i = 0; one_bucket.enumerate_values(key, i, name, type) == 0; ++i)
    seen.push_back(name.c_str());
  EXPECT_EQ((std::vector<std::string>{"third", "second", "first"}), seen);
  // 1 reports the end of the pass, while -1 reports an error. The indexes 7 and 8 show that
  // further calls stay at the end instead of starting over.
  EXPECT_EQ(1, one_bucket.enumerate_values(key, 7, name, type));
  EXPECT_EQ(1, one_bucket.enumerate_values(key, 8, name, type));

  EXPECT_EQ(0, one_bucket.enumerate_values(key, 0, name, type));
  EXPECT_STREQ("third", name.c_str());
  // A copy of the key shares the pass.
  Key copy = key;
  // The first entry was fetched through the original key and the second comes through the copy, so
  // both move one common position.
  EXPECT_EQ(0, one_bucket.enumerate_values(copy, 1, name, type));
  EXPECT_STREQ("second", name.c_str());
  EXPECT_EQ(0, one_bucket.enumerate_values(key, 0, name, type));
  EXPECT_STREQ("third", name.c_str());
}

// The pass has stopped between two entries when the section is removed. The next call has to
// notice that the section is gone before it uses the saved position.
TEST_F(Heap_Config, APassOverARemovedSectionDoesNotReadItsOldEntries) {
  Key key = open("s");
  ASSERT_EQ(0, config.set_integer_value(key, "old1", 1));
  ASSERT_EQ(0, config.set_integer_value(key, "old2", 2));
  Text name;
  QEL_Configuration::VALUETYPE type;
  ASSERT_EQ(0, config.enumerate_values(key, 0, name, type));
  // No recursion is needed, because s holds values but no sections.
  ASSERT_EQ(0, config.remove_section(config.root_section(), "s", false));
  EXPECT_EQ(-1, config.enumerate_values(key, 1, name, type));
  EXPECT_EQ(ENOENT, errno);
  // Made again, the old key finds the new section and a new pass.
  ASSERT_EQ(0, config.set_integer_value(open("s"), "new", 3));
  // Index 1 still yields the first entry, since the saved pass belonged to the removed section and
  // a new one begins here. "new" is the only value, so index 2 is the end.
  ASSERT_EQ(0, config.enumerate_values(key, 1, name, type));
  EXPECT_STREQ("new", name.c_str());
  EXPECT_EQ(1, config.enumerate_values(key, 2, name, type));
}

TEST_F(Heap_Config, EmptyKeysAndUnopenedRepositoriesFail) {
  Key empty;
  Text text;
  // A marker that no call here would set. It is still there afterwards, so an empty key fails
  // without giving a reason in errno.
  errno = 4711;
  EXPECT_EQ(-1, config.get_string_value(empty, "v", text));
  EXPECT_EQ(4711, errno);
  EXPECT_EQ(-1, config.enumerate_sections(empty, 0, text));

  QEL_Configuration_Heap unopened;
  Key key;
  // root_section() can be called on an unopened store, but the key it returns is of no use for
  // creating sections or setting values.
  EXPECT_EQ(-1, unopened.open_section(unopened.root_section(), "a", 1, key));
  EXPECT_EQ(-1, unopened.set_integer_value(unopened.root_section(), "v", 1));

  errno = 0;
  // SetUp has already opened this store.
  EXPECT_EQ(-1, config.open());
  EXPECT_EQ(EBUSY, errno);
  QEL_Configuration_Heap zero;
  // The type picks the overload that takes a number of buckets. A plain 0 could also convert to
  // the file name pointer.
  EXPECT_EQ(-1, zero.open(size_t{0}));
  EXPECT_EQ(EINVAL, errno);
  const std::string long_name(4351, 'f');
  // The refused open with zero buckets left the object unopened, otherwise this call would report
  // EBUSY and not judge the name.
  EXPECT_EQ(-1, zero.open(long_name.c_str()));
  EXPECT_EQ(ENAMETOOLONG, errno);
}

TEST_F(Heap_Config, ComparisonLooksAtTheFirstLevelOnly) {
  QEL_Configuration_Heap other;
  ASSERT_EQ(0, other.open());
  // Gives both stores the same section with one value of each type. The ASSERT macros leave only
  // this lambda when they fail, not the test around it.
  auto fill = [](QEL_Configuration &c) {
    Key key;
    ASSERT_EQ(0, c.open_section(c.root_section(), "s", 1, key));
    ASSERT_EQ(0, c.set_string_value(key, "t", Text("text")));
    ASSERT_EQ(0, c.set_integer_value(key, "i", 5));
    const char bytes[] = {1, 2};
    ASSERT_EQ(0, c.set_binary_value(key, "b", bytes, 2));
  };
  fill(config);
  fill(other);
  EXPECT_TRUE(config == other);

  // Root values and deeper sections are not compared.
  ASSERT_EQ(0, other.set_integer_value(other.root_section(), "root", 1));
  Key deep;
  ASSERT_EQ(0, other.open_section(other.root_section(), "s\\x\\y", 1, deep));
  EXPECT_TRUE(config == other);
  EXPECT_FALSE(config != other);

  Key s;
  ASSERT_EQ(0, other.open_section(other.root_section(), "s", 0, s));
  // The differences are made one at a time and undone before the next, so each check has one
  // cause: a changed value, then an extra value, and last an extra section.
  ASSERT_EQ(0, other.set_integer_value(s, "i", 6));
  EXPECT_TRUE(config != other);
  ASSERT_EQ(0, other.set_integer_value(s, "i", 5));
  ASSERT_EQ(0, other.set_integer_value(s, "extra", 5));
  EXPECT_TRUE(config != other);
  ASSERT_EQ(0, other.remove_value(s, "extra"));
  EXPECT_TRUE(config == other);
  Key t;
  ASSERT_EQ(0, other.open_section(other.root_section(), "t", 1, t));
  // Checked from both sides because only other has t. A comparison that walked just the left
  // store's sections would find them all matched here and call the two equal.
  EXPECT_TRUE(config != other);
  EXPECT_TRUE(other != config);
}

// ------------------------------------------------------------ in a file

typedef QEL_Malloc<QEL_MMAP_Memory_Pool, QEL_Thread_Mutex> File_Malloc;

// Holds no store of its own. Each test opens one inside a child, so the test process itself does
// not map the pool at the base address.
class File_Config : public qel_test::Forked_Test {
protected:
  // Meant to run inside a child. The store is a local object and is destroyed on return, and what
  // it wrote is then left to the file. The sample has one value of each type below "net\\tcp" and
  // an empty second section at the top.
  static void write_sample(const std::string &path) {
    QEL_Configuration_Heap config;
    ASSERT_EQ(0, config.open(path.c_str(), QEL_DEFAULT_BASE_ADDR));
    Key key;
    ASSERT_EQ(0,
              config.open_section(config.root_section(), "net\\tcp", 1, key));
    ASSERT_EQ(0, config.set_string_value(key, "Host", Text("example")));
    ASSERT_EQ(0, config.set_integer_value(key, "port", 8080));
    const char bytes[] = {9, 8, 7};
    ASSERT_EQ(0, config.set_binary_value(key, "blob", bytes, 3));
    ASSERT_EQ(0, config.open_section(config.root_section(), "other", 1, key));
  }
};

TEST_F(File_Config, AnotherProcessReopensTheFileAndSeesTheSameContents) {
  const std::string path = file("config.pool");
  // The first child writes, the second reads everything and changes the port from 8080 to 9090,
  // and the third looks for 9090. The change needs the third process because the second would see
  // it in its own mapping anyway.
  ASSERT_EQ(0, in_child([&] { write_sample(path); }));
  ASSERT_EQ(0, in_child([&] {
              QEL_Configuration_Heap config;
              ASSERT_EQ(0, config.open(path.c_str(), QEL_DEFAULT_BASE_ADDR));
              Key key;
              // "NET" and "host" are spelled differently from what was written, so case folding is
              // checked on names that come from the file too.
              ASSERT_EQ(0, config.open_section(config.root_section(),
                                               "NET\\tcp", 0, key));
              Text text;
              ASSERT_EQ(0, config.get_string_value(key, "host", text));
              EXPECT_STREQ("example", text.c_str());
              unsigned int port = 0;
              ASSERT_EQ(0, config.get_integer_value(key, "port", port));
              EXPECT_EQ(8080u, port);
              void *data = nullptr;
              size_t length = 0;
              ASSERT_EQ(0, config.get_binary_value(key, "blob", data, length));
              EXPECT_EQ(3u, length);
              delete[] static_cast<char *>(data);
              // A set, because the order of enumeration depends on the buckets and is not part of
              // what is checked.
              std::set<std::string> top;
              for (int i = 0; config.enumerate_sections(config.root_section(),
                                                        i, text) == 0;
                   ++i)
                top.insert(text.c_str());
              EXPECT_EQ((std::set<std::string>{"net", "other"}), top);
              // And it keeps working: a change made now persists too.
              EXPECT_EQ(0, config.set_integer_value(key, "port", 9090));
            }));
  EXPECT_EQ(0, in_child([&] {
              QEL_Configuration_Heap config;
              ASSERT_EQ(0, config.open(path.c_str(), QEL_DEFAULT_BASE_ADDR));
              Key key;
              ASSERT_EQ(0, config.open_section(config.root_section(),
                                               "net\\tcp", 0, key));
              unsigned int port = 0;
              EXPECT_EQ(0, config.get_integer_value(key, "port", port));
              EXPECT_EQ(9090u, port);
            }));
}

TEST_F(File_Config, AFileOfAnotherLayoutIsRefusedAndKept) {
  const std::string path = file("foreign.pool");
  EXPECT_EQ(0, in_child([&] {
              const QEL_MMAP_Memory_Pool_Options options(QEL_DEFAULT_BASE_ADDR);
              {
                // The surrounding block destroys this raw pool before the configuration opens the
                // same file at the same address. Otherwise the address being in use could cause
                // the failure, and not the layout.
                File_Malloc pool(path.c_str(), path.c_str(), &options);
                ASSERT_EQ(0, pool.bad());
                // An index as another build (or word size) would lay it out.
                void *index = pool.calloc(256, '\x5a');
                // The name puts the foreign block where open looks for its own index, so open
                // meets an index it cannot use instead of none at all.
                ASSERT_EQ(0, pool.bind("Config_Section_Index", index));
              }
              QEL_Configuration_Heap config;
              EXPECT_EQ(-1, config.open(path.c_str(), QEL_DEFAULT_BASE_ADDR));
              EXPECT_EQ(EINVAL, errno);
              // The user's file is not removed for failing to open.
              EXPECT_TRUE(qel_test::exists(path));
            }));
}

TEST_F(File_Config, FilesOthersMayChangeOrThatLeadElsewhereAreRefused) {
  const std::string path = file("config.pool");
  const std::string link = file("link.pool");
  ASSERT_EQ(0, in_child([&] { write_sample(path); }));
  ASSERT_EQ(0, ::symlink(path.c_str(), link.c_str()));
  EXPECT_EQ(0, in_child([&] {
              QEL_Configuration_Heap config;
              // The link leads to a file that is accepted under its own name, so the link itself
              // is the only reason for the refusal.
              EXPECT_EQ(-1, config.open(link.c_str(), QEL_DEFAULT_BASE_ADDR));
            }));
  // Laid out at one address, it is not followed at another.
  EXPECT_EQ(0, in_child([&] {
              QEL_Configuration_Heap config;
              // Goes 4 GiB above the usual base. The size_t keeps the shift by 32 from being done
              // in a narrower int.
              char *elsewhere = static_cast<char *>(QEL_DEFAULT_BASE_ADDR) +
                                (size_t(1) << 32);
              EXPECT_EQ(-1, config.open(path.c_str(), elsewhere));
            }));
  // Mode 0666 lets group and others write. Nothing else about the file changes, and with 0644 it
  // opens again below, so the mode is the cause and the refusals did no harm to the file.
  ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
  EXPECT_EQ(0, in_child([&] {
              QEL_Configuration_Heap config;
              EXPECT_EQ(-1, config.open(path.c_str(), QEL_DEFAULT_BASE_ADDR));
              EXPECT_TRUE(qel_test::exists(path));
            }));
  ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
  EXPECT_EQ(0, in_child([&] {
              QEL_Configuration_Heap config;
              EXPECT_EQ(0, config.open(path.c_str(), QEL_DEFAULT_BASE_ADDR));
            }));
}

TEST_F(File_Config, AFileMadeByAFailedOpenIsRemovedAgain) {
  const std::string path = file("new.pool");
  EXPECT_EQ(0, in_child([&] {
              // Something else already lives at the base address.
              void *taken = ::mmap(
                  QEL_DEFAULT_BASE_ADDR, 4096, PROT_READ,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
              // MAP_FIXED_NOREPLACE either maps at exactly this address or fails, but a kernel
              // that does not know the flag may choose another place. The test makes sense only if
              // the base address is really taken.
              ASSERT_EQ(QEL_DEFAULT_BASE_ADDR, taken);
              QEL_Configuration_Heap config;
              EXPECT_EQ(-1, config.open(path.c_str(), QEL_DEFAULT_BASE_ADDR));
              // The file did not exist before, so the failed open has to take it away. A file that
              // was there earlier is kept, as the refusal tests check.
              EXPECT_FALSE(qel_test::exists(path));
              ::munmap(taken, 4096);
              // With the address free again the same object can be opened, so the failure left no
              // half-opened state in it.
              EXPECT_EQ(0, config.open(path.c_str(), QEL_DEFAULT_BASE_ADDR));
            }));
}

TEST_F(File_Config, AValueThatCannotBeStoredLeavesTheOldOne) {
  const std::string path = file("full.pool");
  EXPECT_EQ(
      0, in_child([&] {
        QEL_Configuration_Heap config;
        ASSERT_EQ(0, config.open(path.c_str(), QEL_DEFAULT_BASE_ADDR));
        Key key;
        ASSERT_EQ(0, config.open_section(config.root_section(), "s", 1, key));
        ASSERT_EQ(0, config.set_string_value(key, "v", Text("old")));
        // The file may not grow any more.
        struct stat st;
        ASSERT_EQ(0, ::stat(path.c_str(), &st));
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit both equal the present size, so the file cannot grow at all. Going
        // past the limit normally kills the process with SIGXFSZ. With the signal ignored, the
        // system call fails instead and the store gets the chance to report it. The limit lasts
        // for the whole process, which here is only the child.
        const rlimit limit = {static_cast<rlim_t>(st.st_size),
                              static_cast<rlim_t>(st.st_size)};
        ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limit));
        // 1 MiB, far more than the stored sample, so that storing it requires the file to grow.
        const std::string big(1 << 20, 'x');
        errno = 0;
        EXPECT_EQ(-1, config.set_string_value(key, "v", Text(big.c_str())));
        EXPECT_EQ(ENOMEM, errno);
        Text text;
        // The old text survives only if room for the new one is obtained before the old one is
        // given up.
        EXPECT_EQ(0, config.get_string_value(key, "v", text));
        EXPECT_STREQ("old", text.c_str());
        // The same for a name that does not exist yet: the failure must not leave an entry without
        // its data, which find_value would report.
        EXPECT_EQ(-1,
                  config.set_binary_value(key, "new", big.data(), big.size()));
        EXPECT_EQ(ENOMEM, errno);
        QEL_Configuration::VALUETYPE type;
        EXPECT_EQ(-1, config.find_value(key, "new", type));
        EXPECT_EQ(ENOENT, errno);
      }));
}

// The file has no journal: a process killed inside open_section(..., 1),
// after the new name went into its parent and before the section itself
// was indexed, leaves a name the parent lists but that opens no section,
// cannot be made again, and that nothing removes. The rest of the file
// stays usable.
TEST_F(File_Config, ACreationKilledHalfWayLeavesANameThatOpensNoSection) {
  const std::string path = file("killed.pool");
  ASSERT_EQ(0, in_child([&] {
              QEL_Configuration_Heap config;
              ASSERT_EQ(0, config.open(path.c_str(), QEL_DEFAULT_BASE_ADDR));
              Key parent;
              ASSERT_EQ(0, config.open_section(config.root_section(), "parent",
                                               1, parent));
              ASSERT_EQ(0, config.set_string_value(parent, "kept", Text("v")));
            }));
  // Killed by SIGXFSZ once the file must grow: the name, the entry and the
  // path fit in the room a removed value left, the maps of 4096 buckets
  // each do not.
  ASSERT_EQ(
      128 + SIGXFSZ, in_child([&] {
        // A child that a signal ended is reported as 128 plus the signal's number, the way shells
        // do it.
        QEL_Configuration_Heap config;
        ASSERT_EQ(0, config.open(path.c_str(), QEL_DEFAULT_BASE_ADDR, 4096));
        Key parent, child;
        ASSERT_EQ(
            0, config.open_section(config.root_section(), "parent", 0, parent));
        const std::string room(1024, 'r');
        ASSERT_EQ(0,
                  config.set_string_value(parent, "room", Text(room.c_str())));
        ASSERT_EQ(0, config.remove_value(parent, "room"));
        struct stat st;
        // Measured after the value was removed, so the piece it freed lies inside the limit and
        // can be used without growing the file.
        ASSERT_EQ(0, ::stat(path.c_str(), &st));
        ASSERT_TRUE(
            qel_test::die_at_file_size(static_cast<rlim_t>(st.st_size)));
        // The result is not looked at, because the process is expected to die inside this call.
        config.open_section(parent, "child", 1, child);
        ADD_FAILURE() << "the creation was not killed";
      }));
  EXPECT_EQ(0, in_child([&] {
              QEL_Configuration_Heap config;
              ASSERT_EQ(0, config.open(path.c_str(), QEL_DEFAULT_BASE_ADDR));
              const Key &root = config.root_section();
              Key parent, child;
              ASSERT_EQ(0, config.open_section(root, "parent", 0, parent));
              Text name;
              ASSERT_EQ(0, config.enumerate_sections(parent, 0, name));
              EXPECT_STREQ("child", name.c_str());
              // Each call's errno, 0 when it did not fail.
              const auto error_of = [](int result) {
                return result == -1 ? errno : 0;
              };
              // The elements of a braced list are evaluated from left to right, so the calls run
              // in the order written and each errno is read before the next call can change it.
              const std::vector<int> errors = {
                  error_of(config.open_section(parent, "child", 0, child)),
                  error_of(config.open_section(parent, "child", 1, child)),
                  error_of(config.remove_section(parent, "child", false)),
                  error_of(config.remove_section(parent, "child", true)),
                  error_of(config.remove_section(root, "parent", false)),
                  error_of(config.remove_section(root, "parent", true))};
              // In order: the child cannot be opened, its name blocks a new creation, and both
              // ways to remove it find no section. The parent is refused without recursion because
              // it lists a child, and with recursion because that child cannot be found.
              EXPECT_EQ((std::vector<int>{ENOENT, EEXIST, ENOENT, ENOENT,
                                          ENOTEMPTY, ENOENT}),
                        errors);
              Text text;
              // The failed recursive removal left the parent's own value in place, and the next
              // line shows that it still accepts new sections.
              EXPECT_EQ(0, config.get_string_value(parent, "kept", text));
              EXPECT_EQ(0, config.open_section(parent, "sibling", 1, child));
            }));
}

// An opened store refuses both the file form and the heap form of open with EBUSY, even for the
// path it already has open.
TEST_F(File_Config, ASecondOpenOfTheSameObjectIsBusy) {
  const std::string path = file("config.pool");
  EXPECT_EQ(0, in_child([&] {
              QEL_Configuration_Heap config;
              ASSERT_EQ(0, config.open(path.c_str(), QEL_DEFAULT_BASE_ADDR));
              errno = 0;
              EXPECT_EQ(-1, config.open(path.c_str(), QEL_DEFAULT_BASE_ADDR));
              EXPECT_EQ(EBUSY, errno);
              EXPECT_EQ(-1, config.open());
              EXPECT_EQ(EBUSY, errno);
            }));
}

} // namespace
