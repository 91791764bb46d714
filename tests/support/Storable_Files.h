#ifndef QEL_TEST_SUPPORT_STORABLE_FILES_H
#define QEL_TEST_SUPPORT_STORABLE_FILES_H

// The files of storable objects as a test sees them: their bytes, and
// whether another process finds them locked.

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "support/Child_Process.h"

namespace qel_test {

inline std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void put_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Whether a write lock over the whole file would wait for another process.
// Asked from a child: a process never conflicts with its own record locks.
// (Reading the file with file_bytes in the locking process would drop
// them: closing any descriptor of a file releases the process's locks.)
inline bool locked_for_others(const std::string &path) {
  return run_in_child([&] {
           const int fd = ::open(path.c_str(), O_RDWR);
           struct flock probe = {};
           probe.l_type = F_WRLCK;
           if (fd == -1 || ::fcntl(fd, F_GETLK, &probe) != 0)
             return 2;
           return probe.l_type == F_UNLCK ? 0 : 1;
         }) == 1;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_STORABLE_FILES_H
