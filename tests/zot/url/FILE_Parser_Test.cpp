// "file:" references: the first line of a file, nil for a file that is
// missing or empty, INV_OBJREF for every form but "file://<name>", the
// prefix taken with case.

#include <cerrno>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Expect_Raises.h"
#include "support/Temp_Dir.h"
#include "support/Test_ORB.h"
#include "zot/types/CORBA_String.h"
#include "zot/url/FILE_Parser.h"
#include "zot/policies/LocalObject.h"
#include "zot/policies/Object.h"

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

// "file://" and a name is the one form: "file:///abs" names "/abs",
// "file://name" a name in the working directory. Every other form raises
// INV_OBJREF, whatever file its characters might be taken to name (most
// here name an existing file once two characters are dropped).
TEST_F(FILE_Parser_Test, OnlyFileSlashSlashNamesAFile) {
  const std::string path = write("ref.ior", foo_ior);
  EXPECT_EQ(foo_ior, parse("file://" + path));
  // "file:self.ior" without its two first characters is "lf.ior".
  write("lf.ior", foo_ior);
  EXPECT_EQ(0, qel_test::run_in_child([&] {
              QEL_CHILD_CHECK(::chdir(dir_.path().c_str()) == 0);
              QEL_CHILD_CHECK(parse("file://ref.ior") == foo_ior);
              bool raised = false;
              try {
                (void)parse("file:self.ior");
              } catch (const CORBA::INV_OBJREF &) {
                raised = true;
              }
              QEL_CHILD_CHECK(raised);
              return 0;
            }));
  for (const std::string &url :
       {"file:XX" + path, "file:" + path, "file:\\\\" + path,
        std::string("file:"), std::string("file:/"), std::string("file://"),
        std::string("file:self.ior")}) {
    SCOPED_TRACE(url);
    zot_test::expect_raises<CORBA::INV_OBJREF>(
        CORBA::SystemException::_zot_minor_code(0, EINVAL), [&] {
          const std::string got = parse(url);
          ADD_FAILURE() << (got.empty() ? "nil" : got);
        });
  }
}

TEST_F(FILE_Parser_Test, MissingOrEmptyGiveNil) {
  const std::string empty = write("empty.ior", "");
  for (const std::string &url : {"file://" + dir_.file("missing.ior"),
                                 "file://" + empty, "file://" + dir_.path()}) {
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

class Named : public CORBA::LocalObject {};

// Through a real ORB's string_to_object, a file may hold any form the ORB
// reads: here a corbaloc URL naming an initial reference.
TEST(FILE_Parser_Orb, AFileMayHoldACorbalocUrl) {
  qel_test::TempDir dir;
  const std::string path = dir.file("ref.url");
  std::ofstream(path) << "corbaloc:rir:/Svc\nignored\n";
  EXPECT_EQ(0, qel_test::run_in_child([&] {
              char name[] = "prog";
              char *words[] = {name, nullptr};
              int count = 1;
              CORBA::ORB_ptr orb = CORBA::ORB_init(count, words);
              QEL_CHILD_CHECK(orb != nullptr);
              CORBA::Object_var named(new Named);
              orb->register_initial_reference("Svc", named.in());
              CORBA::Object_var found(
                  orb->string_to_object(("file://" + path).c_str()));
              QEL_CHILD_CHECK(found.in() == named.in());
              orb->destroy();
              CORBA::release(orb);
              return 0;
            }));
}

} // namespace
