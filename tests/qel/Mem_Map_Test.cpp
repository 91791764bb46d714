/*
 * Checks file mappings and the System V segment and queue wrappers against real kernel objects.
 * The mapping tests work on files under the fixture's temporary directory and confirm each effect
 * from outside the object, with stat, a second mapping or a plain system call. The System V tests
 * take their keys from the fixture, create the object exclusively, use it, then remove it and look
 * the key up again. Constructors return nothing, so their success is read from the address or the
 * id.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qel/Mem_Map.h"
#include "qel/SV_Message_Queue.h"
#include "qel/SV_Shared_Memory.h"
#include "qel/Shared_Memory.h"
#include "support/Forked_Test.h"
#include "support/Temp_Dir.h"

namespace {

// A missing file gives -1 and an empty one 0, so a test can tell whether a refused mapping still
// created its file.
off_t file_size(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class Mem_Map_Test : public ::testing::Test {
protected:
  qel_test::TempDir tmp_;
};

TEST_F(Mem_Map_Test, ALengthBeyondTheFileExtendsItFirst) {
  const std::string path = tmp_.file("grow");
  QEL_Mem_Map map;
  ASSERT_EQ(0, map.map(path.c_str(), 100, O_RDWR | O_CREAT));
  EXPECT_EQ(100u, map.size());
  EXPECT_EQ(100, file_size(path));
  std::memcpy(map.addr(), "hello", 5);
  EXPECT_EQ(0, map.sync(100));
  // A range inside a page, as a pool block is: its page is written back.
  EXPECT_EQ(0, map.sync(static_cast<char *>(map.addr()) + 3, 10, MS_SYNC));
  EXPECT_EQ(0, map.close());

  QEL_Mem_Map again(path.c_str()); // length -1: the whole file
  ASSERT_NE(MAP_FAILED, again.addr());
  EXPECT_EQ(100u, again.size());
  EXPECT_EQ(0, std::memcmp(again.addr(), "hello", 5));
}

TEST_F(Mem_Map_Test, LengthMinusOneMapsTheRestOfTheFile) {
  const std::string path = tmp_.file("page");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(0, ::ftruncate(fd, 4096));
  QEL_Mem_Map map;
  ASSERT_EQ(0, map.map_it(fd, -1));
  EXPECT_EQ(4096u, map.size());
  EXPECT_EQ(0, map.close());
  EXPECT_NE(-1, ::fcntl(fd, F_GETFD)); // not ours to close
  ::close(fd);
}

TEST_F(Mem_Map_Test, DirectoriesPipesAndEndsPast2GiBAreRefused) {
  QEL_Mem_Map map;
  // None of these has a usable file length: a directory cannot be mapped, and a pipe has no size
  // to compare with or extend.
  const int dir = ::open(tmp_.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(-1, map.map_it(dir, 10));
  ::close(dir);
  int p[2];
  ASSERT_EQ(0, ::pipe(p));
  EXPECT_EQ(-1, map.map_it(p[0], 10));
  ::close(p[0]);
  ::close(p[1]);

  const std::string path = tmp_.file("big");
  // The length alone still fits in a signed 32-bit value; the offset of 1 makes the end
  // 0x80000000, one past the largest. The size of 0 checked below shows that O_CREAT had made the
  // file before the refusal.
  EXPECT_EQ(-1, map.map(path.c_str(), 0x7fffffff, O_RDWR | O_CREAT, 0600,
                        PROT_READ | PROT_WRITE, MAP_SHARED, nullptr, 1));
  EXPECT_EQ(0, file_size(path)); // not extended
  EXPECT_EQ(MAP_FAILED, map.addr());
}

TEST_F(Mem_Map_Test, RemoveTruncatesAndUnlinks) {
  const std::string path = tmp_.file("gone");
  QEL_Mem_Map map(path.c_str(), 64, O_RDWR | O_CREAT, 0600,
                  PROT_READ | PROT_WRITE, MAP_SHARED);
  ASSERT_NE(MAP_FAILED, map.addr());
  EXPECT_EQ(0, map.remove());
  EXPECT_FALSE(qel_test::exists(path));
  EXPECT_EQ(MAP_FAILED, map.addr());
}

TEST_F(Mem_Map_Test, MapOverGrowsTheMappingWhereItIs) {
  const std::string path = tmp_.file("grow-over");
  // The caller's own reservation after the mapping.
  void *reserved = ::mmap(nullptr, 4 * 4096, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(MAP_FAILED, reserved);
  // MAP_FIXED replaces whatever lies at the address, so it is used only inside the reservation.
  // Growth to 12288 bytes stays within the 16384 reserved and cannot overwrite a stranger's
  // mapping.
  QEL_Mem_Map map(path.c_str(), 4096, O_RDWR | O_CREAT, 0600,
                  PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, reserved);
  ASSERT_EQ(reserved, map.addr());
  static_cast<char *>(map.addr())[0] = 'a';
  // The file has to be long enough before the pages are used: touching a mapped page wholly past
  // the end of the file raises SIGBUS. The write at offset 12287 below depends on this.
  ASSERT_EQ(0, ::truncate(path.c_str(), 3 * 4096));
  ASSERT_EQ(0, map.map_over(3 * 4096));
  EXPECT_EQ(reserved, map.addr());
  EXPECT_EQ(3 * 4096u, map.size());
  EXPECT_EQ('a', static_cast<char *>(map.addr())[0]);
  static_cast<char *>(map.addr())[3 * 4096 - 1] = 'z';
  EXPECT_EQ(0, map.close());
  ::munmap(reserved, 4 * 4096);

  QEL_Mem_Map unmapped;
  errno = 0;
  EXPECT_EQ(-1, unmapped.map_over(4096));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(Mem_Map_Test, SharedMemoryFacadeOverAFile) {
  const std::string path = tmp_.file("facade");
  QEL_Shared_Memory_MM shm(path.c_str(), 128);
  QEL_Shared_Memory &base = shm;
  void *p = base.malloc();
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(128u, base.get_segment_size());
  EXPECT_NE(-1, base.get_id());
  EXPECT_EQ(1, base.free(p));
  EXPECT_EQ(0, base.free(nullptr));
  EXPECT_EQ(0, base.close());
  EXPECT_EQ(nullptr, base.malloc());
  // The object was closed two steps earlier, so remove has to work from the remembered path and
  // not from a live mapping.
  EXPECT_EQ(0, base.remove());
  EXPECT_FALSE(qel_test::exists(path));
}

class SV_IPC_Test : public qel_test::Forked_Test {};

TEST_F(SV_IPC_Test, SegmentsAreSharedBetweenProcessesAndRemoved) {
  const key_t key = keys("segment");
  // IPC_EXCL makes creation fail when the key is already taken, so a leftover segment cannot pass
  // for the new one.
  QEL_Shared_Memory_SV shm(key, 4096, IPC_CREAT | IPC_EXCL, 0600);
  char *p = static_cast<char *>(shm.malloc());
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(4096u, shm.get_segment_size());
  std::strcpy(p, "from the parent");
  EXPECT_EQ(0, in_child([&] {
              // Size 0 attaches to an existing segment without asking for a minimum. The child
              // also inherits the parent's attachment at p, so this second one has to appear at
              // another address while showing the same bytes.
              QEL_SV_Shared_Memory other(key, size_t{0});
              ASSERT_NE(nullptr, other.get_segment_ptr());
              EXPECT_NE(p, other.get_segment_ptr()) << "attached a second time";
              EXPECT_STREQ("from the parent",
                           static_cast<char *>(other.get_segment_ptr()));
              QEL_SV_Shared_Memory by_id(other.get_id());
              EXPECT_NE(nullptr, by_id.get_segment_ptr());
            }));
  EXPECT_EQ(0, shm.close());
  EXPECT_EQ(0, shm.remove());
  // Without IPC_CREAT, shmget only looks the key up, so -1 means the segment is gone.
  EXPECT_EQ(-1, ::shmget(key, 0, 0));
}

TEST_F(SV_IPC_Test, MessageQueueCarriesTypedMessages) {
  const key_t key = keys("queue");
  QEL_SV_Message_Queue q(key, IPC_CREAT | IPC_EXCL, 0600);
  ASSERT_NE(-1, q.get_id());
  // System V messages start with a long type that the size arguments leave out. Both calls
  // therefore pass 16, the text alone, and recv reports 16 and not the length of the string.
  struct {
    long type;
    char text[16];
  } out = {7, "seven"}, in = {};
  ASSERT_EQ(0, q.send(&out, sizeof out.text));
  EXPECT_EQ(static_cast<ssize_t>(sizeof in.text),
            q.recv(&in, sizeof in.text, 7));
  EXPECT_STREQ("seven", in.text);
  errno = 0;
  // The only message has been taken, so without IPC_NOWAIT this call would block; type 0 accepts a
  // message of any type.
  EXPECT_EQ(-1, q.recv(&in, sizeof in.text, 0, IPC_NOWAIT));
  EXPECT_EQ(ENOMSG, errno);
  EXPECT_EQ(0, q.remove());
  EXPECT_EQ(-1, q.get_id());

  QEL_SV_Message_Queue missing(key, 0); // logs and stays closed
  EXPECT_EQ(-1, missing.get_id());
}

} // namespace
