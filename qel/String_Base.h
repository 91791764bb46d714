#ifndef QEL_STRING_BASE_H
#define QEL_STRING_BASE_H

#include <cerrno>
#include <cstddef>
#include <iosfwd>
#include <string>

#include "qel/Allocator.h"

// What every string type shares, whatever its character type.
class QEL_String_Base_Const {
public:
  typedef size_t size_type;

  // The largest size: as a length it means "up to the end".
  static constexpr size_type npos = static_cast<size_type>(-1);
};

// A growable string whose buffer comes from a QEL_Allocator. It either owns
// its buffer (release_ true), refers to a caller's characters without
// copying them (release_ false, buf_len_ == len_), or is empty, pointing at
// the shared NULL_String_ that is never written or freed.
template <class CHAR> class QEL_String_Base : public QEL_String_Base_Const {
public:
  // The one empty text of this character type.
  static constexpr CHAR NULL_String_ = 0;

  // Empty. A null allocator means the process allocator.
  explicit QEL_String_Base(QEL_Allocator *the_allocator = nullptr)
      : allocator_(pick(the_allocator)) {}
  // As set(s, release); ENOMEM leaves the string empty.
  QEL_String_Base(const CHAR *s, QEL_Allocator *the_allocator = nullptr,
                  bool release = true)
      : allocator_(pick(the_allocator)) {
    set(s, release);
  }
  // As set(s, len, release); ENOMEM leaves the string empty.
  QEL_String_Base(const CHAR *s, size_type len,
                  QEL_Allocator *the_allocator = nullptr, bool release = true)
      : allocator_(pick(the_allocator)) {
    set(s, len, release);
  }
  // Always a copy, from the source's allocator.
  QEL_String_Base(const QEL_String_Base &s) : allocator_(pick(s.allocator_)) {
    set(s.rep_, s.len_, true);
  }
  // Copies the characters; the allocator stays. ENOMEM leaves this string
  // unchanged.
  QEL_String_Base &operator=(const QEL_String_Base &s) {
    if (this != &s)
      set(s.rep_, s.len_, true);
    return *this;
  }
  ~QEL_String_Base() { free_buffer(); }

  // With `release` a terminated copy of `len` characters of `s` (the
  // buffer is reused when the string owns one big enough); without it the
  // string refers to `s` itself, which the caller keeps alive and need not
  // terminate. A null `s` or a `len` of 0 makes the string empty. 0, or -1
  // with ENOMEM and the string unchanged.
  int set(const CHAR *s, size_type len, bool release) {
    if (len > 0 && s != nullptr && release)
      return copy_in(s, len);
    free_buffer();
    if (len == 0 || s == nullptr) {
      make_empty();
      return 0;
    }
    rep_ = const_cast<CHAR *>(s);
    len_ = buf_len_ = len;
    return 0;
  }
  int set(const CHAR *s, bool release = true) {
    return set(s, s == nullptr ? 0 : traits::length(s), release);
  }

  // Appends `len` characters of `s`, growing the buffer by at least half.
  // A null `s` or a `len` of 0 changes nothing. 0, or -1 with ENOMEM and
  // the string unchanged.
  int append(const CHAR *s, size_type len) {
    if (s == nullptr || len == 0)
      return 0;
    if (len >= npos / sizeof(CHAR) - len_ - 1) {
      errno = ENOMEM;
      return -1;
    }
    const size_type needed = len_ + len + 1;
    if (!release_ || buf_len_ < needed)
      return grow_and_append(s, len, needed);
    traits::move(rep_ + len_, s, len);
    len_ += len;
    rep_[len_] = 0;
    return 0;
  }
  QEL_String_Base &operator+=(const CHAR *s) {
    append(s, s == nullptr ? 0 : traits::length(s));
    return *this;
  }

  // At most `length` characters from `offset`, from the same allocator;
  // empty when there are none (or with ENOMEM).
  QEL_String_Base substring(size_type offset, size_type length = npos) const {
    if (offset >= len_ || length == 0)
      return QEL_String_Base(allocator_);
    const size_type rest = len_ - offset;
    return QEL_String_Base(rep_ + offset, length < rest ? length : rest,
                           allocator_, true);
  }

  // The characters; terminated unless the string refers to an unterminated
  // text of its caller.
  const CHAR *c_str() const { return rep_; }
  const CHAR *fast_rep() const { return rep_; }
  size_type length() const { return len_; }
  // 0 while the string owns no buffer.
  size_type capacity() const { return buf_len_; }
  QEL_Allocator *allocator() const { return allocator_; }

protected:
  typedef std::char_traits<CHAR> traits;

  static QEL_Allocator *pick(QEL_Allocator *a) {
    return a != nullptr ? a : QEL_Allocator::instance();
  }

  // `n` characters from the allocator; null with ENOMEM.
  CHAR *allocate(size_type n) {
    void *p = allocator_ != nullptr && n <= npos / sizeof(CHAR)
                  ? allocator_->malloc(n * sizeof(CHAR))
                  : nullptr;
    if (p == nullptr)
      errno = ENOMEM;
    return static_cast<CHAR *>(p);
  }

  void free_buffer() {
    if (release_)
      allocator_->free(rep_);
    release_ = false;
  }

  void make_empty() {
    rep_ = const_cast<CHAR *>(&NULL_String_);
    len_ = buf_len_ = 0;
    release_ = false;
  }

  // Takes over `buffer` of `capacity` characters holding `len` and a
  // terminator.
  void adopt(CHAR *buffer, size_type len, size_type capacity) {
    free_buffer();
    rep_ = buffer;
    len_ = len;
    buf_len_ = capacity;
    release_ = true;
  }

  // A terminated copy of s[0, len), len > 0. Only a buffer the string owns
  // is written: one it merely refers to belongs to the caller.
  int copy_in(const CHAR *s, size_type len) {
    if (len >= npos / sizeof(CHAR)) {
      errno = ENOMEM;
      return -1;
    }
    if (release_ && buf_len_ >= len + 1) {
      traits::move(rep_, s, len);
      rep_[len] = 0;
      len_ = len;
      return 0;
    }
    CHAR *buffer = allocate(len + 1);
    if (buffer == nullptr)
      return -1;
    // Copied before the old buffer goes: `s` may lie inside it.
    traits::copy(buffer, s, len);
    buffer[len] = 0;
    adopt(buffer, len, len + 1);
    return 0;
  }

  int grow_and_append(const CHAR *s, size_type len, size_type needed) {
    const size_type half_more = buf_len_ + buf_len_ / 2;
    const size_type capacity = needed > half_more ? needed : half_more;
    CHAR *buffer = allocate(capacity);
    if (buffer == nullptr)
      return -1;
    traits::copy(buffer, rep_, len_);
    traits::copy(buffer + len_, s, len);
    buffer[len_ + len] = 0;
    adopt(buffer, len_ + len, capacity);
    return 0;
  }

  QEL_Allocator *allocator_;
  size_type len_ = 0;
  size_type buf_len_ = 0;
  CHAR *rep_ = const_cast<CHAR *>(&NULL_String_);
  bool release_ = false;
};

// The characters up to the first terminator; a wide string is written as
// the low byte of each character. An empty string writes nothing.
std::ostream &operator<<(std::ostream &os, const QEL_String_Base<char> &s);
std::ostream &operator<<(std::ostream &os, const QEL_String_Base<wchar_t> &s);

extern template class QEL_String_Base<char>;
extern template class QEL_String_Base<wchar_t>;

#endif
