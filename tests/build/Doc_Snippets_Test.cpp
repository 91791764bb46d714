// The guides in docs/ quote code the build compiles and the tests run:
// every C++, IDL or CMake block names its file in a line "From `path`"
// just before it, and its lines stand in that file in the same order, as
// runs of consecutive lines; a line "// ..." (or "# ..." in CMake) between
// two runs stands for lines left out. A guide whose quotes pass shows code
// that builds. The checker is tried on small cases first, so that a pass
// on the real guides means something.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Test_Paths.h"

namespace doc_snippets {

namespace fs = std::filesystem;

struct Quote {
  std::string source; // the file it names, from the checkout
  int line = 0;       // where its block starts in the guide
  std::vector<std::string> lines;
};

std::string trimmed_right(const std::string &s) {
  const size_t end = s.find_last_not_of(" \t\r");
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(trimmed_right(line));
  return lines;
}

bool is_elision(const std::string &line) {
  const size_t start = line.find_first_not_of(' ');
  const std::string text = start == std::string::npos ? "" : line.substr(start);
  return text == "// ..." || text == "# ...";
}

// The quoted blocks of a guide; `errors` gets one line for each block of
// a quoted language that names no file.
std::vector<Quote> quotes_of(const std::string &markdown,
                             std::vector<std::string> &errors) {
  static const std::regex fence("^```(cpp|idl|cmake)$");
  static const std::regex from("From `([^`]+)`");
  const std::vector<std::string> lines = lines_of(markdown);
  std::vector<Quote> quotes;
  std::string last_text; // the last line with text outside the blocks
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("```", 0) != 0) {
      if (!lines[i].empty())
        last_text = lines[i];
      continue;
    }
    const bool quoted = std::regex_match(lines[i], fence);
    Quote quote;
    quote.line = static_cast<int>(i + 1);
    for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i)
      quote.lines.push_back(lines[i]);
    if (!quoted)
      continue;
    std::smatch match;
    if (!std::regex_search(last_text, match, from)) {
      errors.push_back("line " + std::to_string(quote.line) +
                       ": a block that names no file");
      continue;
    }
    quote.source = match[1];
    quotes.push_back(quote);
  }
  return quotes;
}

// "" when `quote` stands in `file` as said above; otherwise the first line
// of the run that does not.
std::string misquoted(const std::vector<std::string> &quote,
                      const std::vector<std::string> &file) {
  size_t from = 0;
  for (size_t q = 0; q < quote.size();) {
    if (is_elision(quote[q])) {
      ++q;
      continue;
    }
    size_t run = q;
    while (run < quote.size() && !is_elision(quote[run]))
      ++run;
    bool found = false;
    for (size_t at = from; !found && at + (run - q) <= file.size(); ++at) {
      found =
          std::equal(quote.begin() + q, quote.begin() + run, file.begin() + at);
      if (found)
        from = at + (run - q);
    }
    if (!found)
      return quote[q];
    q = run;
  }
  return "";
}

std::string read_file(const fs::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Doc_Snippets, TheCheckerTellsQuotesFromMisquotes) {
  const std::vector<std::string> file = {"a", "  b", "c", "d", "e", "f"};
  struct Case {
    const char *what;
    std::vector<std::string> quote;
    std::string misquoted;
  } cases[] = {
      {"a run", {"  b", "c"}, ""},
      {"two runs with lines left out", {"a", "// ...", "e", "f"}, ""},
      {"an elision at either end", {"# ...", "c", "// ..."}, ""},
      {"a changed line", {"c", "x"}, "c"},
      {"other indentation", {"b"}, "b"},
      {"lines not next to each other", {"a", "c"}, "a"},
      {"runs out of order", {"e", "// ...", "a"}, "a"},
      {"a run past the end", {"f", "g"}, "f"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.misquoted, misquoted(c.quote, file)) << c.what;
}

TEST(Doc_Snippets, EveryQuotedBlockNamesItsFile) {
  const std::string guide = "Intro.\n\nFrom `examples/A.h`:\n\n```cpp\nint "
                            "a;\n```\n\nRun it:\n\n```sh\nmake\n```\n\n"
                            "Then:\n\n```idl\nmodule M {};\n```\n";
  std::vector<std::string> errors;
  const std::vector<Quote> quotes = quotes_of(guide, errors);
  ASSERT_EQ(1u, quotes.size());
  EXPECT_EQ("examples/A.h", quotes[0].source);
  EXPECT_EQ(std::vector<std::string>{"int a;"}, quotes[0].lines);
  EXPECT_EQ(std::vector<std::string>{"line 17: a block that names no file"},
            errors);
}

TEST(Doc_Snippets, TheGuidesQuoteTheFilesTheyName) {
  const fs::path root = QEL_SOURCE_DIR;
  int guides = 0;
  for (const fs::directory_entry &entry :
       fs::directory_iterator(root / "docs")) {
    if (entry.path().extension() != ".md")
      continue;
    ++guides;
    const std::string name = entry.path().filename().string();
    std::vector<std::string> errors;
    const std::vector<Quote> quotes =
        quotes_of(read_file(entry.path()), errors);
    for (const std::string &error : errors)
      ADD_FAILURE() << name << ": " << error;
    for (const Quote &quote : quotes) {
      const fs::path source = root / quote.source;
      if (!fs::is_regular_file(source)) {
        ADD_FAILURE() << name << " line " << quote.line << ": no file "
                      << quote.source;
        continue;
      }
      const std::string wrong =
          misquoted(quote.lines, lines_of(read_file(source)));
      EXPECT_EQ("", wrong) << name << " line " << quote.line << ": not as in "
                           << quote.source;
    }
  }
  EXPECT_GT(guides, 0);
}

} // namespace doc_snippets
