#ifndef QEL_TEST_SUPPORT_OPEN_HANDLES_H
#define QEL_TEST_SUPPORT_OPEN_HANDLES_H

// The descriptors open in this process, to show a test leaked none.

#include <dirent.h>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace qel_test {

inline std::set<int> open_handles() {
  std::set<int> handles;
  DIR *dir = ::opendir("/proc/self/fd");
  if (dir == nullptr)
    return handles;
  const int own = ::dirfd(dir);
  while (dirent *entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    const int h = std::stoi(entry->d_name);
    if (h != own)
      handles.insert(h);
  }
  ::closedir(dir);
  return handles;
}

// Compares the open descriptors when the test started with those left when
// everything the test made is gone: the watch is the fixture's first base,
// so it goes last.
struct Handle_Watch {
  std::set<int> before = open_handles();
  ~Handle_Watch() { EXPECT_EQ(before, open_handles()) << "a socket leaked"; }
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_OPEN_HANDLES_H
