// libFuzzer target of opening a kept pool file (what a pool allocator does
// with a file it finds already laid out): arbitrary bytes, written to a file
// and opened with the plain layout at the default address and with the
// position-independent one.
//
// Besides surviving every input, a file the allocator refuses keeps its
// bytes, and one it opens serves a lookup through all its names, an
// allocation, a binding and its removal, and a free.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "qel/MMAP_Memory_Pool.h"
#include "qel/Malloc_T.h"
#include "qel/Null_Mutex.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "Pool_File_Fuzz: %s\n", what);
  std::abort();
}

// A directory of this run, gone when the run ends.
class Scratch {
public:
  Scratch() {
    char dir[] = "/tmp/qel-pool-fuzz-XXXXXX";
    if (::mkdtemp(dir) == nullptr)
      fail("no scratch directory");
    dir_ = dir;
    file_ = dir_ + "/pool";
  }
  ~Scratch() {
    ::unlink(file_.c_str());
    ::rmdir(dir_.c_str());
  }
  const std::string &file() const { return file_; }

private:
  std::string dir_;
  std::string file_;
};

// The file every input is written to.
const std::string &pool_path() {
  static const Scratch scratch;
  return scratch.file();
}

void put(const uint8_t *data, size_t size) {
  const int fd = ::open(pool_path().c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd == -1 || ::write(fd, data, size) != static_cast<ssize_t>(size))
    fail("cannot write the pool file");
  ::close(fd);
}

bool unchanged(const uint8_t *data, size_t size) {
  const int fd = ::open(pool_path().c_str(), O_RDONLY | O_CLOEXEC);
  std::string bytes(size + 1, '\0');
  const ssize_t n = fd == -1 ? -1 : ::read(fd, &bytes[0], size + 1);
  ::close(fd);
  return n == static_cast<ssize_t>(size) &&
         std::memcmp(bytes.data(), data, size) == 0;
}

// No handler of the pool's own: a fault must reach the fuzzer's.
QEL_MMAP_Memory_Pool_Options options(const void *base) {
  return QEL_MMAP_Memory_Pool_Options(
      base, QEL_MMAP_Memory_Pool_Options::ALWAYS_FIXED_ADDRESS, false, 0, 0,
      true, nullptr, 0600, false, false);
}

template <class CB>
void open_pool(const uint8_t *data, size_t size, const void *base) {
  put(data, size);
  const QEL_MMAP_Memory_Pool_Options o = options(base);
  QEL_Malloc_T<QEL_MMAP_Memory_Pool, QEL_Null_Mutex, CB> pool(
      pool_path().c_str(), nullptr, &o);
  if (pool.bad() == -1) {
    if (errno == 0)
      fail("refused without errno");
    if (!unchanged(data, size))
      fail("a refused file was written");
    return;
  }
  pool.find("not bound"); // walks every name
  const size_t n = size % 3000;
  char *p = static_cast<char *>(pool.malloc(n));
  if (p == nullptr) {
    pool.leave();
    return;
  }
  std::memset(p, 0x5a, n);
  void *found = nullptr;
  if (pool.bind("fuzz", p, 1) != 0 || pool.find("fuzz", found) != 0 ||
      found != p || pool.unbind("fuzz") != 0)
    fail("a binding did not hold");
  pool.free(p);
  pool.leave();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536)
    return 0;
  open_pool<QEL_Control_Block>(data, size, QEL_DEFAULT_BASE_ADDR);
  open_pool<QEL_PI_Control_Block>(data, size, nullptr);
  return 0;
}
