/*
 * Supplies the parts of the repository interface that need no storage of their own: counted
 * section keys, name checks, the walk along a path and the comparison of two repositories. The
 * walk and the comparison reach sections and values through the virtual operations, so they work
 * on whatever class implements those. Copies of a key count references on one internal object, and
 * the last one to go deletes it. A comparison goes from section names to value names, then to
 * types and contents.
 */
#include "qel/Configuration.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace {
// Counted without the terminating null: open_section of the heap repository copies a checked name
// into 256 characters and relies on this limit.
const size_t MAX_NAME_LENGTH = 255;
} // namespace

// ------------------------------------------------------------------ keys

QEL_Section_Key_Internal::~QEL_Section_Key_Internal() = default;

int QEL_Section_Key_Internal::add_ref() {
  ++ref_count_;
  return 0;
}

// A new object counts 0 and the key that wraps it makes that 1, so a release has to be paired with
// an earlier add_ref.
int QEL_Section_Key_Internal::dec_ref() {
  if (--ref_count_ == 0)
    delete this;
  return 0;
}

QEL_Configuration_Section_Key::QEL_Configuration_Section_Key(
    QEL_Section_Key_Internal *key)
    : key_(key) {
  if (key_ != nullptr)
    key_->add_ref();
}

QEL_Configuration_Section_Key::QEL_Configuration_Section_Key(
    const QEL_Configuration_Section_Key &rhs)
    : key_(rhs.key_) {
  if (key_ != nullptr)
    key_->add_ref();
}

QEL_Configuration_Section_Key &QEL_Configuration_Section_Key::operator=(
    const QEL_Configuration_Section_Key &rhs) {
  // Two keys on one object, or two empty ones, need no change of the count.
  if (this == &rhs || key_ == rhs.key_)
    return *this;
  // Referenced before the old one goes: it may hold the only reference.
  if (rhs.key_ != nullptr)
    rhs.key_->add_ref();
  if (key_ != nullptr)
    key_->dec_ref();
  key_ = rhs.key_;
  return *this;
}

QEL_Configuration_Section_Key::~QEL_Configuration_Section_Key() {
  if (key_ != nullptr)
    key_->dec_ref();
}

// ------------------------------------------------------------ repository

const char QEL_Configuration::NULL_String_ = '\0';

QEL_Configuration::~QEL_Configuration() = default;

const QEL_Configuration_Section_Key &QEL_Configuration::root_section() const {
  return root_;
}

int QEL_Configuration::validate_name(const char *name, int allow_path) {
  const char *forbidden = allow_path ? "][" : "\\][";
  // Null is tested first because strpbrk would read through it. With allow_path, a\b passes while
  // \a and a[b fail; without it a\b fails as well.
  if (name == nullptr || std::strpbrk(name, forbidden) != nullptr ||
      name[0] == '\\') {
    errno = EINVAL;
    return -1;
  }
  const size_t length = std::strlen(name);
  // An empty name ends here too, so it reports ENAMETOOLONG just as 256 characters do.
  if (length == 0 || length > MAX_NAME_LENGTH) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return 0;
}

int QEL_Configuration::validate_value_name(const char *name) {
  if (name == nullptr || *name == '\0')
    return 0;
  return validate_name(name, 0);
}

int QEL_Configuration::expand_path(const QEL_Configuration_Section_Key &key,
                                   const QEL_String_Base<char> &path,
                                   QEL_Configuration_Section_Key &key_out,
                                   int create) {
  const size_t length = path.length();
  // strsep writes nulls over the separators, so it needs a copy it may change.
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
  if (!copy) {
    errno = ENOMEM;
    return -1;
  }
  if (length > 0)
    std::memcpy(copy.get(), path.c_str(), length);
  copy[length] = '\0';

  QEL_Configuration_Section_Key current = key;
  char *rest = copy.get();
  bool opened = false;
  // The path a//b is cut into a, an empty piece and b. Pieces are opened one at a time, so the
  // length limit applies to a name and not to the whole path.
  while (char *piece = ::strsep(&rest, "\\/")) {
    if (*piece == '\0')
      continue;
    QEL_Configuration_Section_Key next;
    if (open_section(current, piece, create, next) != 0)
      return -1;
    current = next;
    opened = true;
  }
  // key_out changes after the last piece has opened; a failure on the way leaves it alone, though
  // sections created up to then remain.
  if (opened)
    key_out = current;
  return 0;
}

// ------------------------------------------------------------ comparison

bool QEL_Configuration::operator==(const QEL_Configuration &rhs) const {
  // The walk enumerates, which moves the root keys' passes: the objects
  // are logically unchanged.
  QEL_Configuration &self = const_cast<QEL_Configuration &>(*this);
  QEL_Configuration &other = const_cast<QEL_Configuration &>(rhs);
  QEL_String_Base<char> name;
  for (int index = 0; self.enumerate_sections(self.root_, index, name) == 0;
       ++index)
    if (!self.sections_match(other, name.c_str()))
      return false;
  // The loop has compared the shared sections in both directions, so what is left to find is a
  // section that exists in the other repository alone, and its name is enough for that.
  return self.holds_all_sections_of(other);
}

bool QEL_Configuration::sections_match(QEL_Configuration &rhs,
                                       const char *name) {
  QEL_Configuration_Section_Key mine;
  QEL_Configuration_Section_Key theirs;
  if (open_section(root_, name, 0, mine) != 0 ||
      rhs.open_section(rhs.root_, name, 0, theirs) != 0)
    return false;
  // values_match looks one way: with x here and x and y there, the first call succeeds and the
  // second finds y missing.
  return values_match(mine, rhs, theirs) &&
         rhs.values_match(theirs, *this, mine);
}

// Every value of `key` here is in `rhs_key` of `rhs`, alike.
bool QEL_Configuration::values_match(
    const QEL_Configuration_Section_Key &key, QEL_Configuration &rhs,
    const QEL_Configuration_Section_Key &rhs_key) {
  QEL_String_Base<char> name;
  VALUETYPE type = VT_INVALID;
  for (int index = 0; enumerate_values(key, index, name, type) == 0; ++index)
    if (!same_value(key, rhs, rhs_key, name.c_str(), type))
      return false;
  return true;
}

bool QEL_Configuration::same_value(const QEL_Configuration_Section_Key &key,
                                   QEL_Configuration &rhs,
                                   const QEL_Configuration_Section_Key &rhs_key,
                                   const char *name, VALUETYPE type) {
  VALUETYPE rhs_type = VT_INVALID;
  // Types are compared before contents, so the text 10 differs from the integer 10.
  if (rhs.find_value(rhs_key, name, rhs_type) != 0 || rhs_type != type)
    return false;
  switch (type) {
  case VT_STRING: {
    QEL_String_Base<char> a;
    QEL_String_Base<char> b;
    return get_string_value(key, name, a) == 0 &&
           rhs.get_string_value(rhs_key, name, b) == 0 &&
           a.length() == b.length() &&
           std::memcmp(a.c_str(), b.c_str(), a.length()) == 0;
  }
  case VT_INTEGER: {
    unsigned int a = 0;
    unsigned int b = 0;
    return get_integer_value(key, name, a) == 0 &&
           rhs.get_integer_value(rhs_key, name, b) == 0 && a == b;
  }
  case VT_BINARY: {
    void *a = nullptr;
    void *b = nullptr;
    size_t a_length = 0;
    size_t b_length = 0;
    const bool read = get_binary_value(key, name, a, a_length) == 0 &&
                      rhs.get_binary_value(rhs_key, name, b, b_length) == 0;
    const bool same = read && a_length == b_length &&
                      (a_length == 0 || std::memcmp(a, b, a_length) == 0);
    // Both pointers start null and delete[] ignores null, so a first copy is released even when
    // the second read failed.
    delete[] static_cast<char *>(a);
    delete[] static_cast<char *>(b);
    return same;
  }
  default:
    return true;
  }
}

bool QEL_Configuration::holds_all_sections_of(QEL_Configuration &rhs) {
  QEL_String_Base<char> name;
  for (int index = 0; rhs.enumerate_sections(rhs.root_, index, name) == 0;
       ++index) {
    QEL_Configuration_Section_Key key;
    if (open_section(root_, name.c_str(), 0, key) != 0)
      return false;
  }
  return true;
}
