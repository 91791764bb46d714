#ifndef QEL_TEST_SUPPORT_COMMAND_OUTPUT_H
#define QEL_TEST_SUPPORT_COMMAND_OUTPUT_H

// Running another program from a test (another ORB's tools): its standard
// output, and whether it is installed at all.

#include <cstdio>
#include <string>

namespace qel_test {

// The standard output of `command`; false when it cannot run or fails.
inline bool output_of(const std::string &command, std::string &out) {
  FILE *const pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return false;
  char buffer[512];
  size_t n;
  out.clear();
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  return pclose(pipe) == 0;
}

inline bool have(const char *tool) {
  std::string ignored;
  return output_of(std::string("command -v ") + tool + " >/dev/null", ignored);
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_COMMAND_OUTPUT_H
