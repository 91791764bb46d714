/*
 * Builds flat-file streams under one directory and works out whether stale-handle retries are
 * wanted there. The shorter constructor settles that once, by looking the directory up in the
 * mount table, and every stream made later gets the same setting. The lookup makes the path
 * absolute, then scans the mounts for the best prefix. A failure in either step answers false,
 * which leaves retries off.
 */
#include "zot/persistence/Storable_FlatFileFactory.h"

#include <cerrno>
#include <cstring>
#include <mntent.h>
#include <new>
#include <strings.h>
#include <unistd.h>

#include "zot/types/Debug.h"
#include "zot/persistence/Storable_FlatFileStream.h"

namespace ZOT {

Storable_FlatFileFactory::Storable_FlatFileFactory(
    const QEL_String_Base<char> &directory, bool use_backup,
    bool retry_on_ebadf)
    : directory_(directory), use_backup_(use_backup),
      retry_on_ebadf_(retry_on_ebadf) {}

Storable_FlatFileFactory::Storable_FlatFileFactory(
    const QEL_String_Base<char> &directory, bool use_backup)
    : directory_(directory), use_backup_(use_backup),
      retry_on_ebadf_(is_nfs(directory)) {}

Storable_FlatFileFactory::~Storable_FlatFileFactory() = default;

Storable_Base *
Storable_FlatFileFactory::create_stream(const QEL_String_Base<char> &file,
                                        const char *mode, bool) {
  QEL_String_Base<char> path(directory_);
  // A copy whose length differs from the original counts as a failed allocation, just like an
  // append that returns nonzero.
  if (path.length() != directory_.length() || path.append("/", 1) != 0 ||
      path.append(file.c_str(), file.length()) != 0) {
    errno = ENOMEM;
    return nullptr;
  }
  Storable_Base *stream = new (std::nothrow)
      Storable_FlatFileStream(path, mode, use_backup_, retry_on_ebadf_);
  if (stream == nullptr)
    errno = ENOMEM;
  return stream;
}

bool Storable_FlatFileFactory::is_nfs(const QEL_String_Base<char> &directory) {
  return Storable_Detail::is_nfs(directory, "/etc/mtab");
}

namespace Storable_Detail {

namespace {

constexpr size_t path_size = 4096;

// The directory as an absolute path in `path`; false (logged) when the
// current directory cannot be had or the whole would not fit.
bool absolute(const QEL_String_Base<char> &directory, char (&path)[path_size]) {
  const size_t length = directory.length();
  if (length > 0 && directory.c_str()[0] == '/') {
    // At most 4095 characters fit, since the copy below takes length + 1 bytes to include the
    // terminator.
    if (length >= path_size)
      return false;
    std::memcpy(path, directory.c_str(), length + 1);
    return true;
  }
  char cwd[path_size];
  if (::getcwd(cwd, sizeof cwd) == nullptr) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) Storable_FFFactory::is_nfs could not get full "
                 "path, %p\n",
                 "getcwd");
    return false;
  }
  const size_t cwd_length = std::strlen(cwd);
  // Counts the joining slash and keeps one byte for the terminator. With a current directory of
  // 4000 characters, a name of 94 fits (4095) and one of 95 is refused.
  if (cwd_length + 1 + length > path_size - 1) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) Storable_FFFactory::is_nfs combined root + "
                 "supplied paths too long:%C + / + %C\n",
                 cwd, directory.c_str());
    return false;
  }
  std::memcpy(path, cwd, cwd_length);
  path[cwd_length] = '/';
  std::memcpy(path + cwd_length + 1, directory.c_str(), length);
  path[cwd_length + 1 + length] = '\0';
  return true;
}

} // namespace

bool is_nfs(const QEL_String_Base<char> &directory, const char *mount_table) {
  char path[path_size];
  if (!absolute(directory, path))
    return false;
  FILE *table = ::setmntent(mount_table, "r");
  if (table == nullptr) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) Storable_FFFactory::is_nfs could not open %C, "
                 "%p\n",
                 mount_table, "setmntent");
    return false;
  }
  const size_t path_length = std::strlen(path);
  size_t best = 0;
  bool result = false;
  mntent entry;
  char buffer[2 * path_size];
  // The strings in entry point into buffer and are overwritten by the next call, so only the
  // length and the verdict are carried from one round to the next.
  while (::getmntent_r(table, &entry, buffer, sizeof buffer) != nullptr) {
    const size_t length = std::strlen(entry.mnt_dir);
    // Equal lengths are not skipped, so a later mount on the same directory replaces an earlier
    // one. For "/data/store", "/" sets best to 1, "/data" then raises it to 5 and decides the
    // result, and a following "/proc" fails the text comparison.
    if (length < best || length > path_length ||
        std::strncmp(path, entry.mnt_dir, length) != 0)
      continue;
    result = ::strcasecmp(entry.mnt_type, "nfs") == 0;
    // No prefix can be longer than the path itself, so the search ends here with the result just
    // set.
    if (length == path_length)
      break;
    best = length;
  }
  ::endmntent(table);
  return result;
}

} // namespace Storable_Detail

} // namespace ZOT
