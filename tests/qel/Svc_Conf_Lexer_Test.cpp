// The scanner of the configuration language: its tokens and their line
// numbers, the same tokens whether the text comes from a string or a file
// and wherever the 4096-byte pieces cut it, and the inputs it refuses.
#include "qel/Svc_Conf_Lexer.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Svc_Conf_Param.h"
#include "support/Log_Capture.h"
#include "support/Temp_Dir.h"

namespace {

struct Token {
  int token;
  std::string text;
  int line;
  bool operator==(const Token &other) const {
    return token == other.token && text == other.text && line == other.line;
  }
};

std::ostream &operator<<(std::ostream &out, const Token &t) {
  return out << "{" << t.token << ", \"" << t.text << "\", " << t.line << "}";
}

bool has_text(int token) {
  return token == PATHNAME || token == IDENT || token == STRING;
}

// What a scan gave: its tokens, the error count, the line number at the
// end, and the messages logged.
struct Scan {
  std::vector<Token> tokens;
  int errors = 0;
  int last_line = 0;
  std::string log;
};

Scan scan(QEL_Svc_Conf_Param &param) {
  qel_test::Quiet_Log quiet;
  Scan result;
  for (;;) {
    YYSTYPE value{};
    const int token = qel_yylex(&value, &param);
    if (token <= 0)
      break;
    result.tokens.push_back(
        {token, has_text(token) ? value.ident_ : "", param.line_number});
  }
  // The end stays the end.
  YYSTYPE value{};
  EXPECT_EQ(-1, qel_yylex(&value, &param));
  result.errors = param.yyerrno;
  result.last_line = param.line_number;
  result.log = quiet.text();
  return result;
}

Scan scan_string(const std::string &text) {
  QEL_Svc_Conf_Param param(nullptr, text.c_str());
  return scan(param);
}

Scan scan_file(const std::string &text) {
  qel_test::TempDir dir;
  const std::string path = dir.file("svc.conf");
  FILE *file = std::fopen(path.c_str(), "w");
  EXPECT_NE(nullptr, file);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  file = std::fopen(path.c_str(), "r");
  QEL_Svc_Conf_Param param(nullptr, file);
  Scan result = scan(param);
  std::fclose(file);
  return result;
}

// Each token of the language, with the line number seen after it: a line
// feed that ends a word is counted when the word ends.
TEST(Svc_Conf_Lexer, EveryTokenWithItsLine) {
  const std::string text =
      "dynamic static suspend resume remove stream Module STREAM\n"
      "  Service_Object active inactive\n"
      "lib/x.so ident \"quoted text\" : * ( ) { }";
  const std::vector<Token> expected = {
      {DYNAMIC, "", 1},    {STATIC, "", 1},
      {SUSPEND, "", 1},    {RESUME, "", 1},
      {REMOVE, "", 1},     {STREAM, "", 1},
      {MODULE_T, "", 1},   {STREAM_T, "", 2},
      {SVC_OBJ_T, "", 2},  {ACTIVE, "", 2},
      {INACTIVE, "", 3},   {PATHNAME, "lib/x.so", 3},
      {IDENT, "ident", 3}, {STRING, "quoted text", 3},
      {':', "", 3},        {'*', "", 3},
      {'(', "", 3},        {')', "", 3},
      {'{', "", 3},        {'}', "", 3}};
  for (const Scan &s : {scan_string(text), scan_file(text)}) {
    EXPECT_EQ(expected, s.tokens);
    EXPECT_EQ(0, s.errors);
    // The end of the input counts as one more line feed.
    EXPECT_EQ(4, s.last_line);
  }
}

TEST(Svc_Conf_Lexer, WordsKeywordsPathsAndStrings) {
  const struct {
    const char *text;
    std::vector<Token> tokens;
  } cases[] = {
      {"dynamic dynamics Dynamic STREAM stream",
       {{DYNAMIC, "", 1},
        {IDENT, "dynamics", 1},
        {IDENT, "Dynamic", 1},
        {STREAM_T, "", 1},
        // The end of the input counts as a line feed.
        {STREAM, "", 2}}},
      {"libfoo lib/foo foo.so a-b ~x 1abc %P a\\b",
       {{IDENT, "libfoo", 1},
        {PATHNAME, "lib/foo", 1},
        {PATHNAME, "foo.so", 1},
        {PATHNAME, "a-b", 1},
        {PATHNAME, "~x", 1},
        {PATHNAME, "1abc", 1},
        {PATHNAME, "%P", 1},
        {PATHNAME, "a\\b", 2}}},
      // A drive letter keeps its colon; a longer word does not.
      {"C:/lib/x.dll:_make_X",
       {{PATHNAME, "C:/lib/x.dll", 1}, {':', "", 1}, {IDENT, "_make_X", 2}}},
      {"ab:cd", {{IDENT, "ab", 1}, {':', "", 1}, {IDENT, "cd", 2}}},
      {"x:_make_X()", {{PATHNAME, "x:_make_X", 1}, {'(', "", 1}, {')', "", 1}}},
      // A string runs to the last quote of its kind on its line.
      {"'a' 'b'\nnext", {{STRING, "a' 'b", 1}, {IDENT, "next", 3}}},
      {"\"say 'hi' now\"", {{STRING, "say 'hi' now", 1}}},
      {"\"a\"}{", {{STRING, "a", 1}, {'}', "", 1}, {'{', "", 1}}},
      {"\"a\" }\n", {{STRING, "a", 1}, {'}', "", 1}}},
      {"''", {{STRING, "", 1}}},
      // A quote inside a word starts a string at the word's second byte.
      {"ab\"cd\"\n", {{STRING, "b\"cd", 1}}},
      // '#' ends a word as a comment, which takes the word with it.
      {"word#comment\nnext #\n", {{IDENT, "next", 2}}},
      {"static#\n#\n  \n#x", {}},
      {"last", {{IDENT, "last", 2}}},
      // Vertical tab and form feed are skipped before a token, but do not
      // end one.
      {"\v\fword\vtail \f", {{IDENT, "word\vtail", 1}}},
      {"\r\n{\r\n}\t*", {{'{', "", 2}, {'}', "", 3}, {'*', "", 3}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const Scan s = scan_string(c.text);
    EXPECT_EQ(c.tokens, s.tokens);
    EXPECT_EQ(0, s.errors);
    EXPECT_EQ(scan_file(c.text).tokens, s.tokens);
  }
}

// Each line feed counts once, whether it is skipped, ends a comment or
// ends a word; the end of the input counts as one more.
TEST(Svc_Conf_Lexer, LineFeedsCountOnce) {
  const Scan s = scan_string("a\n\nb # c\n#x\n  c\n");
  const std::vector<Token> expected = {
      {IDENT, "a", 2}, {IDENT, "b", 3}, {IDENT, "c", 6}};
  EXPECT_EQ(expected, s.tokens);
  EXPECT_EQ(7, s.last_line);
  EXPECT_EQ(scan_file("a\n\nb # c\n#x\n  c\n").tokens, s.tokens);
}

TEST(Svc_Conf_Lexer, BadInputEndsTheTokensWithOneError) {
  const std::string long_word(5000, 'w');
  const struct {
    std::string text;
    std::vector<Token> tokens;
    const char *message;
  } cases[] = {
      {"one \"a\tb\" two",
       {{IDENT, "one", 1}},
       "[error 1] on line 1: Unable to find the end of the string\n"},
      {"one\n\"open\nstatic two",
       {{IDENT, "one", 2}},
       "[error 1] on line 2: Unable to find the end of the string\n"},
      {"'", {}, "[error 1] on line 1: Unable to find the end of the string\n"},
      // Nothing of a word too long to hold is used, nor anything after it.
      {"one " + long_word + " static two",
       {{IDENT, "one", 1}},
       "[error 1] on line 1: token longer than 4096 bytes\n"},
      {"\"" + long_word + "\"",
       {},
       "[error 1] on line 1: token longer than 4096 bytes\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    for (const Scan &s : {scan_string(c.text), scan_file(c.text)}) {
      EXPECT_EQ(c.tokens, s.tokens);
      EXPECT_EQ(1, s.errors);
      EXPECT_NE(std::string::npos, s.log.find(c.message)) << s.log;
    }
  }
}

TEST(Svc_Conf_Lexer, LongestTokenAndLongComments) {
  const std::string word(QEL_Svc_Conf_Lexer::MAX_TOKEN_LENGTH, 'w');
  for (const std::string &text : {word, "  " + word, word + "\n", word + "{"}) {
    const Scan s = scan_file(text);
    ASSERT_LE(1u, s.tokens.size());
    EXPECT_EQ(word, s.tokens[0].text);
    EXPECT_EQ(0, s.errors);
  }
  const std::string comment = "#" + std::string(20000, 'c') + "\nafter";
  const Scan s = scan_file(comment);
  EXPECT_EQ((std::vector<Token>{{IDENT, "after", 3}}), s.tokens);
  EXPECT_EQ(0, s.errors);
}

// A text of many directives in which words, strings, comments and line
// feeds fall on every side of the 4096-byte pieces: the tokens are those
// of each line, from a string and from a file alike.
TEST(Svc_Conf_Lexer, PiecesOfInputMakeNoDifference) {
  std::string text;
  std::vector<Token> expected;
  int line = 1;
  for (int i = 0; i < 120; ++i) {
    const std::string n = std::to_string(i);
    const std::string path =
        "lib/" +
        std::string(static_cast<size_t>(i * 737 % 3000 + 1),
                    static_cast<char>('a' + i % 26)) +
        ".so";
    text += std::string(static_cast<size_t>(i % 7), ' ');
    if (i % 3 == 0) {
      // A word that a line feed ends counts that line feed at once.
      text += "static S" + n + "\n";
      expected.push_back({STATIC, "", line});
      expected.push_back({IDENT, "S" + n, line + 1});
      line += 1;
    } else {
      text += "dynamic S" + n + " Service_Object * " + path + ":_make_" + n +
              "() \"arg " + n + " 'q'\"\n";
      for (const Token &t :
           std::vector<Token>{{DYNAMIC, "", line},
                              {IDENT, "S" + n, line},
                              {SVC_OBJ_T, "", line},
                              {'*', "", line},
                              {PATHNAME, path, line},
                              {':', "", line},
                              {IDENT, "_make_" + n, line},
                              {'(', "", line},
                              {')', "", line},
                              {STRING, "arg " + n + " 'q'", line}})
        expected.push_back(t);
      line += 1;
    }
    text += "# " + std::string(static_cast<size_t>(i * 311 % 5000), '#') + "\n";
    line += 1;
  }
  ASSERT_GT(text.size(), 20 * QEL_Svc_Conf_Lexer::MAX_TOKEN_LENGTH);

  const Scan from_string = scan_string(text);
  const Scan from_file = scan_file(text);
  EXPECT_EQ(expected, from_string.tokens);
  EXPECT_EQ(expected, from_file.tokens);
  EXPECT_EQ(0, from_string.errors + from_file.errors);
  EXPECT_EQ(line + 1, from_file.last_line);
}

TEST(Svc_Conf_Lexer, AFailedReadIsAnErrorNotTheEnd) {
  // Reading a directory fails (EISDIR) after it was opened.
  qel_test::TempDir dir;
  FILE *file = std::fopen(dir.path().c_str(), "r");
  ASSERT_NE(nullptr, file);
  QEL_Svc_Conf_Param param(nullptr, file);
  const Scan s = scan(param);
  std::fclose(file);
  EXPECT_TRUE(s.tokens.empty());
  EXPECT_EQ(1, s.errors);
  EXPECT_NE(std::string::npos,
            s.log.find("[error 1] on line 1: input in scanner failed"));
}

TEST(Svc_Conf_Lexer, UnknownSourceKindIsAnError) {
  QEL_Svc_Conf_Param param(nullptr, "static X");
  param.source_kind = 7;
  const Scan s = scan(param);
  EXPECT_TRUE(s.tokens.empty());
  EXPECT_EQ(1, s.errors);
  EXPECT_NE(std::string::npos,
            s.log.find("Invalid Service Configurator type in "
                       "QEL_Svc_Conf_Lexer::input"));
}

} // namespace
