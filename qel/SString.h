#ifndef QEL_SSTRING_H
#define QEL_SSTRING_H

#include <cstddef>
#include <iosfwd>

#include "qel/Allocator.h"

// A simple string that always owns a terminated buffer from its allocator.
// When even that cannot be had (ENOMEM) the string is empty and points at a
// shared empty text instead, so its characters can always be read.
class QEL_SString {
public:
  typedef size_t size_type;

  // The largest size: as a length it means "up to the end".
  static constexpr size_type npos = static_cast<size_type>(-1);

  // A null allocator means the process allocator.
  explicit QEL_SString(QEL_Allocator *alloc = nullptr);
  // A null text is the empty string.
  QEL_SString(const char *s, QEL_Allocator *alloc = nullptr);
  // `len` characters of `s`, terminated (a null `s` gives the empty string).
  QEL_SString(const char *s, size_type len, QEL_Allocator *alloc = nullptr);
  QEL_SString(char c, QEL_Allocator *alloc = nullptr);
  // From the source's allocator.
  QEL_SString(const QEL_SString &s);
  ~QEL_SString();

  // Copies the source's text, reusing this buffer when the text fits in
  // this string's length. ENOMEM leaves the string unchanged.
  QEL_SString &operator=(const QEL_SString &s);

  // Takes over `s`, a terminated text from this string's allocator, without
  // copying it; the old buffer is freed. Null makes the string empty.
  void rep(char *s);

  // At most `length` characters from `offset`; empty when there are none
  // (or with ENOMEM).
  QEL_SString substring(size_type offset, size_type length = npos) const;

  const char *c_str() const { return rep_; }
  const char *fast_rep() const { return rep_; }
  size_type length() const { return len_; }

private:
  // Makes the string a terminated copy of s[0, len), or empty on ENOMEM.
  void init(const char *s, size_type len);
  bool owns_buffer() const { return rep_ != &empty_; }
  void free_buffer();

  static char empty_;

  QEL_Allocator *allocator_;
  size_type len_ = 0;
  char *rep_ = &empty_;
};

// The characters up to the first terminator.
std::ostream &operator<<(std::ostream &os, const QEL_SString &s);

#endif
