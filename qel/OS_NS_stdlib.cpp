#include "qel/OS_NS_stdlib.h"

#include <cstdlib>

QEL_EXIT_HOOK QEL_OS::exit_hook_ = nullptr;

void QEL_OS::exit(int status) {
  std::exit(status);
}

// --- Heap, environment, program name and text conversions --------------

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>

namespace {

// Shared by the narrow and the wide form: digits are computed on the
// unsigned magnitude, so the most negative int needs no special case.
template <typename CHAR> CHAR *int_to_text(int value, CHAR *string, int radix) {
  if (string == nullptr || radix < 2 || radix > 36) {
    errno = EINVAL;
    return nullptr;
  }
  CHAR *out = string;
  unsigned int magnitude = static_cast<unsigned int>(value);
  if (value < 0 && radix == 10) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  CHAR *const first_digit = out;
  do {
    const unsigned int digit = magnitude % static_cast<unsigned int>(radix);
    *out++ = static_cast<CHAR>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    magnitude /= static_cast<unsigned int>(radix);
  } while (magnitude != 0);
  *out = '\0';
  // The digits came least significant first.
  for (CHAR *low = first_digit, *high = out - 1; low < high; ++low, --high) {
    const CHAR c = *low;
    *low = *high;
    *high = c;
  }
  return string;
}

std::atomic<const char *> program_name{nullptr};

} // namespace

char *QEL_OS::getenvstrings() {
  errno = EOPNOTSUPP;
  return nullptr;
}

char *QEL_OS::itoa_emulation(int value, char *string, int radix) {
  return int_to_text(value, string, radix);
}

wchar_t *QEL_OS::itow_emulation(int value, wchar_t *string, int radix) {
  return int_to_text(value, string, radix);
}

void QEL_OS::setprogname_emulation(const char *name) {
  if (name == nullptr) {
    program_name.store(nullptr);
    return;
  }
  const char *slash = std::strrchr(name, '/');
  program_name.store(slash != nullptr ? slash + 1 : name);
}

const char *QEL_OS::getprogname_emulation() {
  return program_name.load();
}

wchar_t *QEL_OS::strdup_emulation(const wchar_t *text) {
  if (text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  void *copy = QEL_OS::malloc(bytes);
  if (copy == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  return static_cast<wchar_t *>(std::memcpy(copy, text, bytes));
}

// --- End of heap, environment, program name and text conversions -------

// --- Environment expansion ----------------------------------------------

#include <unistd.h>

namespace {

// The characters that end a variable name after '$'.
const char env_name_stops[] = "$~!#%^&*()-+=\\|/?,.;:'\"`[]{} \t\n\r";

// The value of the variable whose name is name[0, len), or null. The
// environment is searched in place, so a name of any length needs no copy.
const char *env_value(const char *name, size_t len) {
  if (len == 0)
    return nullptr;
  for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, name, len) == 0 && (*entry)[len] == '=')
      return *entry + len + 1;
  }
  return nullptr;
}

char *heap_copy(const char *text, size_t len) {
  char *copy = static_cast<char *>(QEL_OS::malloc(len + 1));
  if (copy == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  std::memcpy(copy, text, len);
  copy[len] = '\0';
  return copy;
}

} // namespace

char *QEL_OS::strenvdup(const char *text) {
  if (text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const char *dollar = std::strchr(text, '$');
  if (dollar == nullptr)
    return heap_copy(text, std::strlen(text));
  const char *name = dollar + 1;
  const size_t name_len = std::strcspn(name, env_name_stops);
  const char *value = env_value(name, name_len);
  if (value == nullptr)
    return heap_copy(text, std::strlen(text));

  // Built straight into a block of the exact size.
  const size_t prefix_len = static_cast<size_t>(dollar - text);
  const size_t value_len = std::strlen(value);
  const char *rest = name + name_len;
  const size_t rest_len = std::strlen(rest);
  char *out = static_cast<char *>(
      QEL_OS::malloc(prefix_len + value_len + rest_len + 1));
  if (out == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  std::memcpy(out, text, prefix_len);
  std::memcpy(out + prefix_len, value, value_len);
  std::memcpy(out + prefix_len + value_len, rest, rest_len + 1);
  return out;
}

// --- End of environment expansion ---------------------------------------
