/*
 * Looks up a named entry in a text file and keeps its capabilities in a table of typed values.
 * getent pairs each names line with the body that follows it, up to a blank line, and hands the
 * body of the first match to fillent. fillent empties the table, splits the text at commas and
 * stores a boolean, integer or string entry for each item. The getval methods then read the table
 * through lookup. The table holds owning pointers, so entries are deleted before the table drops
 * them.
 */
#include "qel/Capabilities.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "qel/Log_Macros.h"

namespace {

const size_t TABLE_SIZE = 1024;

// The cast matters because std::isspace is undefined for negative char values other than EOF.
bool is_space(char c) {
  return std::isspace(static_cast<unsigned char>(c));
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

const char *skip_space(const char *p) {
  while (is_space(*p))
    ++p;
  return p;
}

bool is_blank(const QEL_String_Base<char> &line) {
  return *skip_space(line.c_str()) == '\0';
}

bool is_comment(const QEL_String_Base<char> &line) {
  return *skip_space(line.c_str()) == '#';
}

// Closes the file on every path out of getent.
struct File_Closer {
  FILE *fp;
  ~File_Closer() { std::fclose(fp); }
};

// Reads up to the next line that is neither blank nor a comment: 0, or -1
// at the end of the file.
int next_names_line(FILE *fp, QEL_String_Base<char> &line) {
  while (QEL_Capabilities::getline(fp, line) == 0)
    if (!is_blank(line) && !is_comment(line))
      return 0;
  return -1;
}

// The lines after a names line up to a blank line or the end, joined;
// `at_end` tells which ended them. -1 with ENOMEM when they do not fit.
int read_entry(FILE *fp, QEL_String_Base<char> &text, bool &at_end) {
  QEL_String_Base<char> line;
  text.set("", 0, true);
  // Only a blank line clears the flag, so running out of lines needs no further handling.
  at_end = true;
  while (QEL_Capabilities::getline(fp, line) == 0) {
    if (is_blank(line)) {
      at_end = false;
      return 0;
    }
    // getline has removed the newline, so the lines are joined with nothing between them.
    if (text.append(line.c_str(), line.length()) == -1)
      return -1;
  }
  return 0;
}

} // namespace

QEL_Capabilities::QEL_Capabilities() : caps_(TABLE_SIZE) {}

QEL_Capabilities::~QEL_Capabilities() {
  delete_entries();
}

void QEL_Capabilities::delete_entries() {
  // The map stores bare pointers, so each entry is deleted here before unbinding discards the last
  // reference to it.
  for (CAPABILITIES_MAP::ITERATOR it = caps_.begin(); !it.done(); ++it)
    delete it->item();
  caps_.unbind_all_i();
}

void QEL_Capabilities::resetcaps() {
  delete_entries();
  caps_.close_i();
  if (caps_.open(TABLE_SIZE) == -1)
    errno = ENOMEM;
}

int QEL_Capabilities::getline(FILE *fp, QEL_String_Base<char> &line) {
  line.set("", 0, true);
  char piece[256];
  bool read = false;
  // A line longer than 255 characters arrives in several pieces. One of exactly 255 yields a full
  // piece and then a lone newline, which adds nothing but ends the line.
  while (std::fgets(piece, sizeof piece, fp) != nullptr) {
    read = true;
    size_t n = std::strlen(piece);
    const bool ended = n > 0 && piece[n - 1] == '\n';
    if (ended)
      --n;
    if (line.append(piece, n) == -1)
      return -1;
    if (ended)
      return 0;
  }
  // A last line without a newline still counts as read; -1 is left for a call that finds no text
  // at all.
  return read ? 0 : -1;
}

// Names are separated by '|' or ',' and compared whole, so "vt10" does not match "vt100|vt102,".
// Blanks before a name are skipped, but blanks after it count as part of it. A line that runs out
// after an unmatched name, with no separator, is logged and treated as no match.
int QEL_Capabilities::is_entry(const char *name, const char *line) {
  const size_t name_length = std::strlen(name);
  for (;;) {
    line = skip_space(line);
    if (*line == '\0')
      return 0;
    const size_t length = std::strcspn(line, "|,");
    if (length == name_length && std::memcmp(line, name, length) == 0)
      return 1;
    line += length;
    if (*line == '\0') {
      QELIB_LOG(LM_DEBUG, "Invalid entry\n");
      return 0;
    }
    ++line;
  }
}

// Decodes a string value and returns the position of the ending comma or terminator, which is not
// consumed. A backslash before any character without a special meaning yields that character, so
// "\," puts a comma in the value instead of ending it. A lone backslash at the end of the text is
// dropped.
const char *QEL_Capabilities::parse(const char *buf,
                                    QEL_String_Base<char> &cap) {
  QEL_String_Base<char> value;
  value.set("", 0, true);
  while (*buf != '\0' && *buf != ',') {
    char c = *buf++;
    if (c == '\\') {
      if (*buf == '\0')
        break;
      c = *buf++;
      switch (c) {
      case 'E':
      case 'e':
        c = 27;
        break;
      case 'r':
        c = '\r';
        break;
      case 'n':
        c = '\n';
        break;
      case 't':
        c = '\t';
        break;
      default:
        if (std::isdigit(static_cast<unsigned char>(c))) {
          // Octal in form, but 8 and 9 count at face value.
          unsigned code = static_cast<unsigned>(c - '0');
          // At most three digits are taken: "\101" gives 1, then 8, then 65, the letter A.
          for (int digits = 1;
               digits < 3 && std::isdigit(static_cast<unsigned char>(*buf));
               ++digits)
            code = code * 8 + static_cast<unsigned>(*buf++ - '0');
          c = static_cast<char>(code & 0xFF);
        }
        break;
      }
    }
    value.append(&c, 1);
  }
  cap = value;
  return buf;
}

const char *QEL_Capabilities::parse(const char *buf, int &cap) {
  int value = 0;
  const char *p = buf;
  for (; is_digit(*p); ++p) {
    const int digit = *p - '0';
    // Tests before multiplying, so the int never overflows: with 214748364 read so far, a 7 still
    // fits and an 8 does not. On overflow the returned pointer is the start of the number and cap
    // is untouched, which is how fillent notices it.
    if (value > (INT_MAX - digit) / 10) {
      errno = ERANGE;
      return buf;
    }
    value = value * 10 + digit;
  }
  cap = value;
  return p;
}

// Takes ownership of entry in every case: the table keeps it, or it is deleted here when bind_i
// reports anything but 0. Only -1 counts as a failure. A null entry is the result of a failed
// nothrow new, checked here once for all callers.
int QEL_Capabilities::store(const QEL_String_Base<char> &name,
                            QEL_CapEntry *entry) {
  if (entry == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  const int result = caps_.bind_i(name, entry);
  if (result != 0)
    delete entry;
  return result == -1 ? -1 : 0;
}

// The old contents go first, so a failure midway leaves the table with just the items stored
// before it. For "am,cols#80,cr=\r," the markers ',', '#' and '=' produce a boolean, the integer
// 80 and a carriage return string.
int QEL_Capabilities::fillent(const char *buf) {
  resetcaps();
  for (;;) {
    buf = skip_space(buf);
    if (*buf == '\0')
      return 0;
    if (*buf == '#') {
      const char *line_end = std::strchr(buf, '\n');
      buf = line_end != nullptr ? line_end + 1 : buf + std::strlen(buf);
      continue;
    }
    const size_t length = std::strcspn(buf, "=#,");
    const QEL_String_Base<char> name(buf, length);
    buf += length;
    const char marker = *buf;
    // Trailing text without a marker is ignored and does not count as an error.
    if (marker == '\0')
      return 0;
    ++buf;
    if (marker == ',') {
      if (store(name, new (std::nothrow) QEL_BoolCapEntry()) == -1)
        return -1;
      continue;
    }
    QEL_CapEntry *entry = nullptr;
    if (marker == '#') {
      int value = 0;
      buf = parse(buf, value);
      // Digits left unread: a number too large to hold.
      if (is_digit(*buf))
        return -1;
      entry = new (std::nothrow) QEL_IntCapEntry(value);
    } else {
      QEL_String_Base<char> value;
      buf = parse(buf, value);
      entry = new (std::nothrow) QEL_StringCapEntry(value);
    }
    // The entry is stored before the comma is checked, so an item with a missing comma stays in
    // the table although the call fails.
    if (store(name, entry) == -1 || *buf != ',')
      return -1;
    ++buf;
  }
}

int QEL_Capabilities::getent(const char *fname, const char *name) {
  FILE *fp = std::fopen(fname, "r");
  if (fp == nullptr) {
    QELIB_LOG(LM_ERROR, "Can't open %s file\n", fname);
    return -1;
  }
  File_Closer closer{fp};
  QEL_String_Base<char> names;
  QEL_String_Base<char> text;
  bool at_end = false;
  if (next_names_line(fp, names) == -1)
    return -1;
  for (;;) {
    // The body is read even when the name will not match, because that moves the file on to the
    // next names line. The table stays as it was until a match reaches fillent.
    if (read_entry(fp, text, at_end) == -1)
      return -1;
    if (is_entry(name, names.c_str()))
      return fillent(text.c_str());
    if (at_end || next_names_line(fp, names) == -1)
      return -1;
  }
}

// The entry still belongs to the table, so the pointer is good only until the table is next reset.
QEL_CapEntry *QEL_Capabilities::lookup(const char *keyname) {
  QEL_CapEntry *entry = nullptr;
  if (keyname == nullptr ||
      caps_.find_i(QEL_String_Base<char>(keyname), entry) == -1) {
    errno = ENOENT;
    return nullptr;
  }
  return entry;
}

int QEL_Capabilities::getval(const char *keyname, int &val) {
  const QEL_CapEntry *entry = lookup(keyname);
  if (entry == nullptr)
    return -1;
  // The type tag must be checked before the static_cast, which does no checking itself. A boolean
  // can also be read as an int, while a string entry gives -1 and leaves val alone.
  if (entry->type() == QEL_CapEntry::CAP_INTEGER) {
    val = static_cast<const QEL_IntCapEntry *>(entry)->getval();
    return 0;
  }
  if (entry->type() == QEL_CapEntry::CAP_BOOLEAN) {
    val = static_cast<const QEL_BoolCapEntry *>(entry)->getval();
    return 0;
  }
  return -1;
}

int QEL_Capabilities::getval(const char *keyname, QEL_String_Base<char> &val) {
  const QEL_CapEntry *entry = lookup(keyname);
  if (entry == nullptr)
    return -1;
  if (entry->type() != QEL_CapEntry::CAP_STRING)
    return -1;
  val = static_cast<const QEL_StringCapEntry *>(entry)->getval();
  return 0;
}
