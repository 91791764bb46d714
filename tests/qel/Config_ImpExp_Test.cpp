/*
 * Tests the INI and registry text formats for a configuration tree by exporting a heap
 * configuration to a temporary file and importing that file, or a hand-written one, into a
 * configuration. INI carries no types, so integers and binary data come back as strings, while the
 * registry format marks them and gives back an equal tree. An importer or exporter works on the
 * configuration it was constructed with, which must be opened first. Import returns 0 on success,
 * -3 or -4 for malformed content and -1 for a null path or a missing file, and it keeps what was
 * stored before an error.
 */
#include "qel/Config_ImpExp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Configuration_Heap.h"
#include "support/Temp_Dir.h"

namespace {

typedef QEL_Configuration_Section_Key Key;
typedef QEL_String_Base<char> Text;

class ImpExp : public ::testing::Test {
protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on a usable
  // directory and an open configuration.
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(0, config.open());
  }

  std::string write(const char *name, const std::string &text) {
    const std::string path = dir.file(name);
    // Binary mode keeps line ends exactly as given, which the CRLF cases depend on. The temporary
    // stream is closed at the end of the statement, so the file is complete when its path is
    // returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Opens a section by its backslash-separated path. Pass 0 for create when checking an import: a
  // section that was not imported then fails the expectation instead of being created empty.
  static Key section(QEL_Configuration &c, const char *path, int create = 1) {
    Key key;
    EXPECT_EQ(0, c.open_section(c.root_section(), path, create, key)) << path;
    return key;
  }
  static std::string text(QEL_Configuration &c, const Key &key,
                          const char *name) {
    Text value;
    // The marker separates a value that cannot be read as a string from one that is an empty
    // string.
    if (c.get_string_value(key, name, value) != 0)
      return "<none>";
    return value.c_str();
  }
  static std::vector<unsigned char> bytes(QEL_Configuration &c, const Key &key,
                                          const char *name) {
    void *data = nullptr;
    size_t length = 0;
    if (c.get_binary_value(key, name, data, length) != 0)
      return {0xde, 0xad};
    const unsigned char *p = static_cast<unsigned char *>(data);
    std::vector<unsigned char> out(p, p + length);
    // The buffer from get_binary_value belongs to the caller and is released as a char array.
    delete[] static_cast<char *>(data);
    return out;
  }

  qel_test::TempDir dir;
  QEL_Configuration_Heap config;
};

TEST_F(ImpExp, SqueezeTrimsBothEndsInPlace) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {{"  a b \t\r\n", "a b"}, {"", ""}, {" \t\n", ""}, {"x", "x"}};
  for (const auto &c : cases) {
    // The trimming writes into its argument, so it needs a modifiable copy of the literal. For an
    // empty string, &buffer[0] is the address of its terminator and still valid.
    std::string buffer = c.in;
    EXPECT_STREQ(c.out, QEL_Ini_ImpExp::squish(&buffer[0])) << c.in;
  }
}

TEST_F(ImpExp, IniRoundTripGivesTextsBack) {
  Key s = section(config, "app\\net");
  ASSERT_EQ(0, config.set_string_value(s, "padded", Text("  blanks  ")));
  ASSERT_EQ(0, config.set_string_value(s, "quoted", Text("\"in quotes\"")));
  ASSERT_EQ(0, config.set_string_value(s, "inner", Text("a \"b\" c")));
  ASSERT_EQ(0, config.set_integer_value(s, "ten", 10));
  const unsigned char raw[] = {1, 2, 255};
  ASSERT_EQ(0, config.set_binary_value(s, "bytes", raw, 3));
  ASSERT_EQ(0, config.set_binary_value(s, "none", raw, 0));
  ASSERT_EQ(0, config.set_string_value(section(config, "app"), "top",
                                       Text("level one")));
  const std::string path = dir.file("out.ini");
  QEL_Ini_ImpExp exporter(config);
  ASSERT_EQ(0, exporter.export_config(path.c_str()));
  const std::string written = read(path);
  EXPECT_NE(std::string::npos, written.find("[app]\ntop=level one\n"));
  EXPECT_NE(std::string::npos, written.find("[app\\net]\n"));
  // An integer is written as eight hexadecimal digits with no type marker, so 10 becomes 0000000a
  // and is read back below as that text, not as a number.
  EXPECT_NE(std::string::npos, written.find("\nten=0000000a\n"));
  EXPECT_NE(std::string::npos, written.find("\nbytes=\"01,02,ff\"\n"));
  EXPECT_NE(std::string::npos, written.find("\nnone=\"\"\n"));
  // Depth first: a section's header comes before its children's.
  EXPECT_LT(written.find("[app]"), written.find("[app\\net]"));

  QEL_Configuration_Heap back;
  ASSERT_EQ(0, back.open());
  QEL_Ini_ImpExp importer(back);
  ASSERT_EQ(0, importer.import_config(path.c_str()));
  Key b = section(back, "app\\net", 0);
  // Text is written without added quotes, and import trims outer blanks and then one enclosing
  // pair of quotes. So this value loses its blanks and the next its quotes, while quotes inside a
  // text survive.
  EXPECT_EQ("blanks", text(back, b, "padded"));
  EXPECT_EQ("in quotes", text(back, b, "quoted"));
  EXPECT_EQ("a \"b\" c", text(back, b, "inner"));
  EXPECT_EQ("0000000a", text(back, b, "ten"));
  EXPECT_EQ("01,02,ff", text(back, b, "bytes"));
  EXPECT_EQ("", text(back, b, "none"));
  EXPECT_EQ("level one", text(back, section(back, "app", 0), "top"));
}

TEST_F(ImpExp, IniImportReadsHeadersCommentsAndLongLines) {
  // A value far longer than any fixed buffer, with a '=' in its tail.
  const std::string long_value = std::string(9000, 'v') + "=tail";
  // Covers several reading rules at once: '/' separates section names as the backslash does,
  // blanks around name and value are dropped, a lone quote gives an empty value, and text after a
  // header's ']' is ignored.
  const std::string path =
      write("in.ini", "# comment\n; another\n\n[a/b]\n  key = value  \n"
                      "single=\"\nlong=" +
                          long_value +
                          "\n[/]\nafter=header without names\n"
                          "[c] trailing text\nlast=no line feed");
  QEL_Ini_ImpExp importer(config);
  ASSERT_EQ(0, importer.import_config(path.c_str()));
  Key ab = section(config, "a\\b", 0);
  EXPECT_EQ("value", text(config, ab, "key"));
  EXPECT_EQ("", text(config, ab, "single"));
  EXPECT_EQ(long_value, text(config, ab, "long"));
  // The first '=' of a line ends the name. The later one inside the long value must not produce a
  // second entry named by the text before it.
  EXPECT_EQ("<none>", text(config, ab, std::string(9000, 'v').c_str()));
  // "[/]" names no section: the values stay in a\b.
  EXPECT_EQ("header without names", text(config, ab, "after"));
  EXPECT_EQ("no line feed", text(config, section(config, "c", 0), "last"));
}

TEST_F(ImpExp, RegistryRoundTripKeepsTypes) {
  Key s = section(config, "reg\\sub");
  ASSERT_EQ(0, config.set_string_value(s, "text", Text("say \"hi\" now")));
  ASSERT_EQ(0, config.set_integer_value(s, "ten", 10));
  ASSERT_EQ(0, config.set_integer_value(s, "max", 0xffffffffu));
  const unsigned char raw[] = {1, 2, 255};
  ASSERT_EQ(0, config.set_binary_value(s, "bytes", raw, 3));
  ASSERT_EQ(0, config.set_binary_value(s, "empty", raw, 0));
  // An empty name stores the section's default value, which is read back below with a null name.
  ASSERT_EQ(0, config.set_string_value(s, "", Text("default")));
  const std::string path = dir.file("out.reg");
  QEL_Registry_ImpExp exporter(config);
  ASSERT_EQ(0, exporter.export_config(path.c_str()));
  const std::string lf = read(path);
  EXPECT_NE(std::string::npos, lf.find("\n\"ten\"=dword:0000000a\n"));
  EXPECT_NE(std::string::npos, lf.find("\n\"bytes\"=hex:01,02,ff\n"));
  EXPECT_NE(std::string::npos, lf.find("\n\"empty\"=hex:\n"));
  // Inner quotes are written without escaping, yet the import below must recover the whole text.
  EXPECT_NE(std::string::npos, lf.find("\n\"text\"=\"say \"hi\" now\"\n"));

  std::string crlf;
  for (char c : lf)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The same content in three shapes: as exported, with CRLF line ends, and without the final line
  // feed. Each must give a tree equal to the original.
  for (const std::string &file :
       {path, write("crlf.reg", crlf),
        write("unterminated.reg", lf.substr(0, lf.size() - 1))}) {
    QEL_Configuration_Heap back;
    ASSERT_EQ(0, back.open());
    QEL_Registry_ImpExp importer(back);
    ASSERT_EQ(0, importer.import_config(file.c_str())) << file;
    EXPECT_TRUE(back == config) << file;
    Key b = section(back, "reg\\sub", 0);
    EXPECT_EQ("say \"hi\" now", text(back, b, "text"));
    unsigned int n = 0;
    EXPECT_EQ(0, back.get_integer_value(b, "ten", n));
    EXPECT_EQ(10u, n);
    // The largest 32-bit value checks that dword digits are read as unsigned.
    EXPECT_EQ(0, back.get_integer_value(b, "max", n));
    EXPECT_EQ(0xffffffffu, n);
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 255}), bytes(back, b, "bytes"));
    EXPECT_TRUE(bytes(back, b, "empty").empty());
    EXPECT_EQ("default", text(back, b, nullptr));
  }
}

TEST_F(ImpExp, RegistryImportReadsTheOlderLines) {
  // In this older form names may stand without quotes and integers are decimal after '#'. For such
  // a text value just the opening quote is dropped, so the quote at the end stays part of the
  // value.
  const std::string path =
      write("old.reg", "[old]\nname=\"text with \"quote\"\nnumber=#42\n"
                       "other=xyz\nno equals here\n\"unclosed\n"
                       "\"odd\"=unknown\n\"neg\"=#1\r\n");
  QEL_Registry_ImpExp importer(config);
  ASSERT_EQ(0, importer.import_config(path.c_str()));
  Key old = section(config, "old", 0);
  EXPECT_EQ("text with \"quote\"", text(config, old, "name"));
  unsigned int n = 0;
  EXPECT_EQ(0, config.get_integer_value(old, "number", n));
  EXPECT_EQ(42u, n);
  std::vector<std::string> names;
  Text name;
  QEL_Configuration::VALUETYPE type;
  for (int i = 0; config.enumerate_values(old, i, name, type) == 0; ++i)
    names.push_back(name.c_str());
  // Only "name" and "number" are stored. The other lines are skipped without failing the import,
  // including "neg", where a quoted name is combined with the '#' form.
  EXPECT_EQ(2u, names.size());
}

// The registry import skips a value line it cannot read, goes on, and
// still gives 0. A quote inside a name ends the name and the type is read
// from the second character after that quote: such a line is skipped, or
// stored under the name's first part. Hexadecimal digits are read as
// strtoul reads them.
TEST_F(ImpExp, RegistryImportSkipsValueLinesItCannotRead) {
  // In the fourth case the name ends after a, and the second character after that quote is another
  // quote, so a string starts there and the stored text is ="x. In the last case 0x123456789
  // exceeds 32 bits and keeps the low part, 0x23456789 = 591751049. In the case before it, "zz"
  // has no hexadecimal digits and gives 0.
  const struct {
    const char *line;
    const char *held; // the values of [s] afterwards, sorted by name
  } cases[] = {
      {"\"n\"=foo:1\n", "after=#1"},
      {"\"n\"=DWORD:00000001\n", "after=#1"},
      {"\"a\"bc\"=\"x\"\n", "after=#1"},
      {"\"a\"b\"=\"x\"\n", "a=\"=\"x\" after=#1"},
      {"\"n\"=dword:zz\n", "after=#1 n=#0"},
      {"\"n\"=dword:123456789\n", "after=#1 n=#591751049"},
  };
  for (const auto &c : cases) {
    QEL_Configuration_Heap fresh;
    ASSERT_EQ(0, fresh.open());
    // The value after the tested line proves that the import went on past it.
    const std::string path = write("case.reg", std::string("[s]\n") + c.line +
                                                   "\"after\"=dword:1\n");
    QEL_Registry_ImpExp importer(fresh);
    EXPECT_EQ(0, importer.import_config(path.c_str())) << c.line;
    Key s = section(fresh, "s", 0);
    // A set gives a fixed order, so the comparison does not depend on the order in which values
    // are enumerated.
    std::set<std::string> held;
    Text name;
    QEL_Configuration::VALUETYPE type;
    for (int i = 0; fresh.enumerate_values(s, i, name, type) == 0; ++i) {
      unsigned int n = 0;
      // Tries the value as an integer first and falls back to text. The '#' or the quotes record
      // which type was stored, so a value of the wrong type does not match.
      held.insert(name.c_str() +
                  (fresh.get_integer_value(s, name.c_str(), n) == 0
                       ? "=#" + std::to_string(n)
                       : "=\"" + text(fresh, s, name.c_str()) + "\""));
    }
    std::string joined;
    for (const std::string &value : held)
      joined += (joined.empty() ? "" : " ") + value;
    EXPECT_EQ(c.held, joined) << c.line;
  }
}

TEST_F(ImpExp, MalformedLinesGiveTheirCodes) {
  // -3 stands for a broken header or, in INI, a line without '='; -4 for a value before any
  // section or a name containing a bracket. The registry import differs in that it skips a line
  // without '=' once a section is open. An empty name before '=' is accepted.
  const struct {
    bool registry;
    const char *text;
    int code;
  } cases[] = {
      {false, "[open\nx=1\n", -3},
      {false, "[s]\nno equals sign\n", -3},
      {false, "x=1\n", -4},
      {false, "[s]\nbad[name=1\n", -4},
      {false, "[a/[b]\n", -3},
      {true, "[open\n", -3},
      {true, "\"x\"=dword:1\n", -4},
      {true, "name=#3\n", -4},
      {true, "[s]\n\"b]ad\"=\"v\"\n", -4},
      {false, "[s]\n=default\n", 0},
  };
  for (const auto &c : cases) {
    QEL_Configuration_Heap fresh;
    ASSERT_EQ(0, fresh.open());
    const std::string path = write("case", c.text);
    QEL_Ini_ImpExp ini(fresh);
    QEL_Registry_ImpExp registry(fresh);
    // The cast gives both branches the common base type; the two importers are otherwise unrelated
    // classes and could not share one conditional expression.
    QEL_Config_ImpExp_Base &format =
        c.registry ? static_cast<QEL_Config_ImpExp_Base &>(registry) : ini;
    EXPECT_EQ(c.code, format.import_config(path.c_str())) << c.text;
  }
  // What was stored before the error stays.
  const std::string path = write("partial", "[kept]\na=1\n[broken\n");
  QEL_Ini_ImpExp ini(config);
  EXPECT_EQ(-3, ini.import_config(path.c_str()));
  EXPECT_EQ("1", text(config, section(config, "kept", 0), "a"));

  errno = 0;
  EXPECT_EQ(-1, ini.import_config(nullptr));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, ini.export_config(nullptr));
  EXPECT_EQ(-1, ini.import_config(dir.file("missing").c_str()));
  // The path lies in a directory that does not exist, so the output file cannot be created.
  EXPECT_EQ(-1, ini.export_config(dir.file("no/such/dir").c_str()));
  QEL_Registry_ImpExp registry(config);
  EXPECT_EQ(-1, registry.import_config(dir.file("missing").c_str()));
}

TEST_F(ImpExp, OnlyRootValuesExportAnEmptyFile) {
  // Values of the root have no section header to stand under. Both exporters leave them out and
  // still report success.
  ASSERT_EQ(0, config.set_string_value(config.root_section(), "v", Text("x")));
  ASSERT_EQ(0, config.set_integer_value(config.root_section(), "i", 1));
  QEL_Ini_ImpExp ini(config);
  QEL_Registry_ImpExp registry(config);
  const std::string ini_path = dir.file("root.ini");
  const std::string reg_path = dir.file("root.reg");
  ASSERT_EQ(0, ini.export_config(ini_path.c_str()));
  ASSERT_EQ(0, registry.export_config(reg_path.c_str()));
  EXPECT_EQ("", read(ini_path));
  EXPECT_EQ("", read(reg_path));
}

TEST_F(ImpExp, ExportSectionWritesOneSubtree) {
  Key a = section(config, "a");
  ASSERT_EQ(0, config.set_integer_value(section(config, "a\\b"), "n", 1));
  ASSERT_EQ(0, config.set_integer_value(section(config, "z"), "n", 2));
  const std::string path = dir.file("part.reg");
  FILE *out = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, out);
  QEL_Registry_ImpExp registry(config);
  // The second argument supplies the path printed in the headers: [a] for the section itself and
  // [a\b] for its child. "a" gets a header although it holds no values, and "z" is outside the
  // subtree and must not appear.
  EXPECT_EQ(0, registry.export_section(a, Text("a"), out));
  // The caller owns the file. It has to be closed before the comparison, or buffered output might
  // not have reached it yet.
  std::fclose(out);
  EXPECT_EQ("[a]\n[a\\b]\n\"n\"=dword:00000001\n", read(path));
}

} // namespace
