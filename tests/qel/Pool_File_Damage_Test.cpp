// Opening a pool file that was cut short or overwritten: the allocator
// refuses it with errno set and leaves its bytes as they were, and damage
// it does accept leaves every later operation inside the file. Each opening
// runs in a child, so that a crash or a hang fails its case, not the
// test program.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "qel/MMAP_Memory_Pool.h"
#include "qel/Malloc_T.h"
#include "qel/Null_Mutex.h"
#include "support/Flipped_Bytes.h"
#include "support/Forked_Test.h"
#include "support/Storable_Files.h"

namespace {

typedef QEL_Malloc<QEL_MMAP_Memory_Pool, QEL_Null_Mutex> Fixed_Pool;
typedef QEL_Malloc_T<QEL_MMAP_Memory_Pool, QEL_Null_Mutex, QEL_PI_Control_Block>
    Based_Pool;

const int named_blocks = 12;

std::string block_name(int i) {
  return "name" + std::to_string(i);
}

// Where a control-block layout keeps its links in the file, and how a link
// reads and is written there: an absolute address from the default base, or
// a based pointer (target, own position).
struct Pool_Layout {
  const char *what;
  size_t control_block;
  size_t unit;
  size_t name_head;
  size_t rover;
  size_t anchor;
  bool based;

  // The offset the link at `at` leads to.
  size_t target(const std::string &image, size_t at) const {
    if (based) {
      int32_t t;
      std::memcpy(&t, image.data() + at, sizeof t);
      return static_cast<size_t>(t);
    }
    uint64_t address;
    std::memcpy(&address, image.data() + at, sizeof address);
    return static_cast<size_t>(address - QEL_DEFAULT_BASE_ADDRESS);
  }
  void link(std::string &image, size_t at, size_t target) const {
    if (based) {
      const int32_t words[2] = {static_cast<int32_t>(target),
                                static_cast<int32_t>(at)};
      std::memcpy(&image[at], words, sizeof words);
      return;
    }
    const uint64_t address = QEL_DEFAULT_BASE_ADDRESS + target;
    std::memcpy(&image[at], &address, sizeof address);
  }
  void size(std::string &image, size_t header, uint32_t units) const {
    std::memcpy(&image[header + 8], &units, sizeof units);
  }
  // The first free block, and the first name node.
  size_t first_free(const std::string &image) const {
    return target(image, anchor);
  }
  size_t first_node(const std::string &image) const {
    return target(image, name_head);
  }
};

const Pool_Layout fixed_layout = {"plain", 288, 16, 8, 16, 272, false};
const Pool_Layout based_layout = {
    "position-independent", 304, 24, 4, 12, 280, true};

// A name node's links: name, value, next, previous.
const size_t node_name = 0, node_next = 16, node_prev = 24;

struct Pool_Damage {
  const char *what;
  std::function<void(std::string &, const Pool_Layout &)> apply;
};

void fill(std::string &image, size_t from, char byte) {
  for (size_t i = from; i < image.size(); ++i)
    image[i] = byte;
}

const Pool_Damage pool_damages[] = {
    {"cut to half its size",
     [](std::string &image, const Pool_Layout &) {
       image.resize(image.size() / 2);
     }},
    {"cut to 300 bytes",
     [](std::string &image, const Pool_Layout &) { image.resize(300); }},
    {"cut to 100 bytes",
     [](std::string &image, const Pool_Layout &) { image.resize(100); }},
    {"five bytes added: a size off the grid that growth would inherit",
     [](std::string &image, const Pool_Layout &) { image.append(5, 'x'); }},
    {"random bytes after the control block",
     [](std::string &image, const Pool_Layout &l) {
       std::mt19937 random(7);
       for (size_t i = l.control_block; i < image.size(); ++i)
         image[i] = static_cast<char>(random());
     }},
    {"zeroes after the control block",
     [](std::string &image, const Pool_Layout &l) {
       fill(image, l.control_block, 0);
     }},
    {"name list head 0x4141414141414141",
     [](std::string &image, const Pool_Layout &l) {
       image.replace(l.name_head, 8, 8, 'A');
     }},
    {"free list rover 0x4141414141414141",
     [](std::string &image, const Pool_Layout &l) {
       image.replace(l.rover, 8, 8, 'A');
     }},
    {"a free block that links to itself",
     [](std::string &image, const Pool_Layout &l) {
       const size_t f = l.first_free(image);
       l.link(image, f, f);
     }},
    {"a free block that links back to an earlier one",
     [](std::string &image, const Pool_Layout &l) {
       const size_t f = l.first_free(image);
       l.link(image, l.target(image, f), f);
     }},
    {"a free block larger than the file",
     [](std::string &image, const Pool_Layout &l) {
       l.size(image, l.first_free(image), 0x7fffffff);
     }},
    {"a free block stretched over named blocks",
     [](std::string &image, const Pool_Layout &l) {
       const size_t f = l.first_free(image);
       const size_t next = l.target(image, f);
       l.size(image, f, static_cast<uint32_t>((next - f) / l.unit));
     }},
    {"a free link off the unit grid",
     [](std::string &image, const Pool_Layout &l) {
       l.link(image, l.anchor, l.first_free(image) + 4);
     }},
    {"a free link into the control block",
     [](std::string &image, const Pool_Layout &l) {
       l.link(image, l.anchor, l.anchor - 2 * l.unit);
     }},
    {"a name node that links to itself",
     [](std::string &image, const Pool_Layout &l) {
       const size_t n = l.first_node(image);
       l.link(image, n + node_next, n);
     }},
    {"a name node whose back link is wrong",
     [](std::string &image, const Pool_Layout &l) {
       const size_t second = l.target(image, l.first_node(image) + node_next);
       l.link(image, second + node_prev, second);
     }},
    {"a name beyond the file's end",
     [](std::string &image, const Pool_Layout &l) {
       l.link(image, l.first_node(image) + node_name, image.size() + 64);
     }},
    {"a name without its terminator in its block",
     [](std::string &image, const Pool_Layout &l) {
       const size_t n = l.first_node(image);
       const size_t block_end = n - l.unit + [&] {
         uint32_t units;
         std::memcpy(&units, image.data() + n - l.unit + 8, sizeof units);
         return units * l.unit;
       }();
       for (size_t i = l.target(image, n + node_name); i < block_end; ++i)
         image[i] = 'x';
     }},
};

class Pool_File_Damage_Test : public qel_test::Forked_Test {
protected:
  // A one-page pool: named blocks with unnamed ones between, two of those
  // freed, so that the free list has three blocks and name nodes lie
  // between them.
  template <class POOL>
  std::string make_pool(const char *name,
                        const QEL_MMAP_Memory_Pool_Options &options) {
    const std::string path = file(name);
    EXPECT_EQ(0, in_child([&] {
                POOL m(path.c_str(), nullptr, &options);
                ASSERT_EQ(0, m.bad());
                void *spare[named_blocks];
                for (int i = 0; i < named_blocks; ++i) {
                  spare[i] = m.malloc(24);
                  char *value = static_cast<char *>(m.malloc(40));
                  ASSERT_NE(nullptr, value);
                  std::snprintf(value, 40, "value %d", i);
                  ASSERT_EQ(0, m.bind(block_name(i).c_str(), value));
                }
                m.free(spare[0]);
                m.free(spare[named_blocks / 2]);
                ASSERT_EQ(4096u, m.memory_pool().mmap().size());
              }));
    return path;
  }

  // Opens the pool file in a child: refused, with errno set, nothing
  // usable and the file's bytes unchanged; or, when `intact`, opened with
  // every name found.
  template <class POOL>
  void expect_open(const std::string &path,
                   const QEL_MMAP_Memory_Pool_Options &options, bool intact) {
    const std::string before = qel_test::file_bytes(path);
    const int status = in_child([&] {
      errno = 0;
      POOL m(path.c_str(), nullptr, &options);
      if (intact) {
        ASSERT_EQ(0, m.bad()) << errno;
        for (int i = 0; i < named_blocks; ++i) {
          void *value = nullptr;
          ASSERT_EQ(0, m.find(block_name(i).c_str(), value));
          EXPECT_EQ("value " + std::to_string(i), static_cast<char *>(value));
        }
        return;
      }
      ASSERT_EQ(-1, m.bad());
      EXPECT_TRUE(errno == EINVAL || errno == EFAULT) << errno;
      EXPECT_EQ(nullptr, m.control_block());
      EXPECT_EQ(-1, m.find(block_name(0).c_str()));
      EXPECT_EQ(nullptr, m.malloc(8));
    });
    EXPECT_EQ(0, status) << "128 + signal when a signal ended the child";
    if (!intact) {
      EXPECT_TRUE(before == qel_test::file_bytes(path))
          << "the file was written";
    }
  }

  template <class POOL>
  void check_damages(const Pool_Layout &layout,
                     const QEL_MMAP_Memory_Pool_Options &options) {
    const std::string path = make_pool<POOL>("damaged.pool", options);
    const std::string intact = qel_test::file_bytes(path);
    ASSERT_EQ(4096u, intact.size());
    {
      SCOPED_TRACE("intact");
      expect_open<POOL>(path, options, true);
    }
    for (const Pool_Damage &damage : pool_damages) {
      SCOPED_TRACE(damage.what);
      std::string image = intact;
      damage.apply(image, layout);
      ASSERT_TRUE(intact != image);
      qel_test::put_file(path, image);
      expect_open<POOL>(path, options, false);
    }
  }

  // Seeded flips of a few bytes each: a refused file keeps its bytes, an
  // accepted one serves lookups, allocation and binding without leaving
  // the file. All trials in one child: a crash or a hang fails the test.
  template <class POOL>
  void check_flips(const char *name,
                   const QEL_MMAP_Memory_Pool_Options &options) {
    const std::string path = make_pool<POOL>(name, options);
    const std::string intact = qel_test::file_bytes(path);
    const int status = in_child([&] {
      std::mt19937 random(20240611);
      int refused = 0;
      for (int trial = 0; trial < 300; ++trial) {
        const std::string image = qel_test::flipped_bytes(intact, random);
        qel_test::put_file(path, image);
        errno = 0;
        POOL m(path.c_str(), nullptr, &options);
        if (m.bad() == -1) {
          ++refused;
          ASSERT_NE(0, errno) << "trial " << trial;
          ASSERT_TRUE(image == qel_test::file_bytes(path)) << "trial " << trial;
          continue;
        }
        for (int i = 0; i < named_blocks; ++i)
          m.find(block_name(i).c_str());
        void *p = m.malloc(100);
        ASSERT_NE(nullptr, p) << "trial " << trial;
        ASSERT_EQ(0, m.bind("extra", p, 1)) << "trial " << trial;
        ASSERT_EQ(0, m.unbind("extra")) << "trial " << trial;
        m.free(p);
      }
      EXPECT_LT(0, refused);
    });
    EXPECT_EQ(0, status) << "128 + signal when a signal ended the child";
  }
};

TEST_F(Pool_File_Damage_Test, DamagedPlainPoolsAreRefusedUntouched) {
  const QEL_MMAP_Memory_Pool_Options fixed(QEL_DEFAULT_BASE_ADDR);
  check_damages<Fixed_Pool>(fixed_layout, fixed);
}

TEST_F(Pool_File_Damage_Test, DamagedPositionIndependentPoolsAreRefused) {
  const QEL_MMAP_Memory_Pool_Options anywhere(nullptr);
  check_damages<Based_Pool>(based_layout, anywhere);
}

TEST_F(Pool_File_Damage_Test, RandomFlipsNeitherCrashNorHang) {
  const QEL_MMAP_Memory_Pool_Options fixed(QEL_DEFAULT_BASE_ADDR);
  check_flips<Fixed_Pool>("plain.pool", fixed);
  const QEL_MMAP_Memory_Pool_Options anywhere(nullptr);
  check_flips<Based_Pool>("based.pool", anywhere);
}

} // namespace
