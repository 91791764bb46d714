// The two helpers of ORB_init: taking one "-ORB" option and its value out
// of the arguments, and choosing a new ORB's gestalt.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Arg_Vector.h"
#include "support/Expect_Raises.h"
#include "support/Log_Capture.h"
#include "support/Service_Scope.h"
#include "support/Test_ORB.h"
#include "qel/Service_Config.h"
#include "zot/types/Debug.h"
#include "zot/orb/ORB_Init.h"
#include "zot/orb/ORB_Table.h"
#include "zot/types/SystemException.h"

namespace {

struct Parse_Row {
  std::vector<std::string> words;
  const char *value;
  bool found;
  // The whole vector afterwards: kept words, then the consumed ones from
  // the old end backwards.
  std::vector<std::string> after;
  int argc;
};

std::vector<std::string> words_of(char **argv, int count) {
  return std::vector<std::string>(argv, argv + count);
}

TEST(ORB_Init_Options, ParseOrbOptTakesTheOptionWhereverItStands) {
  const Parse_Row rows[] = {
      {{"p", "-ORBid", "foo", "x"},
       "foo",
       true,
       {"p", "x", "foo", "-ORBid"},
       2},
      {{"p", "-ORBidfoo"}, "foo", false, {"p", "-ORBidfoo"}, 1},
      {{"p", "-ORBid foo"}, "foo", false, {"p", "-ORBid foo"}, 1},
      {{"p", "-ORBid  foo"}, " foo", false, {"p", "-ORBid  foo"}, 1},
      {{"p", "-orbid", "foo"}, "foo", true, {"p", "foo", "-orbid"}, 1},
      {{"p", "-ORBid"}, "", true, {"p", "-ORBid"}, 1},
      {{"p", "-ORBid", "-ORBDebugLevel", "3"},
       "",
       true,
       {"p", "-ORBDebugLevel", "3", "-ORBid"},
       3},
      {{"p", "-ORBid", "a", "x", "-ORBid", "b"},
       "b",
       true,
       {"p", "x", "b", "-ORBid", "a", "-ORBid"},
       2},
      {{"p", "y"}, "", false, {"p", "y"}, 2},
  };
  for (const Parse_Row &row : rows) {
    SCOPED_TRACE(row.words[1]);
    std::vector<std::string> words = row.words;
    std::vector<char *> argv;
    for (std::string &w : words)
      argv.push_back(&w[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    QEL_Argv_Type_Converter command_line(argc, argv.data());
    QEL_String_Base<char> value;
    EXPECT_EQ(row.found, ZOT::parse_orb_opt(command_line, "-ORBid", value));
    EXPECT_EQ(std::string(row.value), value.c_str());
    EXPECT_EQ(row.argc, argc);
    EXPECT_EQ(row.after, words_of(argv.data(), static_cast<int>(words.size())));
  }
}

TEST(ORB_Init_Options, ParseOrbOptLeavesAValueAlreadyGiven) {
  qel_test::Arg_Vector args{"p", "-ORBid", "foo"};
  int argc = args.argc();
  QEL_Argv_Type_Converter command_line(argc, args.argv());
  QEL_String_Base<char> value("named");
  EXPECT_FALSE(ZOT::parse_orb_opt(command_line, "-ORBid", value));
  EXPECT_STREQ("named", value.c_str());
  EXPECT_EQ(3, argc);
  EXPECT_STREQ("-ORBid", args.argv()[1]);
}

QEL_Service_Gestalt *context(const char *value) {
  return ZOT::find_orb_context(QEL_String_Base<char>(value)).get();
}

TEST(ORB_Init_Options, GestaltNamesAreTakenInAnyCase) {
  QEL_Service_Gestalt *const global = QEL_Service_Config::global();
  for (const char *name : {"", "GLOBAL", "global", "Global"})
    EXPECT_EQ(global, context(name)) << name;
  qel_test::Service_Scope scope;
  for (const char *name : {"CURRENT", "current", "cUrReNt"})
    EXPECT_EQ(scope.gestalt(), context(name)) << name;
  for (const char *name : {"LOCAL", "local"}) {
    QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> own =
        ZOT::find_orb_context(QEL_String_Base<char>(name));
    ASSERT_NE(nullptr, own.get());
    EXPECT_NE(global, own.get());
    EXPECT_NE(scope.gestalt(), own.get());
    EXPECT_EQ(0, own->is_opened());
  }
}

// "ORB:" is compared with case and names an ORB of the table.
TEST(ORB_Init_Options, AnotherOrbsGestaltIsShared) {
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
      new QEL_Service_Gestalt(16, true, true));
  zot_test::Test_ORB named("sharing", gestalt);
  ZOT::ORB_Table *const table = ZOT::ORB_Table::instance();
  ASSERT_EQ(0, table->bind("sharing", &named.core()));
  EXPECT_EQ(gestalt.get(), context("ORB:sharing"));
  const unsigned saved = ZOT_debug_level;
  ZOT_debug_level = 1;
  {
    qel_test::Quiet_Log log;
    zot_test::expect_raises<CORBA::BAD_PARAM>(0x5A4F0714u,
                                              [] { context("ORB:other"); });
    EXPECT_NE(std::string::npos,
              log.text().find("ERROR: Unable to find ORB: other. Invalid "
                              "shared configuration argument \"ORB:other\""));
    zot_test::expect_raises<CORBA::BAD_PARAM>(0x5A4F0711u,
                                              [] { context("orb:sharing"); });
    zot_test::expect_raises<CORBA::BAD_PARAM>(0x5A4F0711u,
                                              [] { context("SHARED"); });
    EXPECT_NE(std::string::npos,
              log.text().find("ERROR: -ORBGestalt unknown value <SHARED>"));
  }
  ZOT_debug_level = saved;
  EXPECT_EQ(0, table->unbind("sharing"));
}

} // namespace
