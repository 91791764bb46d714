/*
 * Runs the directory selector against a temporary directory: open() builds a list from the entries
 * the filter accepts, in the comparator's order, and returns their count. close() drops the list,
 * and length() is -1 while none is held.
 */
#include "qel/Dirent_Selector.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Temp_Dir.h"

namespace {

int no_hidden(const dirent *entry) {
  return entry->d_name[0] != '.';
}

std::vector<std::string> names(const QEL_Dirent_Selector &selector) {
  std::vector<std::string> out;
  for (int i = 0; i < selector.length(); ++i)
    out.push_back(selector[i]->d_name);
  return out;
}

TEST(Dirent_Selector, SelectsAndSortsThenCloses) {
  qel_test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const char *name : {"b", "a", "c.txt", ".hidden"})
    std::fclose(std::fopen(dir.file(name).c_str(), "w"));

  QEL_Dirent_Selector selector;
  // Four files are created, but the filter drops .hidden along with "." and "..", which leaves 3.
  ASSERT_EQ(3, selector.open(dir.path().c_str(), no_hidden, alphasort));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c.txt"}), names(selector));

  // Everything, ".." and "." included; the earlier list is closed first.
  ASSERT_EQ(6, selector.open(dir.path().c_str(), nullptr, alphasort));
  EXPECT_EQ((std::vector<std::string>{".", "..", ".hidden", "a", "b", "c.txt"}),
            names(selector));

  EXPECT_EQ(0, selector.close());
  EXPECT_EQ(-1, selector.length());
  // Closing with no list open still succeeds, so close() may be repeated.
  EXPECT_EQ(0, selector.close());
  EXPECT_EQ(-1, selector.length());
}

TEST(Dirent_Selector, FailedOpen) {
  QEL_Dirent_Selector selector;
  // Cleared first, so that a value left by an earlier call cannot satisfy the check below.
  errno = 0;
  EXPECT_EQ(-1, selector.open("/nonexistent/qel-dirent", nullptr, nullptr));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(-1, selector.length());
  EXPECT_EQ(0, selector.close());
  EXPECT_EQ(-1, selector.length());
  errno = 0;
  EXPECT_EQ(-1, selector.open(nullptr));
  EXPECT_EQ(EINVAL, errno);
}

} // namespace
