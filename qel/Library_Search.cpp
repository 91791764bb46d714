/*
 * Finds shared-library files and supplies a few string and file helpers. ldfind splits a name into
 * directory and file part, settles the suffix, then probes either that directory or each entry of
 * LD_LIBRARY_PATH; ldopen opens what it finds. The path search uses the same strsplit_r that
 * callers get, and the char and wchar_t string functions share one template each.
 */
#include "qel/Library_Search.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <unistd.h>

#include "qel/Log_Macros.h"
#include "qel/OS_NS_fcntl.h"
#include "qel/OS_NS_stdio.h"
#include "qel/QEL.h"

namespace {

// The shared-library suffix of this platform, added to names without one.
constexpr char LIBRARY_SUFFIX[] = ".so";

// Tests presence only: a directory or an unreadable file counts as well.
bool exists(const char *path) {
  return ::access(path, F_OK) == 0;
}

// Tries `directory` + `file` + `suffix`, then the same with "lib" before
// the file; the directory text (null: none) is followed by `separator`
// when that is not NUL. True with the existing path left in `pathname`.
bool try_directory(const char *directory, int directory_length, char separator,
                   const char *file, const char *suffix, char pathname[],
                   size_t maxpathnamelen) {
  // The plain name is probed first, so "foo.so" wins over "libfoo.so" in the same directory.
  const char *prefixes[] = {"", "lib"};
  for (const char *prefix : prefixes) {
    if (separator != '\0')
      QEL_OS::snprintf(pathname, maxpathnamelen, "%.*s%c%s%s%s",
                       directory_length, directory, separator, prefix, file,
                       suffix);
    else
      QEL_OS::snprintf(pathname, maxpathnamelen, "%.*s%s%s%s", directory_length,
                       directory, prefix, file, suffix);
    if (exists(pathname))
      return true;
  }
  return false;
}

// Returns -1 so that callers can set errno and return in one statement.
int fail(int error) {
  errno = error;
  return -1;
}

// Every entry of LD_LIBRARY_PATH in turn (an empty one is "."): 0 with the
// path found, -1 with ENOENT or ENOMEM.
int search_library_path(const char *file, const char *suffix, char pathname[],
                        size_t maxpathnamelen) {
  const char *library_path = std::getenv("LD_LIBRARY_PATH");
  if (library_path == nullptr)
    return fail(ENOENT);
  // Splitting writes NULs into the text, so it works on a copy and leaves the environment intact.
  char *copy = ::strdup(library_path);
  if (copy == nullptr)
    return fail(ENOENT);

  const size_t file_length = std::strlen(file);
  int result = fail(ENOENT);
  char *next = nullptr;
  for (char *entry = QEL::strsplit_r(copy, ":", next); entry != nullptr;
       entry = QEL::strsplit_r(nullptr, ":", next)) {
    const size_t entry_length = std::strlen(entry);
    // Room for entry, slash, file and NUL: "/usr/lib" and "foo" give 8 + 3 + 1 = 12, so the buffer
    // needs at least 13. The suffix and "lib" are not counted. One entry that is too long ends the
    // whole search.
    if (entry_length + file_length + 1 >= maxpathnamelen) {
      result = fail(ENOMEM);
      break;
    }
    const char *directory = entry_length == 0 ? "." : entry;
    if (try_directory(directory, static_cast<int>(std::strlen(directory)), '/',
                      file, suffix, pathname, maxpathnamelen)) {
      result = 0;
      break;
    }
  }
  std::free(copy);
  return result;
}

// The walk ends at the terminator, so searching for NUL replaces nothing. For "a.b.c", replacing
// '.' by '/' gives "a/b/c" and 2.
template <class CHAR> size_t replace_all(CHAR *str, CHAR search, CHAR replace) {
  size_t count = 0;
  if (str == nullptr)
    return 0;
  for (; *str != CHAR(); ++str) {
    if (*str == search) {
      *str = replace;
      ++count;
    }
  }
  return count;
}

// These overloads let split_at be written once for both character types.
const char *find_token(const char *text, const char *token) {
  return std::strstr(text, token);
}
const wchar_t *find_token(const wchar_t *text, const wchar_t *token) {
  return std::wcsstr(text, token);
}
size_t length_of(const char *text) {
  return std::strlen(text);
}
size_t length_of(const wchar_t *text) {
  return std::wcslen(text);
}

// The pieces point into the caller's text, which must be writable and outlive them. Splitting
// "a::b" at "::" returns "a", then "b", then null; "a::" returns "a", then an empty piece, then
// null.
template <class CHAR>
CHAR *split_at(CHAR *str, const CHAR *token, CHAR *&next_start) {
  if (str != nullptr)
    next_start = str;
  CHAR *current = next_start;
  if (current == nullptr)
    return nullptr;

  // An empty token occurs nowhere: it would otherwise split forever.
  const size_t token_length = token != nullptr ? length_of(token) : 0;
  CHAR *found = token_length == 0
                    ? nullptr
                    : const_cast<CHAR *>(find_token(current, token));
  if (found == nullptr) {
    // The last piece is still returned now; the null makes the next call report the end.
    next_start = nullptr;
  } else {
    *found = CHAR();
    next_start = found + token_length;
  }
  return current;
}

} // namespace

char *QEL::ldname(const char *symbol_name) {
  return QEL::strnew(symbol_name);
}

int QEL::ldfind(const char *filename, char pathname[], size_t maxpathnamelen) {
  if (filename == nullptr || pathname == nullptr || maxpathnamelen == 0)
    return fail(EINVAL);
  if (std::strlen(filename) + 1 > MAX_LIBRARY_PATH)
    return fail(ENOMEM);

  const char *slash = std::strrchr(filename, '/');
  const char *file = slash != nullptr ? slash + 1 : filename;
  // Counts the slash: "/opt/lib/foo" gives 9 and the file "foo". That is why try_directory later
  // gets no separator.
  const int directory_length = static_cast<int>(file - filename);

  const char *suffix = LIBRARY_SUFFIX;
  // Only the file part is searched, so a dot in a directory name does not suppress the suffix.
  // "libfoo.so.1" has ".1" as its last dot: it draws the warning and is tried unchanged.
  if (const char *dot = std::strrchr(file, '.')) {
    if (std::strcmp(dot, LIBRARY_SUFFIX) != 0)
      QELIB_LOG(LM_WARNING,
                "Warning: improper suffix for a shared library on this "
                "platform: %s\n",
                dot);
    suffix = "";
  }
  const size_t file_length = std::strlen(file);
  // The 3 is for the "lib" that try_directory may put in front.
  if (file_length + 3 + std::strlen(suffix) > MAX_LIBRARY_PATH)
    return fail(ENOMEM);

  // Zero means the name has no slash at all; "/foo" has length 1 and is looked up in the root
  // directory only.
  if (directory_length == 0)
    return search_library_path(file, suffix, pathname, maxpathnamelen);

  if (static_cast<size_t>(directory_length) + file_length >= maxpathnamelen)
    return fail(ENOMEM);
  if (try_directory(filename, directory_length, '\0', file, suffix, pathname,
                    maxpathnamelen))
    return 0;
  return fail(ENOENT);
}

FILE *QEL::ldopen(const char *filename, const char *type) {
  char path[MAX_LIBRARY_PATH + 1];
  if (QEL::ldfind(filename, path, sizeof path) == -1)
    return nullptr;
  return std::fopen(path, type);
}

int QEL::open_temp_file(const char *filename, int mode, mode_t perm) {
  const int handle = QEL_OS::open(filename, mode, perm);
  if (handle == -1)
    return -1;
  // On POSIX systems the open file outlives its name, and the storage goes when the last
  // descriptor is closed.
  if (::unlink(filename) == -1) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(handle);
    return fail(error);
  }
  return handle;
}

size_t QEL::strrepl(char *str, char search, char replace) {
  return replace_all(str, search, replace);
}

size_t QEL::strrepl(wchar_t *str, wchar_t search, wchar_t replace) {
  return replace_all(str, search, replace);
}

char *QEL::strsplit_r(char *str, const char *token, char *&next_start) {
  return split_at(str, token, next_start);
}

wchar_t *QEL::strsplit_r(wchar_t *str, const wchar_t *token,
                         wchar_t *&next_start) {
  return split_at(str, token, next_start);
}
