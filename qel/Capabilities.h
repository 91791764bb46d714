#ifndef QEL_CAPABILITIES_H
#define QEL_CAPABILITIES_H

// One entry of a capabilities file (terminal-style settings): named
// entries of boolean, decimal integer and string capabilities.
//
//   # a comment
//   tty|console
//     baud#9600,
//     echo,prompt=\E[1m\101\n,
//
// getent() loads one entry; getval() answers by capability name. Loading
// another entry replaces the capabilities; a failed search keeps them.

#include <cstdio>

#include "qel/Hash_Map_Manager_T.h"
#include "qel/Null_Mutex.h"
#include "qel/String_Base.h"
#include "qel/String_Base_Functors.h"

// A stored capability; its kind says which derived type it is.
class QEL_CapEntry {
public:
  enum { CAP_INTEGER = 0, CAP_STRING = 1, CAP_BOOLEAN = 2 };

  virtual ~QEL_CapEntry() = default;
  int type() const { return captype_; }

protected:
  explicit QEL_CapEntry(int captype) : captype_(captype) {}

private:
  int captype_;
};

class QEL_IntCapEntry : public QEL_CapEntry {
public:
  explicit QEL_IntCapEntry(int val) : QEL_CapEntry(CAP_INTEGER), val_(val) {}
  int getval() const { return val_; }

private:
  int val_;
};

class QEL_StringCapEntry : public QEL_CapEntry {
public:
  explicit QEL_StringCapEntry(const QEL_String_Base<char> &val)
      : QEL_CapEntry(CAP_STRING), val_(val) {}
  const QEL_String_Base<char> &getval() const { return val_; }

private:
  QEL_String_Base<char> val_;
};

// Present means true.
class QEL_BoolCapEntry : public QEL_CapEntry {
public:
  QEL_BoolCapEntry() : QEL_CapEntry(CAP_BOOLEAN) {}
  int getval() const { return 1; }
};

class QEL_Capabilities {
public:
  typedef QEL_Hash_Map_Manager_Ex<
      QEL_String_Base<char>, QEL_CapEntry *, QEL_Hash<QEL_String_Base<char>>,
      QEL_Equal_To<QEL_String_Base<char>>, QEL_Null_Mutex>
      CAPABILITIES_MAP;

  QEL_Capabilities();
  ~QEL_Capabilities();

  QEL_Capabilities(const QEL_Capabilities &) = delete;
  QEL_Capabilities &operator=(const QEL_Capabilities &) = delete;

  // Loads the entry called `name` from the file: 0 when found and its text
  // is well formed; -1 when the file cannot be opened (logged), the entry
  // is not there (capabilities kept) or its text is malformed (those read
  // before the fault are kept). A number above INT_MAX is malformed, with
  // errno ERANGE: it is not stored, never wrapped into another value.
  int getent(const char *fname, const char *name);

  // 0 with the value of an integer or boolean capability; -1 for a string
  // one, and with ENOENT for an unknown name.
  int getval(const char *keyname, int &val);
  // 0 with a copy of a string capability; -1 for other kinds, and with
  // ENOENT for an unknown name.
  int getval(const char *keyname, QEL_String_Base<char> &val);

  // The steps of getent, for callers with their own text.

  // One line without its line end: 0, or -1 at the end of the file when
  // nothing was read.
  static int getline(FILE *fp, QEL_String_Base<char> &line);
  // 1 when `name` is one of the names (split at '|' and ',') of the line.
  static int is_entry(const char *name, const char *line);
  // Replaces the capabilities by those of `buf`: 0, or -1.
  int fillent(const char *buf);
  // An escaped string value: returns where the ',' (or the end) stopping
  // it is.
  static const char *parse(const char *buf, QEL_String_Base<char> &cap);
  // A decimal number of digits only: returns the position after them.
  // One above INT_MAX is not read: `cap` is left, errno is ERANGE and
  // `buf` itself is returned.
  static const char *parse(const char *buf, int &cap);
  // Deletes every capability and opens an empty table.
  void resetcaps();

private:
  // Stores `entry` under `name` unless the name is taken (the first value
  // stays). 0, or -1 when the table cannot take it.
  int store(const QEL_String_Base<char> &name, QEL_CapEntry *entry);
  void delete_entries();
  // The entry of `keyname`, or null with ENOENT.
  QEL_CapEntry *lookup(const char *keyname);

  CAPABILITIES_MAP caps_;
};

#endif
