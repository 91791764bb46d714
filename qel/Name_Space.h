#ifndef QEL_NAME_SPACE_H
#define QEL_NAME_SPACE_H

// The naming service's vocabulary: the byte-counted wide string stored in
// a local name space, the value-and-type record kept under a name, the
// binding that list operations hand back, and the interface that the
// local and remote name spaces implement.

#include <cstdint>

#include "qel/NS_WString.h"
#include "qel/Unbounded_Set_Ex.h"

// A wide string with its byte length (terminator included: (characters +
// 1) * 4). Only a string made from a QEL_NS_WString owns its characters;
// copies and strings placed in caller storage share them.
class QEL_NS_String {
public:
  QEL_NS_String() = default;
  // Owning copy; ENOMEM leaves no storage.
  explicit QEL_NS_String(const QEL_NS_WString &s);
  // Copies `bytes` bytes of `source` into `storage` and refers to it.
  QEL_NS_String(wchar_t *storage, const wchar_t *source, uint32_t bytes);
  QEL_NS_String(const QEL_NS_String &s) : len_(s.len_), rep_(s.rep_) {}
  QEL_NS_String &operator=(const QEL_NS_String &s);
  ~QEL_NS_String();

  uint32_t len() const { return len_; }
  const wchar_t *fast_rep() const { return rep_; }
  // A new wide string of the characters (empty without storage).
  operator QEL_NS_WString() const;
  // A new[] narrow copy (low 8 bits of each character); null for "".
  char *char_rep() const;

  bool operator==(const QEL_NS_String &s) const;
  bool operator!=(const QEL_NS_String &s) const { return !(*this == s); }
  // The character index of the first occurrence of `s`, or -1. The empty
  // string occurs in every string.
  int strstr(const QEL_NS_String &s) const;
  // QEL::hash_pjw over the stored bytes, terminator included.
  unsigned long hash() const;

private:
  uint32_t characters() const { return len_ >= 4 ? len_ / 4 - 1 : 0; }

  uint32_t len_ = 0;
  wchar_t *rep_ = nullptr;
  bool delete_rep_ = false;
};

// The value and type stored under a name; shares both, owns neither.
class QEL_NS_Internal {
public:
  QEL_NS_Internal() = default;
  QEL_NS_Internal(const QEL_NS_String &value, const char *type)
      : value_(value), type_(type) {}

  // Values only: the types are not compared.
  bool operator==(const QEL_NS_Internal &s) const { return value_ == s.value_; }
  QEL_NS_String value() const { return value_; }
  const char *type() const { return type_; }

private:
  QEL_NS_String value_;
  const char *type_ = nullptr;
};

// A whole binding, as list operations return it. The type is a malloc'ed
// copy; a null type is stored as "".
class QEL_Name_Binding {
public:
  QEL_Name_Binding();
  QEL_Name_Binding(const QEL_NS_WString &name, const QEL_NS_WString &value,
                   const char *type);
  QEL_Name_Binding(const QEL_Name_Binding &s);
  QEL_Name_Binding &operator=(const QEL_Name_Binding &s);
  ~QEL_Name_Binding();

  bool operator==(const QEL_Name_Binding &s) const;

  QEL_NS_WString name_;
  QEL_NS_WString value_;
  char *type_;
};

typedef QEL_Unbounded_Set<QEL_NS_WString> QEL_WString_Set;
typedef QEL_Unbounded_Set<QEL_Name_Binding> QEL_BINDING_SET;

// Results follow the framework: 0 (or 1 where stated) on success, -1 with
// errno. The list operations add to the caller's set, never empty it.
class QEL_Name_Space {
public:
  virtual ~QEL_Name_Space() = default;

  virtual int bind(const QEL_NS_WString &name, const QEL_NS_WString &value,
                   const char *type = "") = 0;
  virtual int rebind(const QEL_NS_WString &name, const QEL_NS_WString &value,
                     const char *type = "") = 0;
  virtual int unbind(const QEL_NS_WString &name) = 0;
  // `type` receives a new[] text for the caller to delete[].
  virtual int resolve(const QEL_NS_WString &name, QEL_NS_WString &value,
                      char *&type) = 0;
  virtual int list_names(QEL_WString_Set &set,
                         const QEL_NS_WString &pattern) = 0;
  virtual int list_values(QEL_WString_Set &set,
                          const QEL_NS_WString &pattern) = 0;
  virtual int list_types(QEL_WString_Set &set,
                         const QEL_NS_WString &pattern) = 0;
  virtual int list_name_entries(QEL_BINDING_SET &set,
                                const QEL_NS_WString &pattern) = 0;
  virtual int list_value_entries(QEL_BINDING_SET &set,
                                 const QEL_NS_WString &pattern) = 0;
  virtual int list_type_entries(QEL_BINDING_SET &set,
                                const QEL_NS_WString &pattern) = 0;
  virtual void dump() const = 0;
};

#endif
