#include "zot/types/CORBA_String.h"

#include <cerrno>
#include <cstddef>
#include <istream>
#include <limits>
#include <new>
#include <ostream>

namespace {

// The shared empty strings handed out by the dup functions; never written
// and never freed.
char null_char[1] = {0};
CORBA::WChar null_wchar[1] = {0};

// The stream's length (a count of bytes, truncated to 32 bits as the
// holders' allocators take it); 0 when the stream cannot tell.
CORBA::ULong stream_length(std::istream &is) {
  is.seekg(0, std::ios::end);
  const std::streamoff end = is.tellg();
  return end < 0 ? 0 : static_cast<CORBA::ULong>(end);
}

// The first word of the stream into `buf`, which has room for `length` + 1
// characters: the field width is bounded so that the extraction can never
// pass the array, even for a stream whose length could not be told.
void fill(std::istream &is, char *buf, CORBA::ULong length) {
  is.seekg(0, std::ios::beg);
  const std::streamsize room = static_cast<std::streamsize>(length) + 1;
  const std::streamsize width = is.width();
  is.width(width > 0 && width < room ? width : room);
  is >> buf;
}

// The stream's bytes four at a time into `buf` (length + 1 characters);
// what the stream cannot fill stays 0.
void fill(std::istream &is, CORBA::WChar *buf, CORBA::ULong length) {
  is.seekg(0, std::ios::beg);
  for (CORBA::ULong i = 0; i < length; ++i) {
    CORBA::WChar unit = 0;
    is.read(reinterpret_cast<char *>(&unit), sizeof unit);
    buf[i] = unit;
  }
  buf[length] = 0;
}

// A new string of the stream's length holding what `fill` reads into it;
// null (and the stream failed) when no memory is left.
template <typename charT> charT *read_stream(std::istream &is) {
  const CORBA::ULong length = stream_length(is);
  charT *const buf = ZOT::details::string_traits_base<charT>::alloc(length);
  if (buf == nullptr)
    is.setstate(std::ios::failbit);
  else
    fill(is, buf, length);
  return buf;
}

std::ostream &write_narrow(std::ostream &os, const char *s) {
  if (s == nullptr)
    os.setstate(std::ios::badbit);
  else
    os << s;
  return os;
}

std::ostream &write_wide(std::ostream &os, const CORBA::WChar *s) {
  if (s == nullptr) {
    os.setstate(std::ios::badbit);
    return os;
  }
  for (size_t i = 0, n = std::wcslen(s); i < n; ++i)
    os << static_cast<CORBA::ULong>(s[i]);
  return os;
}

} // namespace

namespace {

// A new array of len + 1 characters; null with ENOMEM.
template <typename charT> charT *allocate(CORBA::ULong len) {
  charT *const s = new (std::nothrow) charT[static_cast<size_t>(len) + 1];
  if (s == nullptr)
    errno = ENOMEM;
  return s;
}

// The copy rules of both dup functions: null refused, the shared empty
// string for an empty one, else a new array.
template <typename charT> charT *duplicate(const charT *s, charT *empty) {
  if (s == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  if (s[0] == 0)
    return empty;
  const size_t len = ZOT::details::string_traits_base<charT>::length(s);
  if (len > std::numeric_limits<CORBA::ULong>::max()) {
    errno = ENOMEM;
    return nullptr;
  }
  charT *const copy = allocate<charT>(static_cast<CORBA::ULong>(len));
  if (copy != nullptr)
    std::memcpy(copy, s, (len + 1) * sizeof(charT));
  return copy;
}

} // namespace

namespace CORBA {

char *string_alloc(ULong len) {
  char *const s = allocate<char>(len);
  if (s != nullptr)
    s[0] = 0;
  return s;
}

char *string_dup(const char *s) {
  return duplicate(s, null_char);
}

void string_free(char *s) {
  if (s != null_char)
    delete[] s;
}

WChar *wstring_alloc(ULong len) {
  return allocate<WChar>(len);
}

WChar *wstring_dup(const WChar *s) {
  return duplicate(s, null_wchar);
}

void wstring_free(WChar *s) {
  if (s != null_wchar)
    delete[] s;
}

} // namespace CORBA

namespace ZOT {

std::ostream &operator<<(std::ostream &os, const String_var<char> &s) {
  return write_narrow(os, s.in());
}
std::ostream &operator<<(std::ostream &os, String_out<char> s) {
  return write_narrow(os, s.ptr());
}
std::ostream &operator<<(std::ostream &os, const String_var<CORBA::WChar> &s) {
  return write_wide(os, s.in());
}
std::ostream &operator<<(std::ostream &os, String_out<CORBA::WChar> s) {
  return write_wide(os, s.ptr());
}

std::istream &operator>>(std::istream &is, String_var<char> &s) {
  s = read_stream<char>(is); // frees the old string
  return is;
}
std::istream &operator>>(std::istream &is, String_out<char> s) {
  s.ptr() = read_stream<char>(is);
  return is;
}
std::istream &operator>>(std::istream &is, String_var<CORBA::WChar> &s) {
  s = read_stream<CORBA::WChar>(is);
  return is;
}
std::istream &operator>>(std::istream &is, String_out<CORBA::WChar> s) {
  s.ptr() = read_stream<CORBA::WChar>(is);
  return is;
}

} // namespace ZOT
