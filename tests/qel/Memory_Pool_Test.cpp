/*
 * Drives the heap, break, file-backed and System V memory pools through their common calls. A pool
 * is first asked for memory with init_acquire, which also reports whether the pool was new;
 * acquire then grows it, and release ends it, taking the backing file or segments along when
 * passed 1. The tests compare the rounded sizes, the addresses and what the file system or kernel
 * shows afterwards. Pools backed by files or segments run in a child process, which keeps their
 * mappings out of the test process.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Local_Memory_Pool.h"
#include "qel/MMAP_Memory_Pool.h"
#include "qel/Shared_Memory_Pool.h"
#include "support/Forked_Test.h"
#include "support/Log_Capture.h"

namespace {

// Rounded sizes are compared with multiples of this constant, so the tests assume 4096-byte pages.
const size_t PAGE = 4096;

off_t pool_file_size(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The pool's first memory, where neither the rounded size nor whether the
// pool was new matters.
template <class POOL> void *first_memory(POOL &pool) {
  size_t rounded = 0;
  int first_time = 0;
  // 100 bytes round up to one page, so in a file-backed pool the next acquire is expected at the
  // base plus PAGE.
  return pool.init_acquire(100, rounded, first_time);
}

TEST(Local_Memory_Pool, RoundsEveryRequestToPages) {
  QEL_Local_Memory_Pool pool;
  size_t rounded = 0;
  int first_time = 0;
  // 288 bytes round up to 4096, and the 5000 requested next round up to 8192.
  ASSERT_NE(nullptr, pool.init_acquire(288, rounded, first_time));
  EXPECT_EQ(1, first_time);
  EXPECT_EQ(PAGE, rounded);
  ASSERT_NE(nullptr, pool.acquire(5000, rounded));
  EXPECT_EQ(2 * PAGE, rounded);
  errno = 0;
  // Rounding this size up to a page would overflow size_t and wrap to a tiny number. The request
  // has to fail with ENOMEM and not return a block far smaller than asked for.
  EXPECT_EQ(nullptr, pool.acquire(SIZE_MAX - 10, rounded));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(0, pool.release());
}

TEST(Sbrk_Memory_Pool, MovesTheBreakByWholePages) {
  QEL_Sbrk_Memory_Pool pool;
  size_t rounded = 0;
  int first_time = 0;
  char *p = static_cast<char *>(pool.init_acquire(100, rounded, first_time));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(PAGE, rounded);
  // The caller may use the whole rounded page, not just the 100 bytes it requested.
  p[PAGE - 1] = 'x';
  EXPECT_EQ(nullptr, pool.base_addr());
}

class MMAP_Pool_Test : public qel_test::Forked_Test {};

TEST_F(MMAP_Pool_Test, TheDefaultNameIsLiteralSoASecondPoolMapsTheFirst) {
  EXPECT_EQ(0, in_child([&] {
              QEL_MMAP_Memory_Pool first;
              EXPECT_EQ(dir() + "/qel-malloc-XXXXXX",
                        std::string(first.backing_store_name()));
              size_t rounded = 0;
              int first_time = 0;
              char *a = static_cast<char *>(
                  first.init_acquire(288, rounded, first_time));
              ASSERT_NE(nullptr, a);
              EXPECT_EQ(1, first_time);
              EXPECT_EQ(PAGE, rounded);
              std::strcpy(a, "first");

              // The X's are not replaced by a unique suffix, so both pools open the same path. The
              // second finds the file in place, reports first_time as 0 and reads the string that
              // the first one wrote through its own mapping.
              QEL_MMAP_Memory_Pool second;
              char *b = static_cast<char *>(
                  second.init_acquire(288, rounded, first_time));
              ASSERT_NE(nullptr, b);
              EXPECT_EQ(0, first_time);
              EXPECT_STREQ("first", b);
              EXPECT_EQ(0, first.release(1));
            }));
}

TEST_F(MMAP_Pool_Test, AUniqueNameIsAFreshFileOfOurOwn) {
  EXPECT_EQ(0, in_child([&] {
              // The final true asks for a unique name; without it the default name keeps its X's.
              const QEL_MMAP_Memory_Pool_Options unique(
                  nullptr, 0, false, 0, 0, false, nullptr, 0600, true);
              QEL_MMAP_Memory_Pool pool(nullptr, &unique);
              // Copied into a string because the name is needed once more after the pool has been
              // released.
              const std::string name = pool.backing_store_name();
              EXPECT_EQ(std::string::npos, name.find("XXXXXX"));
              EXPECT_TRUE(qel_test::exists(name))
                  << "made at once, exclusively";
              size_t rounded = 0;
              int first_time = 0;
              ASSERT_NE(nullptr, pool.init_acquire(100, rounded, first_time));
              // The file already exists at this point, but the pool created it itself, so it still
              // counts as new.
              EXPECT_EQ(1, first_time);
              EXPECT_EQ(0, pool.release(1));
              EXPECT_FALSE(qel_test::exists(name));
            }));
}

TEST_F(MMAP_Pool_Test, GrowingWritesPagesAndKeepsTheAddress) {
  EXPECT_EQ(0, in_child([&] {
              const std::string name = file("grow.pool");
              const QEL_MMAP_Memory_Pool_Options each_page(nullptr, 0, true);
              QEL_MMAP_Memory_Pool pool(name.c_str(), &each_page);
              char *base = static_cast<char *>(first_memory(pool));
              ASSERT_NE(nullptr, base);
              std::strcpy(base, "kept");
              size_t rounded = 0;
              char *more =
                  static_cast<char *>(pool.acquire(3 * PAGE - 10, rounded));
              // The request is 12278 bytes and rounds up to 12288. It begins right after the first
              // page, and the file ends at 16384, the sum of both pieces.
              ASSERT_EQ(base + PAGE, more);
              EXPECT_EQ(3 * PAGE, rounded);
              EXPECT_EQ(static_cast<off_t>(4 * PAGE), pool_file_size(name));
              EXPECT_EQ(base, pool.base_addr());
              EXPECT_STREQ("kept", base);
              more[3 * PAGE - 1] = 'z';
              EXPECT_EQ(0, pool.sync(MS_SYNC));
              EXPECT_EQ(0, pool.release(1));
              EXPECT_FALSE(qel_test::exists(name));
            }));
}

// The whole-file forms look the file's size up; with nothing mapped they
// fail.
TEST_F(MMAP_Pool_Test, WholeFileSyncAndProtectNeedAMapping) {
  EXPECT_EQ(0, in_child([&] {
              QEL_MMAP_Memory_Pool pool(file("whole.pool").c_str());
              EXPECT_EQ(-1, pool.sync(MS_SYNC));
              EXPECT_EQ(-1, pool.protect(PROT_READ));
              char *base = static_cast<char *>(first_memory(pool));
              ASSERT_NE(nullptr, base);
              EXPECT_EQ(0, pool.protect(PROT_READ));
              // Write access has to come back before the strcpy below, which would otherwise fault
              // on the read-only page.
              EXPECT_EQ(0, pool.protect(PROT_READ | PROT_WRITE));
              std::strcpy(base, "writable again");
              EXPECT_EQ(0, pool.sync(MS_SYNC));
              EXPECT_EQ(0, pool.release(1));
            }));
}

TEST_F(MMAP_Pool_Test, ANeverFixedPoolMayMoveAndKeepsItsContents) {
  EXPECT_EQ(0, in_child([&] {
              const QEL_MMAP_Memory_Pool_Options moving(
                  nullptr, QEL_MMAP_Memory_Pool_Options::NEVER_FIXED_ADDRESS);
              QEL_MMAP_Memory_Pool pool(file("moving.pool").c_str(), &moving);
              char *base = static_cast<char *>(first_memory(pool));
              ASSERT_NE(nullptr, base);
              std::strcpy(base, "kept");
              size_t rounded = 0;
              // Something mapped right after makes growing in place impossible.
              void *after = ::mmap(
                  base + PAGE, PAGE, PROT_NONE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
              // The old base must not be used after this call, since the pool may have moved. The
              // new memory follows the one page already in use, so it is expected at the new base
              // plus PAGE.
              char *more = static_cast<char *>(pool.acquire(8 * PAGE, rounded));
              ASSERT_NE(nullptr, more);
              char *moved = static_cast<char *>(pool.base_addr());
              EXPECT_EQ(moved + PAGE, more);
              EXPECT_STREQ("kept", moved);
              // A failed mapping means that something already occupied the page, which blocks
              // growth in place just as well; there is then nothing to unmap.
              if (after != MAP_FAILED)
                ::munmap(after, PAGE);
              EXPECT_EQ(0, pool.release(1));
            }));
}

TEST_F(MMAP_Pool_Test, ForeignOrWritableByOthersFilesAreRefused) {
  EXPECT_EQ(0, in_child([&] {
              // Each case breaks a single condition. Owner and mode vary separately, and 0606
              // grants write access to others but not to the group, so a check of the group bit
              // alone would miss it.
              struct Case {
                const char *what;
                uid_t owner;
                mode_t mode;
              } cases[] = {{"another user's", ::geteuid() + 1, 0600},
                           {"group-writable", ::geteuid(), 0620},
                           {"world-writable", ::geteuid(), 0606}};
              for (const Case &c : cases) {
                const std::string name = file(c.what);
                // The file is created with 0600 and changed by fchmod afterwards, because the
                // umask could strip the group or world write bit from a mode passed to open.
                const int fd = ::open(name.c_str(), O_CREAT | O_RDWR, 0600);
                // One page of content makes the file resemble an existing pool, so an empty file
                // cannot be the reason for the refusal.
                ASSERT_EQ(0, ::ftruncate(fd, PAGE));
                ::fchmod(fd, c.mode);
                if (c.owner != ::geteuid() && ::fchown(fd, c.owner, -1) == -1) {
                  ::close(fd);
                  continue; // only root can hand a file to another user
                }
                ::close(fd);
                qel_test::Quiet_Log log;
                QEL_MMAP_Memory_Pool pool(name.c_str());
                EXPECT_EQ(nullptr, first_memory(pool)) << c.what;
                EXPECT_EQ(EACCES, errno) << c.what;
              }
            }));
}

TEST_F(MMAP_Pool_Test, ALinkInPlaceOfThePoolFileIsNotFollowed) {
  EXPECT_EQ(0, in_child([&] {
              const std::string target = file("target");
              const std::string link = file("link.pool");
              // The target belongs to this user with mode 0600 and holds one page, so it passes
              // the owner and mode checks; only the link in front of it is left to refuse.
              const int fd = ::open(target.c_str(), O_CREAT | O_RDWR, 0600);
              ASSERT_EQ(0, ::ftruncate(fd, PAGE));
              ::close(fd);
              ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
              qel_test::Quiet_Log log;
              QEL_MMAP_Memory_Pool pool(link.c_str());
              EXPECT_EQ(nullptr, first_memory(pool));
              EXPECT_EQ(static_cast<off_t>(PAGE),
                        pool_file_size(target)); // untouched
            }));
}

TEST_F(MMAP_Pool_Test, AFixedAddressThatIsTakenFailsCleanly) {
  EXPECT_EQ(0, in_child([&] {
              // Somebody else's mapping at the pool's address stays as it was.
              char *taken = static_cast<char *>(
                  ::mmap(nullptr, PAGE, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
              // The cast makes a failing assertion print an address; as a char pointer the value
              // would be read as a C string.
              ASSERT_NE(MAP_FAILED, static_cast<void *>(taken));
              std::strcpy(taken, "not yours");
              const std::string name = file("fixed.pool");
              // The pool is told to sit where a live mapping already is. Plain MAP_FIXED would
              // silently replace that mapping and lose its contents.
              const QEL_MMAP_Memory_Pool_Options at_taken(taken);
              qel_test::Quiet_Log log;
              QEL_MMAP_Memory_Pool pool(name.c_str(), &at_taken);
              EXPECT_EQ(nullptr, first_memory(pool));
              EXPECT_STREQ("not yours", taken);
            }));
}

class SV_Pool_Test : public qel_test::Forked_Test {};

TEST_F(SV_Pool_Test, ANumericNameGivesTheKeysAndTheSeventhSegmentIsRefused) {
  // The pool may use six consecutive keys, base to base + 5, one for each segment.
  const key_t base = keys("sv-keys", 6);
  EXPECT_EQ(
      0, in_child([&] {
        const std::string name = std::to_string(base);
        const QEL_Shared_Memory_Pool_Options small(nullptr, 6, 0600, 0, PAGE);
        QEL_Shared_Memory_Pool pool(name.c_str(), &small);
        EXPECT_EQ(base, pool.base_shm_key());
        size_t rounded = 0;
        int first_time = 0;
        char *p =
            static_cast<char *>(pool.init_acquire(100, rounded, first_time));
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(1, first_time);
        // The first page of the first segment stays with the pool, so the caller's memory begins
        // one page after the base.
        EXPECT_EQ(static_cast<char *>(pool.base_addr()) + PAGE, p);
        // init_acquire used segment 0 under the base key. The five calls here add base + 1 to base
        // + 5, which brings the pool to its limit of six.
        for (int i = 1; i < 6; ++i) {
          ASSERT_NE(nullptr, pool.acquire(100, rounded)) << i;
          EXPECT_NE(-1, ::shmget(base + i, 0, 0)) << "key " << base + i;
        }
        qel_test::Quiet_Log log;
        EXPECT_EQ(nullptr, pool.acquire(100, rounded));
        EXPECT_NE(std::string::npos,
                  log.text().find("exceeded max number of segments = 6"));
        EXPECT_EQ(0, pool.release(1));
        EXPECT_EQ(-1, ::shmget(base, 0, 0));
      }));
}

TEST(SV_Pool_Keys, NamesThatAreNotNumbersUseTheirChecksum) {
  EXPECT_EQ(1234, QEL_Shared_Memory_Pool(nullptr).base_shm_key());
  // The number 0 cannot serve as a key, because it equals IPC_PRIVATE and would name a new segment
  // at each use; it falls back to the same default as a null name.
  EXPECT_EQ(1234, QEL_Shared_Memory_Pool("0").base_shm_key());
  EXPECT_EQ(42, QEL_Shared_Memory_Pool("42").base_shm_key());
  // The checksum is unsigned while key_t is signed, so the expected value goes through the same
  // conversion before the comparison.
  EXPECT_EQ(static_cast<key_t>(QEL::crc32("pool")),
            QEL_Shared_Memory_Pool("pool").base_shm_key());
}

} // namespace
