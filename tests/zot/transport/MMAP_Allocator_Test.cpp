// The mapped output allocator: a buffer's offset is where its bytes lie in
// the backing file (what sendfile reads), across the pool's growth; the
// bounds of the offset lookup; and the file being private and nameless.

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "zot/transport/MMAP_Allocator.h"

namespace {

// The `n` bytes at `offset` of the backing file.
std::vector<char> file_bytes(ZOT_MMAP_Allocator &a, off_t offset, size_t n) {
  std::vector<char> out(n);
  size_t got = 0;
  while (got < n) {
    const ssize_t r =
        ::pread(a.handle(), out.data() + got, n - got, offset + off_t(got));
    if (r <= 0)
      break;
    got += size_t(r);
  }
  out.resize(got);
  return out;
}

TEST(MMAP_Allocator, BuffersLieInTheFileAtTheirOffsetAsThePoolGrows) {
  ZOT_MMAP_Allocator a;
  ASSERT_NE(-1, a.handle());
  const void *base = a.alloc().memory_pool().base_addr();
  // From small to larger than every earlier mapping together.
  std::vector<char *> buffers;
  for (size_t size :
       {size_t(100), size_t(64) << 10, size_t(1) << 20, size_t(16) << 20}) {
    char *p = static_cast<char *>(a.malloc(size));
    ASSERT_NE(nullptr, p) << size;
    for (size_t i = 0; i < size; ++i)
      p[i] = char(i * 7 + size);
    const off_t offset = a.offset(p);
    ASSERT_GT(offset, 0);
    const std::vector<char> in_file = file_bytes(a, offset, size);
    ASSERT_EQ(size, in_file.size());
    EXPECT_EQ(0, std::memcmp(p, in_file.data(), size)) << size;
    buffers.push_back(p);
  }
  // Growing never moved the heap: earlier buffers keep their offsets.
  EXPECT_EQ(base, a.alloc().memory_pool().base_addr());
  for (char *p : buffers)
    EXPECT_EQ(p - static_cast<const char *>(base), a.offset(p));
  for (char *p : buffers)
    a.free(p);
}

TEST(MMAP_Allocator, OffsetIsMinusOneOutsideTheMappedArea) {
  ZOT_MMAP_Allocator a;
  const char *base =
      static_cast<const char *>(a.alloc().memory_pool().base_addr());
  ASSERT_NE(nullptr, base);
  const off_t size = off_t(a.alloc().memory_pool().mmap().size());
  ASSERT_GT(size, 0);
  int on_stack = 0;
  std::vector<char> on_heap(16);
  const struct {
    const void *p;
    off_t expected;
  } cases[] = {
      {base, 0},
      {base + size - 1, size - 1},
      {base + size, size},
      {base + size + 1, -1},
      {base - 1, -1},
      {&on_stack, -1},
      {on_heap.data(), -1},
      {nullptr, -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, a.offset(c.p)) << c.p;
}

TEST(MMAP_Allocator, TheFileIsPrivateAndLeavesNoName) {
  ZOT_MMAP_Allocator a;
  struct stat st;
  ASSERT_EQ(0, ::fstat(a.handle(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  // No directory entry refers to it any more.
  EXPECT_EQ(0u, st.st_nlink);
  struct stat by_name;
  EXPECT_EQ(-1, ::stat(a.alloc().memory_pool().mmap().filename(), &by_name));
}

TEST(MMAP_Allocator, EachAllocatorHasItsOwnFile) {
  ZOT_MMAP_Allocator a;
  ZOT_MMAP_Allocator b;
  struct stat sa, sb;
  ASSERT_EQ(0, ::fstat(a.handle(), &sa));
  ASSERT_EQ(0, ::fstat(b.handle(), &sb));
  EXPECT_FALSE(sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino);
  void *p = a.malloc(10);
  EXPECT_EQ(-1, b.offset(p));
  a.free(p);
}

} // namespace
