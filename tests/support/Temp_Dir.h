#ifndef QEL_TEST_SUPPORT_TEMP_DIR_H
#define QEL_TEST_SUPPORT_TEMP_DIR_H

// A private scratch directory for tests that make real files, and a check
// for whether a path is there.

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qel_test {

// A fresh directory under /tmp, emptied and removed at the end. path() is
// empty when it could not be made.
class TempDir {
public:
  TempDir() {
    char templ[] = "/tmp/qel-test-XXXXXX";
    if (::mkdtemp(templ) != nullptr)
      path_ = templ;
  }
  ~TempDir() {
    if (path_.empty())
      return;
    for (const std::string &entry : entries())
      ::unlink(file(entry.c_str()).c_str());
    ::rmdir(path_.c_str());
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const char *name) const { return path_ + "/" + name; }
  // The names in the directory, "." and ".." left out.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(path_.c_str())) {
      while (dirent *e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 &&
            std::strcmp(e->d_name, "..") != 0)
          names.push_back(e->d_name);
      ::closedir(dir);
    }
    return names;
  }

private:
  std::string path_;
};

inline bool exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_TEMP_DIR_H
