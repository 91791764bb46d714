#ifndef QEL_TEST_SUPPORT_NO_FREE_DESCRIPTORS_H
#define QEL_TEST_SUPPORT_NO_FREE_DESCRIPTORS_H

// While it lives the process cannot open another descriptor: the limit is
// lowered a little above the descriptors in use, for good (forked
// children only), and the descriptors left under it are taken. When it
// goes they are free again.

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace qel_test {

class No_Free_Descriptors {
public:
  No_Free_Descriptors() {
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    const rlim_t limit = static_cast<rlim_t>(lowest_free + 8);
    const rlimit tight = {limit, limit};
    if (lowest_free == -1 || ::setrlimit(RLIMIT_NOFILE, &tight) != 0)
      return;
    for (int fd; (fd = ::dup(0)) != -1;)
      taken_.push_back(fd);
    held_ = errno == EMFILE;
  }
  // Sanitizer builds need descriptors of their own for later checks.
  ~No_Free_Descriptors() {
    for (int fd : taken_)
      ::close(fd);
  }
  No_Free_Descriptors(const No_Free_Descriptors &) = delete;
  No_Free_Descriptors &operator=(const No_Free_Descriptors &) = delete;

  bool held() const { return held_; }

private:
  std::vector<int> taken_;
  bool held_ = false;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_NO_FREE_DESCRIPTORS_H
