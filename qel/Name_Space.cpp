/*
 * Implements the strings and bindings that name spaces store and return. QEL_NS_String counts
 * bytes, and delete_rep_ separates the one owning form from those that borrow their characters, so
 * the storage behind a borrowed string must outlive it. QEL_Name_Binding, by contrast, makes its
 * own copy of the type text, which its destructor frees.
 */
#include "qel/Name_Space.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qel/OS_NS_string.h"
#include "qel/QEL.h"

// ------------------------------------------------------------ QEL_NS_String

QEL_NS_String::QEL_NS_String(const QEL_NS_WString &s) {
  // The terminator is counted: "abc" takes 4 characters and gives a len_ of 16.
  const size_t characters = s.length() + 1;
  rep_ = new (std::nothrow) wchar_t[characters];
  if (rep_ == nullptr) {
    errno = ENOMEM;
    return;
  }
  if (s.length() != 0)
    std::memcpy(rep_, s.fast_rep(), s.length() * sizeof(wchar_t));
  rep_[s.length()] = L'\0';
  len_ = static_cast<uint32_t>(characters * sizeof(wchar_t));
  delete_rep_ = true;
}

QEL_NS_String::QEL_NS_String(wchar_t *storage, const wchar_t *source,
                             uint32_t bytes)
    : len_(bytes), rep_(storage) {
  std::memcpy(storage, source, bytes);
}

QEL_NS_String &QEL_NS_String::operator=(const QEL_NS_String &s) {
  if (this != &s) {
    // An owned array is freed before its pointer is lost; afterwards this string only borrows the
    // characters of `s`.
    if (delete_rep_)
      delete[] rep_;
    len_ = s.len_;
    rep_ = s.rep_;
    delete_rep_ = false;
  }
  return *this;
}

QEL_NS_String::~QEL_NS_String() {
  if (delete_rep_)
    delete[] rep_;
}

QEL_NS_String::operator QEL_NS_WString() const {
  if (rep_ == nullptr)
    return QEL_NS_WString();
  return QEL_NS_WString(rep_, characters());
}

char *QEL_NS_String::char_rep() const {
  if (rep_ == nullptr || characters() == 0)
    return nullptr;
  return QEL_OS::narrow_dup(rep_, characters()).release();
}

bool QEL_NS_String::operator==(const QEL_NS_String &s) const {
  // With equal byte lengths both strings have the same number of characters, so one memcmp settles
  // it.
  if (len_ != s.len_)
    return false;
  return len_ == 0 || std::memcmp(rep_, s.rep_, len_) == 0;
}

int QEL_NS_String::strstr(const QEL_NS_String &s) const {
  if (len_ < s.len_)
    return -1;
  // At equal length the only possible match is at index 0.
  if (len_ == s.len_)
    return *this == s ? 0 : -1;
  const uint32_t pattern = s.characters();
  if (pattern == 0)
    return 0;
  // Cannot wrap, as this string is the longer one here. With 5 characters and a pattern of 2 the
  // starts tried are 0 to 3. The pattern's terminator is left out of the comparison, so that a
  // match may end before the end of the string.
  const uint32_t last_start = characters() - pattern;
  for (uint32_t i = 0; i <= last_start; ++i)
    if (std::memcmp(rep_ + i, s.rep_, pattern * sizeof(wchar_t)) == 0)
      return static_cast<int>(i);
  return -1;
}

unsigned long QEL_NS_String::hash() const {
  // Covers the same bytes as operator==, so equal strings have equal hashes.
  return QEL::hash_pjw(reinterpret_cast<const char *>(rep_), len_);
}

// ------------------------------------------------------------ QEL_Name_Binding

namespace {
// A malloc'ed copy of `type` ("" for null); null with ENOMEM.
char *copy_type(const char *type) {
  // strdup allocates with malloc, so the copy must be released with free(), not delete[].
  char *copy = ::strdup(type != nullptr ? type : "");
  if (copy == nullptr)
    errno = ENOMEM;
  return copy;
}
} // namespace

QEL_Name_Binding::QEL_Name_Binding() : type_(copy_type("")) {}

QEL_Name_Binding::QEL_Name_Binding(const QEL_NS_WString &name,
                                   const QEL_NS_WString &value,
                                   const char *type)
    : name_(name), value_(value), type_(copy_type(type)) {}

QEL_Name_Binding::QEL_Name_Binding(const QEL_Name_Binding &s)
    : name_(s.name_), value_(s.value_), type_(copy_type(s.type_)) {}

QEL_Name_Binding &QEL_Name_Binding::operator=(const QEL_Name_Binding &s) {
  // Without this test a self-assignment would free the type and then copy from the freed text.
  if (this != &s) {
    std::free(type_);
    name_ = s.name_;
    value_ = s.value_;
    type_ = copy_type(s.type_);
  }
  return *this;
}

QEL_Name_Binding::~QEL_Name_Binding() {
  std::free(type_);
}

bool QEL_Name_Binding::operator==(const QEL_Name_Binding &s) const {
  // type_ is null after a failed copy; strcmp cannot take that, so it compares as "".
  return name_ == s.name_ && value_ == s.value_ &&
         std::strcmp(type_ != nullptr ? type_ : "",
                     s.type_ != nullptr ? s.type_ : "") == 0;
}
