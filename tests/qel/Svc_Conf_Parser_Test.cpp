// The parser of the configuration language, over a gestalt that records
// the directives applied to it: what each form of directive becomes, when
// it is applied, and how faulty input is reported, counted and skipped.
#include "qel/Svc_Conf_Parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "qel/Svc_Conf_Param.h"
#include "support/Log_Capture.h"
#include "support/Recording_Gestalt.h"
#include "support/Temp_Dir.h"

namespace {

// What a parse did: the directives applied, the errors counted, the
// parser's result and what it logged.
struct Parse {
  std::string applied;
  int errors = 0;
  int result = 0;
  std::string log;
};

Parse parse(const std::string &text, qel_test::Recording_Gestalt &gestalt) {
  qel_test::Quiet_Log quiet;
  QEL_Svc_Conf_Param param(&gestalt, text.c_str());
  Parse p;
  p.result = qel_yyparse(&param);
  p.errors = param.yyerrno;
  p.applied = gestalt.log;
  p.log = quiet.text();
  return p;
}

Parse parse(const std::string &text) {
  qel_test::Recording_Gestalt gestalt;
  return parse(text, gestalt);
}

// The error lines of a log: "[error N] on line L: what" each, in order;
// the name of the input a syntax error ends with, ` in directive "<text>"`,
// is left out.
std::string errors_of(const std::string &log, std::string text = "") {
  std::replace(text.begin(), text.end(), '\n', ' ');
  const std::string input = " in directive \"" + text + "\"";
  std::string found;
  for (size_t at = log.find("[error "); at != std::string::npos;
       at = log.find("[error ", at + 1)) {
    std::string line = log.substr(at, log.find('\n', at) - at);
    if (line.size() >= input.size() &&
        line.compare(line.size() - input.size(), input.size(), input) == 0)
      line.erase(line.size() - input.size());
    found += line + "\n";
  }
  return found;
}

TEST(Svc_Conf_Parser, EachDirectiveBecomesWhatItSays) {
  const struct {
    const char *text;
    const char *applied;
  } cases[] = {
      {"", ""},
      {"# nothing but comments\n\n  # and blanks\n", ""},
      {"remove ZOT_Codeset", "remove ZOT_Codeset\n"},
      {"suspend A resume A", "suspend A\nresume A\n"},
      {"static A static B \"-x 1\"", "static A\nstatic B [-x 1]\n"},
      {"dynamic Svc Service_Object * lib/x.so:_make_Svc() \"-a b\"",
       "dynamic Svc Service_Object lib/x.so:_make_Svc() active [-a b]\n"},
      {"dynamic Obj Module * libobj:the_object inactive",
       "dynamic Obj Module libobj:the_object inactive\n"},
      {"dynamic St STREAM * :_make_St() active \"\"",
       "dynamic St STREAM :_make_St() active []\n"},
      {"dynamic Q Service_Object * \"my lib\":_make_Q()",
       "dynamic Q Service_Object my lib:_make_Q() active\n"},
      // Directives need no separator and may span lines.
      {"dynamic\nPolicyFactory_Loader\nService_Object\n*\nZOT_PI:"
       "_make_ZOT_PolicyFactory_Loader()\n\"\"static\nX",
       "dynamic PolicyFactory_Loader Service_Object "
       "ZOT_PI:_make_ZOT_PolicyFactory_Loader() active []\nstatic X\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const Parse p = parse(c.text);
    EXPECT_EQ(c.applied, p.applied);
    EXPECT_EQ(0, p.errors);
    EXPECT_EQ(0, p.result);
    EXPECT_EQ("", p.log);
  }
}

// Each directive is applied before the parser reads past it, so a later
// fault does not undo it; a fault drops only the directive it is in.
TEST(Svc_Conf_Parser, FaultyInputIsReportedCountedAndSkipped) {
  const struct {
    const char *text;
    const char *applied;
    const char *errors;
    int result;
  } cases[] = {
      // A second string cannot start a directive.
      {"static A \"p\"\n\"q\"\nstatic B", "static A [p]\nstatic B\n",
       "[error 1] on line 2: syntax error at \"q\"\n", 0},
      // A stray word between directives; the line feed that ends a word is
      // counted with it.
      {"static A\nstray\nstatic B", "static A\nstatic B\n",
       "[error 1] on line 3: syntax error at 'stray'\n", 0},
      // The partial directive is dropped, the next one applied.
      {"dynamic A Service_Object * lib:f( static B", "static B\n",
       "[error 1] on line 1: syntax error at 'static'\n", 0},
      {"dynamic A Service_Object lib:f()", "",
       "[error 1] on line 1: syntax error at 'lib'\n", 0},
      {"stream dynamic S STREAM * lib:s() { static }", "",
       "[error 1] on line 1: syntax error at '}'\n", 0},
      // One message per burst: tokens are skipped silently until one can
      // begin a directive, which is then read, and until three have been
      // accepted.
      {"static static static A static B", "static A\nstatic B\n",
       "[error 1] on line 1: syntax error at 'static'\n", 0},
      {"static\nstatic\ndynamic G Service_Object * lib:g()",
       "dynamic G Service_Object lib:g() active\n",
       "[error 1] on line 3: syntax error at 'static'\n", 0},
      {"static static suspend X static A static static",
       "suspend X\nstatic A\n",
       "[error 1] on line 1: syntax error at 'static'\n"
       "[error 2] on line 2: syntax error at 'static'\n",
       1},
      // The end of the input right after an error is accepted.
      {"static", "", "[error 1] on line 2: syntax error at end of input\n", 0},
      {"} { ) ( * :", "", "[error 1] on line 1: syntax error at '}'\n", 0},
      // A scanner error ends the input and drops the directive it is in,
      // whose parameters would be lost: what came before stays applied,
      // and nothing after it is read.
      {"remove A static \"B", "remove A\n",
       "[error 1] on line 1: Unable to find the end of the string\n", 0},
      {"static A \"-x\nstatic B", "",
       "[error 1] on line 1: Unable to find the end of the string\n", 0},
      {"static A \"-x\t1\"\nstatic B", "",
       "[error 1] on line 1: Unable to find the end of the string\n", 0},
      {"static A dynamic Q Service_Object * lib:_make_Q() \"-n 3", "static A\n",
       "[error 1] on line 1: Unable to find the end of the string\n", 0},
      {"dynamic Q Service_Object * lib:_make_Q() active '-n 3\n'", "",
       "[error 1] on line 1: Unable to find the end of the string\n", 0},
      {"stream dynamic S STREAM * lib:s() { dynamic A Module * lib:a() \"a", "",
       "[error 1] on line 1: Unable to find the end of the string\n", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const Parse p = parse(c.text);
    EXPECT_EQ(c.applied, p.applied);
    EXPECT_EQ(c.errors, errors_of(p.log, c.text));
    EXPECT_EQ(c.result, p.result);
    // Every message is a counted error.
    EXPECT_EQ(static_cast<int>(
                  std::count(c.errors, c.errors + std::strlen(c.errors), '\n')),
              p.errors);
  }
  // Parameters too long to be held are a scanner error too.
  const Parse p = parse("static A dynamic Q Service_Object * lib:_make_Q() \"" +
                        std::string(1 << 20, 'p') + "\"\nstatic B");
  EXPECT_EQ("static A\n", p.applied);
  EXPECT_EQ("[error 1] on line 1: token longer than 4096 bytes\n",
            errors_of(p.log));
  EXPECT_EQ(1, p.errors);
}

TEST(Svc_Conf_Parser, FailedDirectivesAreCountedAndParsingGoesOn) {
  const Parse p = parse("static failA remove B dynamic failC Service_Object * "
                        "lib:f() suspend D");
  EXPECT_EQ("static failA\nremove B\n"
            "dynamic failC Service_Object lib:f() active\nsuspend D\n",
            p.applied);
  EXPECT_EQ(2, p.errors);
  EXPECT_EQ(0, p.result);
}

// The module directives of a stream's body are linked newest first; the
// stream's application applies them in the order of writing.
TEST(Svc_Conf_Parser, StreamBodiesActInTheOrderOfWriting) {
  qel_test::Recording_Gestalt gestalt;
  const Parse p = parse("stream dynamic S STREAM * lib:s() {\n"
                        "  dynamic A Module * lib:a() \"1\"\n"
                        "  dynamic B Module * lib:b()\n"
                        "}",
                        gestalt);
  // The stream first, then its modules as written. The stream made here
  // has no module list (nothing is loaded), so each push fails and counts.
  EXPECT_EQ("dynamic S STREAM lib:s() active\n"
            "dynamic A Module lib:a() active [1]\n"
            "dynamic B Module lib:b() active\n",
            p.applied);
  EXPECT_EQ(2, p.errors);

  // The stream exists now: its own directive is not applied again.
  gestalt.log.clear();
  const Parse again = parse(
      "stream dynamic S STREAM * lib:s() { dynamic failD Module * lib:d() }",
      gestalt);
  EXPECT_EQ("dynamic failD Module lib:d() active\n", again.applied);
  // The module's failure, and the stream's for want of it.
  EXPECT_EQ(2, again.errors);
}

TEST(Svc_Conf_Parser, StreamDirectivesStopAtEarlierErrors) {
  const struct {
    const char *text;
    const char *applied;
    int errors;
  } cases[] = {
      // A stream whose own directive fails builds nothing more.
      {"stream dynamic failS STREAM * lib:s() { dynamic A Module * lib:a() }",
       "dynamic failS STREAM lib:s() active\n", 1},
      // Nor does one after any failure of the same parse.
      {"remove failX stream dynamic S STREAM * lib:s() { dynamic A Module * "
       "lib:a() }",
       "remove failX\ndynamic S STREAM lib:s() active\n", 1},
      // A remove in the body of a stream not registered yet cannot find
      // the module, nor remove it from the stream.
      {"stream dynamic S STREAM * lib:s() { remove C dynamic A Module * "
       "lib:a() }",
       "dynamic S STREAM lib:s() active\n", 2},
      // A static stream directive names a service that is no stream here.
      {"stream static S", "static S\n", 1},
      // Inside a body, suspend and resume name a module of the stream, not
      // the stream; a stream named alone is only acted on by its body.
      {"stream S { suspend M resume M }", "", 2},
      {"stream S", "", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const Parse p = parse(c.text);
    EXPECT_EQ(c.applied, p.applied);
    EXPECT_EQ(c.errors, p.errors);
    EXPECT_EQ(0, p.result);
  }
  const Parse removed = parse("stream S { remove C }");
  EXPECT_NE(
      std::string::npos,
      removed.log.find("cannot locate Module_Type C in STREAM_Type (nil)"));
  EXPECT_NE(std::string::npos,
            removed.log.find("cannot remove Module_Type C from STREAM_Type S"));
  EXPECT_EQ(2, removed.errors);
}

// A file and a string of the same text give the same directives.
TEST(Svc_Conf_Parser, FilesParseAsStrings) {
  const std::string text = "static A\n# comment\ndynamic B Module * lib:b()\n"
                           "stray\nremove A";
  qel_test::TempDir dir;
  const std::string path = dir.file("svc.conf");
  FILE *file = std::fopen(path.c_str(), "w");
  std::fputs(text.c_str(), file);
  std::fclose(file);

  qel_test::Recording_Gestalt from_file;
  {
    qel_test::Quiet_Log quiet;
    EXPECT_EQ(1, from_file.process_file(path.c_str()));
    // The message names the token and the file.
    EXPECT_EQ("[error 1] on line 5: syntax error at 'stray' in " + path + "\n",
              errors_of(quiet.text()));
  }
  const Parse from_string = parse(text);
  EXPECT_EQ(from_string.applied, from_file.log);
  EXPECT_EQ("static A\ndynamic B Module lib:b() active\nremove A\n",
            from_file.log);
  EXPECT_EQ(1, from_string.errors);
  // A directive string shows as one line.
  EXPECT_EQ("[error 1] on line 5: syntax error at 'stray' in directive "
            "\"static A # comment dynamic B Module * lib:b() stray remove "
            "A\"\n",
            errors_of(from_string.log));
}

} // namespace
