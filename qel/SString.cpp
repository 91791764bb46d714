/*
 * A string whose text lives in a buffer from its allocator, or in the shared static `empty_` when
 * there is no buffer. Comparing `rep_` with that static's address is the whole ownership test, so
 * `empty_` must never be freed or written. Constructors build through init(), and every release
 * goes through free_buffer(), which returns to the empty state.
 */
#include "qel/SString.h"

#include <cerrno>
#include <cstring>
#include <ostream>

// Never written: only a buffer the string allocated is.
char QEL_SString::empty_ = '\0';

namespace {

QEL_Allocator *pick(QEL_Allocator *alloc) {
  return alloc != nullptr ? alloc : QEL_Allocator::instance();
}

// A terminated copy of s[0, len) from `alloc`; null with ENOMEM.
char *duplicate(QEL_Allocator *alloc, const char *s, size_t len) {
  // npos is refused because len + 1 would wrap to 0 and the copy would overrun the buffer.
  void *p = alloc != nullptr && len < QEL_SString::npos ? alloc->malloc(len + 1)
                                                        : nullptr;
  if (p == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  char *buffer = static_cast<char *>(p);
  if (len > 0)
    std::memcpy(buffer, s, len);
  buffer[len] = '\0';
  return buffer;
}

} // namespace

QEL_SString::QEL_SString(QEL_Allocator *alloc) : allocator_(pick(alloc)) {
  init("", 0);
}

QEL_SString::QEL_SString(const char *s, QEL_Allocator *alloc)
    : allocator_(pick(alloc)) {
  init(s, s == nullptr ? 0 : std::strlen(s));
}

QEL_SString::QEL_SString(const char *s, size_type len, QEL_Allocator *alloc)
    : allocator_(pick(alloc)) {
  init(s, s == nullptr ? 0 : len);
}

QEL_SString::QEL_SString(char c, QEL_Allocator *alloc)
    : allocator_(pick(alloc)) {
  init(&c, 1);
}

QEL_SString::QEL_SString(const QEL_SString &s)
    : allocator_(pick(s.allocator_)) {
  init(s.rep_, s.len_);
}

QEL_SString::~QEL_SString() {
  free_buffer();
}

void QEL_SString::init(const char *s, size_type len) {
  char *buffer = duplicate(allocator_, s, len);
  // The member defaults already describe the empty string, so nothing needs undoing.
  if (buffer == nullptr)
    return;
  rep_ = buffer;
  len_ = len;
}

void QEL_SString::free_buffer() {
  if (owns_buffer())
    allocator_->free(rep_);
  rep_ = &empty_;
  len_ = 0;
}

QEL_SString &QEL_SString::operator=(const QEL_SString &s) {
  if (this == &s)
    return *this;
  // `len_` serves as the known capacity. After "hello" is assigned "hi", the length is 2, and
  // assigning "hello" again allocates.
  if (owns_buffer() && s.len_ <= len_) {
    std::memmove(rep_, s.rep_, s.len_);
    rep_[s.len_] = '\0';
    len_ = s.len_;
    return *this;
  }
  // Copied before the old buffer is freed, so a failed allocation loses nothing.
  char *buffer = duplicate(allocator_, s.rep_, s.len_);
  if (buffer == nullptr)
    return *this;
  free_buffer();
  rep_ = buffer;
  len_ = s.len_;
  return *this;
}

void QEL_SString::rep(char *s) {
  // The same buffer handed back, perhaps edited in place, is only measured again; freeing it would
  // destroy the text.
  if (s == rep_) {
    len_ = std::strlen(s);
    return;
  }
  free_buffer();
  if (s == nullptr)
    return;
  rep_ = s;
  len_ = std::strlen(s);
}

QEL_SString QEL_SString::substring(size_type offset, size_type length) const {
  if (offset >= len_ || length == 0)
    return QEL_SString(allocator_);
  // Comparing with the rest avoids overflow in offset + length: "hello" from 3 with npos gives
  // rest 2, "lo".
  const size_type rest = len_ - offset;
  return QEL_SString(rep_ + offset, length < rest ? length : rest, allocator_);
}

std::ostream &operator<<(std::ostream &os, const QEL_SString &s) {
  return os << s.c_str();
}
