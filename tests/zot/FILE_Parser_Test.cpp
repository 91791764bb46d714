// "file:" references: the first line of a file, nil for a file that is
// missing or empty, the prefix taken with case.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/Temp_Dir.h"
#include "support/Test_ORB.h"
#include "zot/CORBA_String.h"
#include "zot/FILE_Parser.h"
#include "zot/Object.h"

namespace {

using zot_test::foo_ior;

class FILE_Parser_Test : public ::testing::Test {
protected:
  std::string write(const char *name, const std::string &text) {
    const std::string path = dir_.file(name);
    std::ofstream(path) << text;
    return path;
  }
  // The parsed reference written back, "" for nil.
  std::string parse(const std::string &url) {
    return orb_.parsed(parser_, url);
  }

  qel_test::TempDir dir_;
  zot_test::Test_ORB orb_;
  ZOT_FILE_Parser parser_;
};

TEST_F(FILE_Parser_Test, OnlyTheFirstLineIsTheReference) {
  const std::string path =
      write("ref.ior", std::string(foo_ior) + "\nnot a reference\nIOR:zz\n");
  EXPECT_EQ(foo_ior, parse("file://" + path));
}

TEST_F(FILE_Parser_Test, ALastLineWithoutLineFeedIsRead) {
  const std::string path = write("ref.ior", foo_ior);
  EXPECT_EQ(foo_ior, parse("file://" + path));
}

// The name starts after "file:" and two characters, whatever they are.
TEST_F(FILE_Parser_Test, TheNameStartsAtTheEighthCharacter) {
  const std::string path = write("ref.ior", foo_ior);
  EXPECT_EQ(foo_ior, parse("file:xx" + path));
}

TEST_F(FILE_Parser_Test, MissingShortOrEmptyGiveNil) {
  const std::string empty = write("empty.ior", "");
  for (const std::string &url :
       {"file://" + dir_.file("missing.ior"), std::string("file:/"),
        std::string("file:"), "file://" + empty, "file://" + dir_.path()}) {
    SCOPED_TRACE(url);
    EXPECT_EQ("", parse(url));
  }
}

TEST_F(FILE_Parser_Test, ThePrefixIsTakenWithCase) {
  EXPECT_TRUE(parser_.match_prefix("file:///tmp/x"));
  EXPECT_TRUE(parser_.match_prefix("file:"));
  EXPECT_FALSE(parser_.match_prefix("FILE:///tmp/x"));
  EXPECT_FALSE(parser_.match_prefix("fil"));
}

// A malformed text in the file is the text's error, not the file's.
TEST_F(FILE_Parser_Test, TheTextsOwnErrorsPropagate) {
  const std::string path = write("bad.ior", "IOR:0g\n");
  EXPECT_THROW(parse("file://" + path), CORBA::BAD_PARAM);
}

} // namespace
