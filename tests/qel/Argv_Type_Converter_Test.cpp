#include "qel/Argv_Type_Converter.h"

#include <gtest/gtest.h>

namespace {

// Whatever is done through the converter is done to the caller's count and
// vector: an option consumed through it is gone for the caller too.
TEST(Argv_Type_Converter, PassesTheCallersVectorThrough) {
  char prog[] = "prog", opt[] = "-ORBid", value[] = "x", rest[] = "file";
  char *argv[] = {prog, opt, value, rest, nullptr};
  int argc = 4;
  {
    QEL_Argv_Type_Converter converter(argc, argv);
    EXPECT_EQ(argv, converter.get_TCHAR_argv());
    EXPECT_EQ(argv, converter.get_ASCII_argv());
    char **v = converter.get_TCHAR_argv();
    v[1] = v[3];
    v[2] = nullptr;
    converter.get_argc() = 2;
  }
  EXPECT_EQ(2, argc);
  EXPECT_STREQ("file", argv[1]);
  EXPECT_EQ(nullptr, argv[2]);
}

} // namespace
