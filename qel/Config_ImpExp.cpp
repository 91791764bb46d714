/*
 * Writes a configuration tree to a text file and reads one back, in an INI format and a registry
 * format. Exports walk the sections recursively, and both formats share one value writer that a
 * flag switches between them. Imports read whole lines and pass each to the format's handler along
 * with the section key that the latest header opened, so a value lands in the section above it.
 * Failures come back as negative codes and stop the work, leaving in place what was already
 * written or stored.
 */
#include "qel/Config_ImpExp.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/types.h>

namespace {

// The result of fclose is dropped, which suits files that are only read; export_file closes its
// own file to check it.
struct File_Closer {
  void operator()(FILE *f) const { std::fclose(f); }
};
typedef std::unique_ptr<FILE, File_Closer> File_Ptr;

// The line buffer comes from malloc and may be moved by getline, so it must go back through free,
// not delete.
struct Free_Deleter {
  void operator()(char *p) const { std::free(p); }
};

// Reads the next line whole into `buffer` (grown as needed), cut at an
// embedded NUL and ending with a line feed. 1 for a line, 0 at the end,
// -1 on failure (ENOMEM or a read error).
int read_line(FILE *in, char *&buffer, size_t &size) {
  errno = 0;
  const ssize_t read = ::getline(&buffer, &size, in);
  if (read == -1)
    return std::feof(in) && !std::ferror(in) ? 0 : -1;
  // getline may return bytes beyond an embedded NUL; strlen ends the line there, and a line feed
  // is then put in its place.
  const size_t length = std::strlen(buffer);
  if (length != 0 && buffer[length - 1] == '\n')
    return 1;
  // Room is needed for the line feed and the terminator: a last line of 4095 characters needs 4097
  // bytes. If realloc fails, `buffer` still holds the old block, which the caller goes on owning.
  if (length + 2 > size) {
    char *grown = static_cast<char *>(std::realloc(buffer, length + 2));
    if (grown == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    buffer = grown;
    size = length + 2;
  }
  buffer[length] = '\n';
  buffer[length + 1] = '\0';
  return 1;
}

// The bytes as "%02x" separated by commas.
bool write_bytes(FILE *out, const void *data, size_t length) {
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  for (size_t i = 0; i < length; ++i)
    if (std::fprintf(out, i == 0 ? "%02x" : ",%02x", bytes[i]) < 0)
      return false;
  return true;
}

// One value line in either format; `quote` is the text around names in
// the registry format, and around binary values in the INI format.
int write_value_line(FILE *out, QEL_Configuration &config,
                     const QEL_Configuration_Section_Key &key, const char *name,
                     QEL_Configuration::VALUETYPE type, bool registry) {
  // Returns 0, or -2 when the value cannot be read, -3 for a type that has no text form and -4
  // when writing fails.
  const char *q = registry ? "\"" : "";
  int written = 0;
  switch (type) {
  case QEL_Configuration::VT_STRING: {
    QEL_String_Base<char> text;
    if (config.get_string_value(key, name, text) != 0)
      return -2;
    // Gives "name"="text" in the registry format and name=text in the INI format. The text is
    // written as it is, with no escaping.
    written =
        std::fprintf(out, "%s%s%s=%s%s%s\n", q, name, q, q, text.c_str(), q);
    break;
  }
  case QEL_Configuration::VT_INTEGER: {
    unsigned int value = 0;
    if (config.get_integer_value(key, name, value) != 0)
      return -2;
    // The value 255 becomes "name"=dword:000000ff in the registry format and name=000000ff in the
    // INI format.
    written = std::fprintf(out, "%s%s%s=%s%08x\n", q, name, q,
                           registry ? "dword:" : "", value);
    break;
  }
  case QEL_Configuration::VT_BINARY: {
    void *data = nullptr;
    size_t length = 0;
    if (config.get_binary_value(key, name, data, length) != 0)
      return -2;
    // Takes ownership of the array at once, so that it is freed however the writing ends.
    std::unique_ptr<char[]> bytes(static_cast<char *>(data));
    const char *open = registry ? "hex:" : "\"";
    const char *close = registry ? "" : "\"";
    // The bytes 0a and ff become "name"=hex:0a,ff in the registry format and name="0a,ff" in the
    // INI format.
    written = std::fprintf(out, "%s%s%s=%s", q, name, q, open);
    if (written >= 0 && !write_bytes(out, bytes.get(), length))
      written = -1;
    if (written >= 0)
      written = std::fprintf(out, "%s\n", close);
    break;
  }
  default:
    return -3;
  }
  return written < 0 ? -4 : 0;
}

int write_ini_value(FILE *out, QEL_Configuration &config,
                    const QEL_Configuration_Section_Key &key, const char *name,
                    QEL_Configuration::VALUETYPE type) {
  return write_value_line(out, config, key, name, type, false);
}

int write_registry_value(FILE *out, QEL_Configuration &config,
                         const QEL_Configuration_Section_Key &key,
                         const char *name, QEL_Configuration::VALUETYPE type) {
  return write_value_line(out, config, key, name, type, true);
}

// A text of the caller's, not copied.
QEL_String_Base<char> borrowed(const char *text) {
  // The result points into the caller's buffer, so it may be used only while that text exists
  // unchanged.
  return QEL_String_Base<char>(text, nullptr, false);
}

} // namespace

// ------------------------------------------------------------ shared

QEL_Config_ImpExp_Base::~QEL_Config_ImpExp_Base() = default;

int QEL_Config_ImpExp_Base::export_file(const char *filename,
                                        Value_Writer writer) {
  if (filename == nullptr) {
    errno = EINVAL;
    return -1;
  }
  FILE *out = std::fopen(filename, "w");
  if (out == nullptr)
    return -1;
  const int result =
      export_tree(config_.root_section(), QEL_String_Base<char>(), out, writer);
  // Buffered output may fail only when it is flushed here, so the close is checked. Its -7
  // replaces any earlier result.
  if (std::fclose(out) != 0)
    return -7;
  return result;
}

int QEL_Config_ImpExp_Base::export_tree(
    const QEL_Configuration_Section_Key &key, const QEL_String_Base<char> &path,
    FILE *out, Value_Writer writer) {
  QEL_String_Base<char> name;
  // The root has an empty path: it gets no header and its own values are not written, only its
  // subsections.
  if (path.length() != 0) {
    if (std::fprintf(out, "[%s]\n", path.c_str()) < 0)
      return -1;
    QEL_Configuration::VALUETYPE type = QEL_Configuration::VT_INVALID;
    for (int index = 0; config_.enumerate_values(key, index, name, type) == 0;
         ++index)
      if (const int written = writer(out, config_, key, name.c_str(), type))
        return written;
  }
  for (int index = 0; config_.enumerate_sections(key, index, name) == 0;
       ++index) {
    // Paths join names with a backslash: section "b" inside "a" is written as [a\b], and a
    // top-level section as plain [a].
    QEL_String_Base<char> child_path(path);
    if ((path.length() != 0 && child_path.append("\\", 1) != 0) ||
        child_path.append(name.c_str(), name.length()) != 0)
      return -6;
    QEL_Configuration_Section_Key child;
    if (config_.open_section(key, name.c_str(), 0, child) != 0)
      return -5;
    // Any failure below this level becomes -6, so the writer's own codes reach the caller only for
    // the section it started with.
    if (export_tree(child, child_path, out, writer) != 0)
      return -6;
  }
  return 0;
}

int QEL_Config_ImpExp_Base::import_file(const char *filename,
                                        Line_Handler handler) {
  if (filename == nullptr) {
    errno = EINVAL;
    return -1;
  }
  File_Ptr in(std::fopen(filename, "r"));
  if (!in)
    return -1;
  size_t size = 4096;
  std::unique_ptr<char, Free_Deleter> buffer(
      static_cast<char *>(std::malloc(size)));
  if (!buffer) {
    errno = ENOMEM;
    return -1;
  }
  QEL_Configuration_Section_Key section;
  for (;;) {
    // Ownership leaves the smart pointer during the read because getline or realloc may move the
    // block. reset() takes back whatever pointer results, even after a failure.
    char *line = buffer.release();
    const int read = read_line(in.get(), line, size);
    buffer.reset(line);
    if (read != 1)
      return read;
    // A nonzero result from the handler ends the import, and the values stored by earlier lines
    // stay.
    if (const int handled = handler(*this, line, section))
      return handled;
  }
}

int QEL_Config_ImpExp_Base::open_header(
    char *line, QEL_Configuration_Section_Key &section) {
  // The last ']' ends the path, so the path may contain others: "[a]b]" opens "a]b". Text after it
  // is ignored.
  char *end = std::strrchr(line, ']');
  if (end == nullptr)
    return -3;
  *end = '\0';
  // The path is expanded from the root, not from the current section, so each header must give its
  // full path.
  if (config_.expand_path(config_.root_section(), borrowed(line + 1), section,
                          1) != 0)
    return -3;
  return 0;
}

// ------------------------------------------------------------ INI

int QEL_Ini_ImpExp::export_config(const char *filename) {
  return export_file(filename, &write_ini_value);
}

int QEL_Ini_ImpExp::export_section(const QEL_Configuration_Section_Key &section,
                                   const QEL_String_Base<char> &path,
                                   FILE *out) {
  return export_tree(section, path, out, &write_ini_value);
}

int QEL_Ini_ImpExp::import_config(const char *filename) {
  return import_file(filename, &import_line);
}

// Trims white space at both ends in place and returns a pointer into the same text, so the result
// must not be freed. Text of nothing but spaces gives an empty string.
char *QEL_Ini_ImpExp::squish(char *src) {
  if (src == nullptr)
    return nullptr;
  char *end = src + std::strlen(src);
  while (end > src && std::isspace(static_cast<unsigned char>(end[-1])))
    --end;
  *end = '\0';
  while (std::isspace(static_cast<unsigned char>(*src)))
    ++src;
  return src;
}

int QEL_Ini_ImpExp::import_line(QEL_Config_ImpExp_Base &self, char *line,
                                QEL_Configuration_Section_Key &section) {
  // import_config passes this handler together with its own object, so the cast is to the real
  // type.
  QEL_Ini_ImpExp &ini = static_cast<QEL_Ini_ImpExp &>(self);
  line = squish(line);
  if (*line == '\0' || *line == '#' || *line == ';')
    return 0;
  if (*line == '[')
    return ini.open_header(line, section);
  // The first '=' splits the line, so a value may contain more of them but a name may not: "a=b=c"
  // gives the name "a" and the value "b=c".
  char *equals = std::strchr(line, '=');
  if (equals == nullptr)
    return -3;
  *equals = '\0';
  const char *name = squish(line);
  char *value = squish(equals + 1);
  const size_t length = std::strlen(value);
  // Quotes come off only as a pair around the whole value. A lone quote passes both tests as the
  // same character and leaves the empty string, because the terminator follows it.
  if (length >= 1 && value[0] == '"' && value[length - 1] == '"') {
    value[length - 1] = '\0';
    ++value;
  }
  // Each value is stored as a string here, also one that was exported from an integer or binary
  // value.
  if (ini.config_.set_string_value(section, name, borrowed(value)) != 0)
    return -4;
  return 0;
}

// ------------------------------------------------------------ registry

int QEL_Registry_ImpExp::export_config(const char *filename) {
  return export_file(filename, &write_registry_value);
}

int QEL_Registry_ImpExp::export_section(
    const QEL_Configuration_Section_Key &section,
    const QEL_String_Base<char> &path, FILE *out) {
  return export_tree(section, path, out, &write_registry_value);
}

int QEL_Registry_ImpExp::import_config(const char *filename) {
  return import_file(filename, &import_line);
}

int QEL_Registry_ImpExp::import_line(QEL_Config_ImpExp_Base &self, char *line,
                                     QEL_Configuration_Section_Key &section) {
  QEL_Registry_ImpExp &registry = static_cast<QEL_Registry_ImpExp &>(self);
  // The first character decides, as lines are not trimmed here. Blank lines reach the default
  // case, which ignores lines without '='.
  switch (*line) {
  case '#':
  case ';':
    return 0;
  case '[':
    return registry.open_header(line, section);
  case '"':
    return registry.import_quoted(line, section);
  default:
    return registry.process_previous_line_format(line, section);
  }
}

// "name"="text", "name"=dword:hex digits or "name"=hex:xx,yy,... The line
// ends with its line feed.
int QEL_Registry_ImpExp::import_quoted(char *line,
                                       QEL_Configuration_Section_Key &section) {
  char *name = line + 1;
  char *end = std::strchr(name, '"');
  // The character after the name's quote stands for the '='; the line
  // feed keeps the two after the quote inside the line.
  if (end == nullptr || end[1] == '\0')
    return 0;
  *end = '\0';
  char *value = end + 2;
  int stored = 0;
  if (*value == '"') {
    ++value;
    // The last quote closes the text, so quotes inside it are kept: "a"="x"y" stores x"y.
    if (char *last = std::strrchr(value, '"'))
      *last = '\0';
    stored = config_.set_string_value(section, name, borrowed(value));
  } else if (std::strncmp(value, "dword:", 6) == 0) {
    // Conversion stops at the line feed, so dword:000000ff gives 255.
    const unsigned long number = std::strtoul(value + 6, nullptr, 16);
    stored = config_.set_integer_value(section, name,
                                       static_cast<unsigned int>(number));
  } else if (std::strncmp(value, "hex:", 4) == 0) {
    const char *digits = value + 4;
    // Two digits and a separator (or the line end) per byte.
    const size_t count = std::strlen(digits) / 3;
    std::unique_ptr<unsigned char[]> bytes(
        new (std::nothrow) unsigned char[count]);
    if (!bytes) {
      errno = ENOMEM;
      return -1;
    }
    for (size_t i = 0; i < count; ++i)
      bytes[i] =
          static_cast<unsigned char>(std::strtoul(digits + 3 * i, nullptr, 16));
    stored = config_.set_binary_value(section, name, bytes.get(), count);
  }
  // A value of another form stores nothing and still returns 0, so the import goes on.
  return stored != 0 ? -4 : 0;
}

// Reads unquoted names: name="text stores the string up to the end of the line, and name=#42
// stores the decimal integer 42. Lines with another marker are skipped without error.
int QEL_Registry_ImpExp::process_previous_line_format(
    char *buffer, QEL_Configuration_Section_Key &section) {
  // The line end must go first, or it would become part of a string value.
  buffer[std::strcspn(buffer, "\r\n")] = '\0';
  char *equals = std::strchr(buffer, '=');
  if (equals == nullptr)
    return 0;
  *equals = '\0';
  const char *marker = equals + 1;
  int stored = 0;
  if (*marker == '"')
    stored = config_.set_string_value(section, buffer, borrowed(marker + 1));
  else if (*marker == '#')
    stored = config_.set_integer_value(
        section, buffer,
        static_cast<unsigned int>(std::strtol(marker + 1, nullptr, 10)));
  return stored != 0 ? -4 : 0;
}
