#include "qel/RW_Process_Mutex.h"

#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/OS_NS_Thread.h"
#include "support/Child_Process.h"
#include "support/Temp_Dir.h"

namespace {

using namespace qel_test;

TEST(RW_Process_Mutex, ReadersShareWritersExcludeAcrossProcesses) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("rw");
  {
    QEL_RW_Process_Mutex mutex(path.c_str());
    ASSERT_TRUE(exists(path));
    ASSERT_EQ(0, mutex.acquire_read());

    Channel to_child, from_child;
    const pid_t pid = spawn([&] {
      QEL_RW_Process_Mutex other(path.c_str());
      from_child.put(other.tryacquire_read());
      from_child.put(other.release());
      from_child.put(busy(other.tryacquire_write()));
      if (to_child.get() != 1)
        return 1;
      from_child.put(busy(other.tryacquire_read()));
      from_child.put(busy(other.tryacquire()));
      if (to_child.get() != 2)
        return 1;
      from_child.put(other.acquire_write());
      from_child.put(other.release());
      // Leaving before the parent: our destruction removes the file, which
      // the parent still has open; its lock goes on working.
      return 0;
    });
    ASSERT_NE(-1, pid);
    from_child.close_write();
    EXPECT_EQ(0, from_child.get()); // readers share
    EXPECT_EQ(0, from_child.get());
    EXPECT_EQ(1, from_child.get()); // no writer while we read

    EXPECT_EQ(0, mutex.tryacquire_write_upgrade());
    to_child.put(1);
    EXPECT_EQ(1, from_child.get()); // no reader while we write
    EXPECT_EQ(1, from_child.get());
    EXPECT_EQ(0, mutex.release());
    to_child.put(2);
    EXPECT_EQ(0, from_child.get());
    EXPECT_EQ(0, from_child.get());
    EXPECT_EQ(0, wait_child(pid));
    EXPECT_EQ(0, mutex.acquire());
    EXPECT_EQ(0, mutex.release());
  }
  EXPECT_FALSE(exists(path));
}

// A lock others still hold keeps its file: a newcomer then locks the same
// file and is excluded, instead of locking a fresh one beside it.
TEST(RW_Process_Mutex, AKeptFileStillExcludesNewcomers) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("kept");
  QEL_RW_Process_Mutex holder(path.c_str());
  holder.keep_file();
  {
    QEL_RW_Process_Mutex leaving(path.c_str());
    leaving.keep_file();
  }
  ASSERT_TRUE(exists(path));
  ASSERT_EQ(0, holder.acquire_write());
  const int status = run_in_child([&] {
    QEL_RW_Process_Mutex newcomer(path.c_str());
    newcomer.keep_file();
    return busy(newcomer.tryacquire_write());
  });
  EXPECT_EQ(1, status);
  EXPECT_EQ(0, holder.release());
  // Explicit removal still removes it.
  EXPECT_EQ(0, holder.remove());
  EXPECT_FALSE(exists(path));
}

TEST(RW_Process_Mutex, RemoveDeletesTheFileOnce) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("rw");
  QEL_RW_Process_Mutex mutex(path.c_str());
  ASSERT_TRUE(exists(path));
  EXPECT_EQ(0, mutex.remove());
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(0, mutex.remove());
  EXPECT_EQ(-1, mutex.acquire_read());
}

// Without a name the file is named after the object, in the current
// directory; the child moves there so that the test's own directory is left
// as it was.
TEST(RW_Process_Mutex, UnnamedUsesAUniqueFileInTheCurrentDirectory) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const pid_t pid = spawn([&] {
    if (::chdir(dir.path().c_str()) != 0)
      return 1;
    {
      QEL_RW_Process_Mutex mutex;
      char expected[QEL_RW_Process_Mutex::NAME_LENGTH];
      QEL_OS::unique_name(&mutex, expected, sizeof expected);
      if (dir.entries() != std::vector<std::string>{expected})
        return 2;
      if (mutex.acquire() != 0 || mutex.release() != 0)
        return 3;
    }
    return dir.entries().empty() ? 0 : 4;
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, wait_child(pid));
}

} // namespace
