#ifndef QEL_CONFIG_IMPEXP_H
#define QEL_CONFIG_IMPEXP_H

// Text formats of a configuration repository, reading and writing through
// the QEL_Configuration interface only.
//
// Export writes every section below the root, depth first, its header
// "[full\path]" followed by its values; the root's own values are not
// written. Nothing is escaped: a text holding a line feed or a quote is
// written as it is. Import adds to (and overwrites values in) what the
// repository holds and stops at the first error, keeping what it stored.
//
// Results: 0, or a negative code naming the failing step:
//   -1 no file name (EINVAL), file not opened, read error or allocation
//      failure (ENOMEM); export: a section header not written
//   -2 export: a value cannot be read
//   -3 import: a section header without ']' or whose path cannot be
//      opened, or (INI only) a value line without '='; export: a value of
//      an unknown type
//   -4 import: a value cannot be stored (also one before any header);
//      export: a value line not written
//   -5 export: a child section cannot be opened
//   -6 export: the export of a child section failed
//   -7 export: closing the file failed

#include <cstdio>

#include "qel/Configuration.h"
#include "qel/String_Base.h"

class QEL_Config_ImpExp_Base {
public:
  explicit QEL_Config_ImpExp_Base(QEL_Configuration &config)
      : config_(config) {}
  virtual ~QEL_Config_ImpExp_Base();

  QEL_Config_ImpExp_Base(const QEL_Config_ImpExp_Base &) = delete;
  QEL_Config_ImpExp_Base &operator=(const QEL_Config_ImpExp_Base &) = delete;

  virtual int import_config(const char *filename) = 0;
  virtual int export_config(const char *filename) = 0;

protected:
  // Writes one value line: 0, -2, -3 or -4.
  typedef int (*Value_Writer)(FILE *out, QEL_Configuration &config,
                              const QEL_Configuration_Section_Key &key,
                              const char *name,
                              QEL_Configuration::VALUETYPE type);
  // Runs a line handler over every line of a file: 0, the handler's
  // first non-zero result, or -1.
  typedef int (*Line_Handler)(QEL_Config_ImpExp_Base &self, char *line,
                              QEL_Configuration_Section_Key &section);

  int export_file(const char *filename, Value_Writer writer);
  int export_tree(const QEL_Configuration_Section_Key &key,
                  const QEL_String_Base<char> &path, FILE *out,
                  Value_Writer writer);
  // Every line ends with its line feed (one is added to a last line
  // without it); lines are read whole, however long.
  int import_file(const char *filename, Line_Handler handler);
  // A "[path]" header: the current section becomes that path below the
  // root (created as needed). 0 or -3.
  int open_header(char *line, QEL_Configuration_Section_Key &section);

  QEL_Configuration &config_;
};

// "name=value" lines, every value coming back as a text: integers as
// eight hexadecimal digits, binary values as quoted "xx,yy" bytes.
// Blanks around names and values and one pair of enclosing quotes are
// dropped on import; '#' and ';' start comments.
class QEL_Ini_ImpExp : public QEL_Config_ImpExp_Base {
public:
  explicit QEL_Ini_ImpExp(QEL_Configuration &config)
      : QEL_Config_ImpExp_Base(config) {}

  int import_config(const char *filename) override;
  int export_config(const char *filename) override;

  int export_section(const QEL_Configuration_Section_Key &section,
                     const QEL_String_Base<char> &path, FILE *out);

  // Trims white space at both ends in place: the first kept character.
  static char *squish(char *src);

private:
  static int import_line(QEL_Config_ImpExp_Base &self, char *line,
                         QEL_Configuration_Section_Key &section);
};

// Registry-style lines that keep the types: "name"="text",
// "name"=dword:0000000a and "name"=hex:01,02; also the older lines
// name="text and name=#42.
//
// Import skips a value line it cannot read and goes on, its result still
// 0: an unknown type, a name without its closing quote. A quote inside a
// name ends the name and the type is read from the second character after
// it, so such a line is skipped or stored under the name's first part
// ("a"b"="x" stores the text ="x as a). Hexadecimal digits are read as
// strtoul reads them: no digit is 0, more than eight keep the low 32 bits.
class QEL_Registry_ImpExp : public QEL_Config_ImpExp_Base {
public:
  explicit QEL_Registry_ImpExp(QEL_Configuration &config)
      : QEL_Config_ImpExp_Base(config) {}

  int import_config(const char *filename) override;
  int export_config(const char *filename) override;

  int export_section(const QEL_Configuration_Section_Key &section,
                     const QEL_String_Base<char> &path, FILE *out);

  // An older-format line: 0 (stored or skipped), or -4.
  int process_previous_line_format(char *buffer,
                                   QEL_Configuration_Section_Key &section);

private:
  static int import_line(QEL_Config_ImpExp_Base &self, char *line,
                         QEL_Configuration_Section_Key &section);
  int import_quoted(char *line, QEL_Configuration_Section_Key &section);
};

#endif
