#ifndef QEL_TEST_SUPPORT_BLOCKED_READ_H
#define QEL_TEST_SUPPORT_BLOCKED_READ_H

// Whether some thread of this process sits in read() on a descriptor: how
// a test knows that an asynchronous read has reached its helper thread's
// system call (a request still queued behaves differently: it can be
// cancelled, and closing its descriptor makes it fail); or in another
// call, such as a write that waits for its peer to read.

#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/syscall.h>

#include "support/Eventually.h"

namespace qel_test {

// Whether some thread of this process sits in the system call `number`
// on the descriptor `fd` now (a thread that runs shows no call).
inline bool blocked_in_call(long number, int fd) {
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%ld 0x%x ", number,
                static_cast<unsigned>(fd));
  DIR *tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr)
    return false;
  bool found = false;
  while (dirent *e = ::readdir(tasks)) {
    if (e->d_name[0] == '.')
      continue;
    const std::string path =
        std::string("/proc/self/task/") + e->d_name + "/syscall";
    if (FILE *f = std::fopen(path.c_str(), "r")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, f) != nullptr &&
          std::string(line).compare(0, std::string(wanted).size(), wanted) == 0)
        found = true;
      std::fclose(f);
    }
  }
  ::closedir(tasks);
  return found;
}

// Polls the threads' current system calls until one is a read of `fd`;
// false after a generous time (a hang, not a wait).
inline bool wait_until_blocked_in_read(int fd) {
  return eventually([fd] { return blocked_in_call(SYS_read, fd); });
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_BLOCKED_READ_H
