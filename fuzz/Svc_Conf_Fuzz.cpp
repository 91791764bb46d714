// libFuzzer target of the configuration language: arbitrary bytes parsed
// as a directive string and as a configuration file, over a gestalt that
// records the directives it is given and loads nothing.
//
// Besides surviving every input (no crash, no leak, no hang), a parse must
// keep the language's promises: the result is 0, 1 or 2; the same text
// gives the same directives, errors and messages from a string and from a
// file (but for the input a syntax error names); and where the 4096-byte
// pieces of input fall makes no difference (the text is parsed again behind
// blanks that move every boundary).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qel/Svc_Conf_Param.h"
#include "qel/Svc_Conf_Parser.h"
#include "support/Log_Capture.h"
#include "support/Recording_Gestalt.h"

namespace {

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "Svc_Conf_Fuzz: %s\n", what.c_str());
  std::abort();
}

struct Outcome {
  std::string applied;
  std::string messages;
  int errors;
  int result;

  bool operator==(const Outcome &o) const {
    return applied == o.applied && messages == o.messages &&
           errors == o.errors && result == o.result;
  }
};

Outcome parse(QEL_Svc_Conf_Param &param, qel_test::Recording_Gestalt &gestalt) {
  qel_test::Quiet_Log quiet;
  Outcome outcome;
  outcome.result = qel_yyparse(&param);
  outcome.errors = param.yyerrno;
  outcome.applied = gestalt.log;
  outcome.messages = quiet.text();
  if (outcome.result < 0 || outcome.result > 2)
    fail("result " + std::to_string(outcome.result));
  if (outcome.errors < 0)
    fail("negative error count");
  // A parse given up on (1, 2) always counted an error.
  if (outcome.result != 0 && outcome.errors == 0)
    fail("a failed parse counted no error");
  return outcome;
}

// A syntax error ends by naming its input: " in a configuration file", or
// " in directive" and the string's first 80 bytes on one line. That one
// difference between a file and a string is taken out before comparing.
void drop_input_name(Outcome &outcome, const std::string &name) {
  const std::string named = " in " + name + "\n";
  std::string &text = outcome.messages;
  for (size_t at = text.find(named); at != std::string::npos;
       at = text.find(named, at + 1))
    text.replace(at, named.size(), "\n");
}

std::string directive_name(const std::string &text) {
  constexpr size_t shown = 80;
  std::string line = text.substr(0, shown + 1);
  for (char &c : line)
    if (static_cast<unsigned char>(c) < 0x20)
      c = ' ';
  if (line.size() > shown)
    line.replace(shown - 3, std::string::npos, "...");
  return "directive \"" + line + '"';
}

Outcome parse_string(const std::string &text) {
  qel_test::Recording_Gestalt gestalt;
  QEL_Svc_Conf_Param param(&gestalt, text.c_str());
  Outcome outcome = parse(param, gestalt);
  drop_input_name(outcome, directive_name(text));
  return outcome;
}

Outcome parse_file(const std::string &text) {
  qel_test::Recording_Gestalt gestalt;
  FILE *file = ::fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  if (file == nullptr) // an empty buffer cannot be opened
    return parse_string(text);
  QEL_Svc_Conf_Param param(&gestalt, file);
  Outcome outcome = parse(param, gestalt);
  std::fclose(file);
  drop_input_name(outcome, "a configuration file");
  return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A directive string ends at its first NUL; a file reads past it.
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  const std::string text = bytes.substr(0, bytes.find('\0'));

  const Outcome from_string = parse_string(text);
  if (!(parse_file(text) == from_string))
    fail("a file and a string of the same text differ");

  // Blanks before the text shift every piece boundary and change nothing
  // else (a blank is no line feed).
  const size_t shift = 1 + (size > 0 ? data[0] % 4093 : 0);
  if (!(parse_string(std::string(shift, ' ') + text) == from_string))
    fail("the pieces of input made a difference");

  // Bytes behind a NUL reach the parser through a file.
  if (text.size() != bytes.size())
    parse_file(bytes);
  return 0;
}
