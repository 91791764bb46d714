#ifndef QEL_CONFIGURATION_H
#define QEL_CONFIGURATION_H

// The configuration repository's interface: a tree of named sections, each
// holding named text, integer and binary values, reached through section
// keys. Callers and the text formats (Config_ImpExp.h) see only this
// interface; Configuration_Heap.h implements it in memory or in a file.
//
// Every operation gives 0, or -1 with errno (enumeration: 1 at the end).
// A repository and its keys belong to one thread at a time.

#include <cstddef>

#include "qel/String_Base.h"

// The reference-counted data behind a section key. The count is a plain
// integer: keys are not shared between threads.
class QEL_Section_Key_Internal {
public:
  virtual ~QEL_Section_Key_Internal();
  virtual int add_ref();
  // Deletes the object when the last reference goes.
  virtual int dec_ref();

protected:
  QEL_Section_Key_Internal() = default;

  int ref_count_ = 0;
};

// A handle on a section; copies share one internal object, and with it the
// state of an enumeration. A default-constructed key is empty.
class QEL_Configuration_Section_Key {
public:
  QEL_Configuration_Section_Key() = default;
  explicit QEL_Configuration_Section_Key(QEL_Section_Key_Internal *key);
  QEL_Configuration_Section_Key(const QEL_Configuration_Section_Key &rhs);
  QEL_Configuration_Section_Key &
  operator=(const QEL_Configuration_Section_Key &rhs);
  ~QEL_Configuration_Section_Key();

private:
  friend class QEL_Configuration;
  QEL_Section_Key_Internal *key_ = nullptr;
};

class QEL_Configuration {
public:
  enum VALUETYPE {
    VT_STRING = 0,
    VT_INTEGER = 1,
    VT_BINARY = 2,
    VT_INVALID = 3
  };

  // The empty name: a null value name means the section's default value.
  static const char NULL_String_;

  virtual ~QEL_Configuration();

  virtual const QEL_Configuration_Section_Key &root_section() const;

  // Opens the section `sub_section` (a path: names separated by
  // backslashes) below `base`; with `create` missing sections are made.
  virtual int open_section(const QEL_Configuration_Section_Key &base,
                           const char *sub_section, int create,
                           QEL_Configuration_Section_Key &result) = 0;
  // Removes the child `sub_section` of `key`: ENOTEMPTY while it has
  // children, unless `recursive`.
  virtual int remove_section(const QEL_Configuration_Section_Key &key,
                             const char *sub_section, bool recursive) = 0;
  // Index 0 starts a pass, any other index continues it: 0 and the next
  // value, 1 at the end.
  virtual int enumerate_values(const QEL_Configuration_Section_Key &key,
                               int index, QEL_String_Base<char> &name,
                               VALUETYPE &type) = 0;
  virtual int enumerate_sections(const QEL_Configuration_Section_Key &key,
                                 int index, QEL_String_Base<char> &name) = 0;

  virtual int set_string_value(const QEL_Configuration_Section_Key &key,
                               const char *name,
                               const QEL_String_Base<char> &value) = 0;
  virtual int set_integer_value(const QEL_Configuration_Section_Key &key,
                                const char *name, unsigned int value) = 0;
  virtual int set_binary_value(const QEL_Configuration_Section_Key &key,
                               const char *name, const void *data,
                               size_t length) = 0;
  // ENOENT for a missing value or one of another type.
  virtual int get_string_value(const QEL_Configuration_Section_Key &key,
                               const char *name,
                               QEL_String_Base<char> &value) = 0;
  virtual int get_integer_value(const QEL_Configuration_Section_Key &key,
                                const char *name, unsigned int &value) = 0;
  // A new copy of the bytes, released by the caller with delete[].
  virtual int get_binary_value(const QEL_Configuration_Section_Key &key,
                               const char *name, void *&data,
                               size_t &length) = 0;
  virtual int find_value(const QEL_Configuration_Section_Key &key,
                         const char *name, VALUETYPE &type) = 0;
  virtual int remove_value(const QEL_Configuration_Section_Key &key,
                           const char *name) = 0;

  // Opens `path` below `key`, its names separated by backslashes or
  // slashes; empty names are skipped, and a path without names leaves
  // `key_out` as it was.
  int expand_path(const QEL_Configuration_Section_Key &key,
                  const QEL_String_Base<char> &path,
                  QEL_Configuration_Section_Key &key_out, int create = 1);

  // A section or value name: 1 to 255 characters, no bracket, no leading
  // backslash and, unless `allow_path`, no backslash at all. -1 with
  // EINVAL or ENAMETOOLONG.
  int validate_name(const char *name, int allow_path = 0);
  // As validate_name, but null and empty name the default value.
  int validate_value_name(const char *name);

  // Compares the sections directly below the two roots and their values
  // (neither the roots' own values nor deeper sections).
  bool operator==(const QEL_Configuration &rhs) const;
  bool operator!=(const QEL_Configuration &rhs) const {
    return !(*this == rhs);
  }

protected:
  QEL_Configuration() = default;

  QEL_Section_Key_Internal *
  get_internal_key(const QEL_Configuration_Section_Key &key) const {
    return key.key_;
  }

  QEL_Configuration_Section_Key root_;

private:
  bool sections_match(QEL_Configuration &rhs, const char *name);
  bool values_match(const QEL_Configuration_Section_Key &key,
                    QEL_Configuration &rhs,
                    const QEL_Configuration_Section_Key &rhs_key);
  bool same_value(const QEL_Configuration_Section_Key &key,
                  QEL_Configuration &rhs,
                  const QEL_Configuration_Section_Key &rhs_key,
                  const char *name, VALUETYPE type);
  bool holds_all_sections_of(QEL_Configuration &rhs);
};

#endif
