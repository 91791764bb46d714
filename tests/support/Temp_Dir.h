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

// A fresh directory under /tmp, removed with all it holds at the end. path() is
// empty when it could not be made.
class TempDir {
public:
  TempDir() {
    char templ[] = "/tmp/qel-test-XXXXXX";
    if (::mkdtemp(templ) != nullptr)
      path_ = templ;
  }
  ~TempDir() {
    if (!path_.empty())
      remove_tree(path_);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const char *name) const { return path_ + "/" + name; }
  // The names in the directory, "." and ".." left out.
  std::vector<std::string> entries() const { return entries_of(path_); }
  static std::vector<std::string> entries_of(const std::string &path) {
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(path.c_str())) {
      while (dirent *e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 &&
            std::strcmp(e->d_name, "..") != 0)
          names.push_back(e->d_name);
      ::closedir(dir);
    }
    return names;
  }

private:
  // Removes a directory with everything below it (links are not followed).
  static void remove_tree(const std::string &dir) {
    if (DIR *d = ::opendir(dir.c_str())) {
      while (dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 ||
            std::strcmp(e->d_name, "..") == 0)
          continue;
        const std::string entry = dir + "/" + e->d_name;
        struct stat st;
        if (::lstat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
          remove_tree(entry);
        else
          ::unlink(entry.c_str());
      }
      ::closedir(d);
    }
    ::rmdir(dir.c_str());
  }

  std::string path_;
};

inline bool exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_TEMP_DIR_H
