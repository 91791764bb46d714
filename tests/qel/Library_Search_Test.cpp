// Finding library files on the library path, temporary files without a
// name, and the string tools beside them.
#include "qel/Library_Search.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Log_Capture.h"
#include "support/Temp_Dir.h"

namespace {

using qel_test::TempDir;

void touch(const std::string &path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  if (fd != -1)
    ::close(fd);
}

// ldfind's answer for `name`: the path found, or "-1:" and the errno name.
std::string found(const char *name, size_t buffer_length = 4097) {
  std::vector<char> path(buffer_length);
  errno = 0;
  if (QEL::ldfind(name, path.data(), path.size()) == 0)
    return path.data();
  return errno == ENOENT ? "-1:ENOENT" : errno == ENOMEM ? "-1:ENOMEM" : "-1:?";
}

// With LD_LIBRARY_PATH /a::/b (the empty entry is the working directory),
// each case holds files in some of the places, and the first place in the
// search order wins: /a/foo.so, /a/libfoo.so, ./foo.so, ./libfoo.so,
// /b/foo.so, /b/libfoo.so. Environment and working directory are the
// process's, so this runs in a child; it exits with the number of the first
// case that went wrong.
TEST(Library_Search, LibraryPathIsSearchedInOrderWithEmptyMeaningHere) {
  TempDir tree;
  ASSERT_FALSE(tree.path().empty());
  const std::string a = tree.file("a"), b = tree.file("b"),
                    here = tree.file("c");
  for (const std::string &dir : {a, b, here})
    ASSERT_EQ(0, ::mkdir(dir.c_str(), 0755));

  struct Case {
    const char *name;
    std::vector<std::string> files; // relative to the tree
    std::string expected;           // relative to the tree, or "-1:..."
  };
  const std::vector<Case> cases = {
      {"f1", {"a/f1.so", "a/libf1.so", "c/f1.so", "b/f1.so"}, "a/f1.so"},
      {"f2", {"a/libf2.so", "c/f2.so", "c/libf2.so", "b/f2.so"}, "a/libf2.so"},
      {"f3", {"c/f3.so", "c/libf3.so", "b/f3.so"}, "./f3.so"},
      {"f4", {"c/libf4.so", "b/f4.so", "b/libf4.so"}, "./libf4.so"},
      {"f5", {"b/f5.so", "b/libf5.so"}, "b/f5.so"},
      {"f6", {"b/libf6.so"}, "b/libf6.so"},
      {"f7", {}, "-1:ENOENT"},
      // A name with a suffix gets nothing added.
      {"f8.so", {"b/f8.so", "b/f8.so.so"}, "b/f8.so"},
      {"f9.so.1", {"c/libf9.so.1"}, "./libf9.so.1"},
  };
  for (const Case &c : cases)
    for (const std::string &file : c.files)
      touch(tree.file(file.c_str()));

  const pid_t pid = qel_test::spawn([&] {
    if (::chdir(here.c_str()) != 0 ||
        ::setenv("LD_LIBRARY_PATH", (a + "::" + b).c_str(), 1) != 0)
      return 100;
    for (size_t i = 0; i < cases.size(); ++i) {
      const std::string &expected = cases[i].expected;
      const std::string want = expected[0] == '-' || expected[0] == '.'
                                   ? expected
                                   : tree.file(expected.c_str());
      if (found(cases[i].name) != want)
        return static_cast<int>(i) + 1;
    }
    // Unset, nothing is searched.
    ::unsetenv("LD_LIBRARY_PATH");
    if (found("f1") != "-1:ENOENT")
      return 50;
    // A path longer than the buffer does not fit.
    ::setenv("LD_LIBRARY_PATH", a.c_str(), 1);
    if (found("f1", a.size() + 2) != "-1:ENOMEM")
      return 51;
    return 0;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

TEST(Library_Search, NameWithADirectoryIsLookedForThereOnly) {
  TempDir tree;
  const std::string dir = tree.path() + "/";
  touch(tree.file("libbar.so"));
  touch(tree.file("baz.dll"));
  touch(tree.file("libqux.dll"));

  EXPECT_EQ(dir + "libbar.so", found((dir + "bar").c_str()));
  EXPECT_EQ("-1:ENOENT", found((dir + "nothing").c_str()));

  qel_test::Log_Capture capture;
  {
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    EXPECT_EQ(dir + "baz.dll", found((dir + "baz.dll").c_str()));
    EXPECT_EQ(dir + "libqux.dll", found((dir + "qux.dll").c_str()));
  }
  ASSERT_EQ(2u, capture.texts.size());
  EXPECT_EQ("Warning: improper suffix for a shared library on this platform: "
            ".dll\n",
            capture.texts[0]);
  EXPECT_EQ(LM_WARNING, capture.types[0]);

  // The directory and the file must fit the buffer.
  EXPECT_EQ("-1:ENOMEM", found((dir + "bar").c_str(), dir.size() + 3));
}

TEST(Library_Search, OverlongNamesFailWithENOMEM) {
  const std::string longest(4095, 'x');
  EXPECT_EQ("-1:ENOMEM", found(std::string(4096, 'x').c_str()));
  // 4095 characters and "lib" and ".so" do not fit 4096 either.
  EXPECT_EQ("-1:ENOMEM", found(longest.c_str()));
  EXPECT_EQ("-1:ENOENT", found(("/" + std::string(4088, 'x')).c_str(), 8192));
}

TEST(Library_Search, LdopenOpensTheFileFound) {
  TempDir tree;
  const std::string path = tree.file("libdata.so");
  {
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs("contents", f);
    std::fclose(f);
  }
  FILE *f = QEL::ldopen((tree.path() + "/data").c_str(), "r");
  ASSERT_NE(nullptr, f);
  char buffer[16] = {};
  EXPECT_NE(nullptr, std::fgets(buffer, sizeof buffer, f));
  EXPECT_STREQ("contents", buffer);
  std::fclose(f);
  EXPECT_EQ(nullptr, QEL::ldopen((tree.path() + "/none").c_str(), "r"));
}

TEST(Library_Search, TempFileLivesOnlyThroughItsHandle) {
  TempDir tree;
  const std::string path = tree.file("scratch");
  const int handle = QEL::open_temp_file(path.c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_NE(-1, handle);
  EXPECT_FALSE(qel_test::exists(path));
  EXPECT_EQ(5, ::write(handle, "hello", 5));
  char buffer[5];
  EXPECT_EQ(5, ::pread(handle, buffer, 5, 0));
  ::close(handle);

  EXPECT_EQ(-1, QEL::open_temp_file(tree.file("none/x").c_str(), O_RDONLY));
  EXPECT_EQ(ENOENT, errno);

  // A file that opens but cannot lose its name: the handle is not kept.
  const int held = ::open(tree.file("held").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_NE(-1, held);
  const int lowest_free = ::dup(0);
  ::close(lowest_free);
  const std::string alias = "/proc/self/fd/" + std::to_string(held);
  EXPECT_EQ(-1, QEL::open_temp_file(alias.c_str(), O_RDONLY));
  const int next = ::dup(0);
  EXPECT_EQ(lowest_free, next);
  ::close(next);
  ::close(held);
}

TEST(Library_Search, SplitAtAMultiCharacterToken) {
  struct Case {
    const char *text;
    const char *token;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a::b", "::", {"a", "b"}},
      {"a::b::", "::", {"a", "b", ""}},
      {"::a", "::", {"", "a"}},
      {"a:b", "::", {"a:b"}},
      {"", ":", {""}},
      {"a:b", "", {"a:b"}},
      {"one, two, three", ", ", {"one", "two", "three"}},
  };
  for (const Case &c : cases) {
    std::string text = c.text;
    std::vector<std::string> got;
    char *next = reinterpret_cast<char *>(1);
    for (char *piece = QEL::strsplit_r(&text[0], c.token, next);
         piece != nullptr; piece = QEL::strsplit_r(nullptr, c.token, next))
      got.push_back(piece);
    EXPECT_EQ(c.pieces, got) << c.text << " / " << c.token;
    EXPECT_EQ(nullptr, next);
  }

  std::wstring wide = L"x--y--z";
  wchar_t *next = nullptr;
  std::vector<std::wstring> pieces;
  for (wchar_t *piece = QEL::strsplit_r(&wide[0], L"--", next);
       piece != nullptr; piece = QEL::strsplit_r(nullptr, L"--", next))
    pieces.push_back(piece);
  EXPECT_EQ((std::vector<std::wstring>{L"x", L"y", L"z"}), pieces);
}

TEST(Library_Search, ReplaceCountsWhatItReplaced) {
  char text[] = "a/b/c";
  EXPECT_EQ(2u, QEL::strrepl(text, '/', '\\'));
  EXPECT_STREQ("a\\b\\c", text);
  EXPECT_EQ(0u, QEL::strrepl(text, '/', '-'));
  wchar_t wide[] = L"x.y.z.";
  EXPECT_EQ(3u, QEL::strrepl(wide, L'.', L'_'));
  EXPECT_STREQ(L"x_y_z_", wide);
}

TEST(Library_Search, SymbolNameIsACopy) {
  char *name = QEL::ldname("_make_Service");
  ASSERT_NE(nullptr, name);
  EXPECT_STREQ("_make_Service", name);
  delete[] name;
  EXPECT_EQ(nullptr, QEL::ldname(nullptr));
}

} // namespace
