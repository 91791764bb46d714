#ifndef QEL_TEST_SUPPORT_EMPTY_PROC_H
#define QEL_TEST_SUPPORT_EMPTY_PROC_H

// Tests of how a process does without /proc (a chroot or a sandbox that
// has none) run in a forked child that enters a mount namespace of its own
// and mounts an empty file system over /proc there: nothing outside the
// child sees it.

#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include "support/Child_Process.h"

namespace qel_test {

namespace detail {

inline bool write_file(const char *path, const std::string &text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd == -1)
    return false;
  const bool written =
      ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  return written;
}

// A mount namespace of the calling process's own: as root directly, else
// inside a user namespace of its own that maps its ids (the process must
// have one thread).
inline bool enter_mount_namespace() {
  if (::unshare(CLONE_NEWNS) == 0)
    return true;
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
         write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         write_file("/proc/self/setgroups", "deny") &&
         write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

} // namespace detail

// Leaves the calling process with an empty /proc. False when it may not
// make the namespaces or a step fails.
inline bool hide_proc() {
  return detail::enter_mount_namespace() &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                 "size=4k") == 0 &&
         ::access("/proc/self", F_OK) != 0;
}

// Whether this process may hide /proc from itself (tried in a child).
inline bool can_hide_proc() {
  const pid_t pid = spawn([] { return hide_proc() ? 0 : 77; });
  return pid != -1 && wait_child(pid) == 0;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_EMPTY_PROC_H
