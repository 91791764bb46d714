/*
 * Tests a cache, shared through one instance, that maps files into memory and hands the same
 * object to callers while the file is unchanged. Each successful fetch must be matched by a
 * finish. An object that has been replaced or removed is stale: it stays usable for its holders,
 * and the last finish deletes it and sets the caller's pointer to null. QEL_Filecache_Handle
 * offers the same through an object's lifetime, for reading or, when given a size, for writing.
 * The last test has threads fetch, remove and replace entries in one slot at the same time.
 */
#include "qel/Filecache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/QEL.h"
#include "support/Log_Capture.h"
#include "support/Temp_Dir.h"

namespace {

typedef QEL_Filecache_Object Object;

class Filecache : public ::testing::Test {
protected:
  std::string write(const char *name, const std::string &text) {
    const std::string path = dir_.file(name);
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }
  // Moves the file's modification time one second on.
  static void touch_later(const std::string &path) {
    // A rewrite can fall within the same clock tick as the write before it and leave the
    // modification time as it was. Adding a whole second makes the change certain; the access time
    // is passed back unchanged.
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 1;
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
  }
  static std::string contents(const Object *file) {
    // The mapping has no terminating null, so the length must come from size(). Use this on
    // objects without an error, since a failed one has a null address.
    return std::string(static_cast<const char *>(file->address()),
                       static_cast<size_t>(file->size()));
  }

  // The instance outlives a single test, and so do its entries. Paths from a new temporary
  // directory keep one test from meeting another's files.
  QEL_Filecache &cache_ = *QEL_Filecache::instance();
  qel_test::TempDir dir_;
  qel_test::Quiet_Log quiet_;
};

TEST_F(Filecache, UnchangedFileIsSharedAndAChangedOneMappedAfresh) {
  const std::string path = write("a", "first");
  Object *one = cache_.fetch(path.c_str());
  Object *two = cache_.fetch(path.c_str());
  ASSERT_NE(nullptr, one);
  EXPECT_EQ(one, two);
  EXPECT_EQ(Object::ERROR_NONE, one->error());
  EXPECT_EQ("first", contents(one));
  EXPECT_EQ(0, cache_.find(path.c_str()));
  // Both names point to one object with two uses. This gives back one of them; the other keeps the
  // object alive through the replacement below.
  EXPECT_EQ(two, cache_.finish(two));

  // Same length, so only the modification time tells.
  write("a", "other");
  touch_later(path);
  Object *fresh = cache_.fetch(path.c_str());
  ASSERT_NE(nullptr, fresh);
  // The old object is still held, so its address cannot have been reused and different pointers do
  // mean different objects.
  EXPECT_NE(one, fresh);
  EXPECT_EQ("other", contents(fresh));
  // The old object stays whole for its holder (its private mapping kept
  // the pages it had).
  EXPECT_EQ(5, one->size());
  EXPECT_EQ(5u, std::string(static_cast<char *>(one->address()), 5).size());
  // Its last holder deletes it.
  EXPECT_EQ(fresh, cache_.finish(fresh));
  EXPECT_EQ(nullptr, cache_.finish(one));
  EXPECT_EQ(nullptr, one);
}

TEST_F(Filecache, ModificationTimesCompareToTheNanosecond) {
  const std::string path = write("ns", "x");
  // Seconds and nanoseconds. The two modification times differ by a single nanosecond, 5 against
  // 6, which a comparison of seconds would miss.
  struct timespec times[2] = {{1000, 5}, {1000, 5}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
  Object *before = cache_.fetch(path.c_str());
  times[1].tv_nsec = 6;
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
  Object *after = cache_.fetch(path.c_str());
  EXPECT_NE(before, after);
  cache_.finish(after);
  cache_.finish(before);
}

TEST_F(Filecache, MissingFileIsCachedWithItsErrorAndReplacedEachTime) {
  const std::string path = dir_.file("missing");
  Object *one = cache_.fetch(path.c_str());
  // A missing file still yields an object, so callers must check error() as well as the pointer.
  // Such an object is entered in the cache but not reused: the second fetch below builds a new
  // one.
  ASSERT_NE(nullptr, one);
  EXPECT_EQ(Object::ERROR_ACCESS, one->error());
  EXPECT_EQ(nullptr, one->address());
  EXPECT_EQ("QEL_Filecache_Object: No such file or directory.\n",
            quiet_.capture.last());
  EXPECT_EQ(0, cache_.find(path.c_str()));
  Object *two = cache_.fetch(path.c_str());
  EXPECT_NE(one, two);
  cache_.finish(one);
  cache_.finish(two);
}

TEST_F(Filecache, RemoveAndFindOfUnknownNames) {
  const std::string path = write("r", "r");
  errno = 0;
  EXPECT_EQ(-1, cache_.find(path.c_str()));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(nullptr, cache_.remove(path.c_str()));
  EXPECT_EQ(ENOENT, errno);

  // Removed while in use: handed back, stale, deleted by its last finish.
  Object *held = cache_.fetch(path.c_str());
  EXPECT_EQ(held, cache_.remove(path.c_str()));
  EXPECT_EQ(-1, cache_.find(path.c_str()));
  // remove took the object out of the cache but left its use in place, so this finish is the last
  // one and deletes it.
  EXPECT_EQ(nullptr, cache_.finish(held));
  // Removed while unused: deleted at once.
  Object *again = cache_.fetch(path.c_str());
  cache_.finish(again);
  // Null here means the object was deleted. For an unknown name remove also returns null, with
  // errno set to ENOENT, as above.
  EXPECT_EQ(nullptr, cache_.remove(path.c_str()));
}

TEST_F(Filecache, OverLongNamesAreRefused) {
  // One character more than the longest name accepted.
  const std::string name(QEL_Filecache_Object::MAXPATHLEN + 1, 'n');
  const struct {
    const char *what;
    Object *result;
  } cases[] = {
      {"fetch", cache_.fetch(name.c_str())},
      {"create", cache_.create(name.c_str(), 10)},
      {"remove", cache_.remove(name.c_str())},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nullptr, c.result);
  }
  // The three calls ran while the table was being filled, so errno may have changed since. A fresh
  // fetch is needed to check it.
  errno = 0;
  EXPECT_EQ(nullptr, cache_.fetch(name.c_str()));
  EXPECT_EQ(ENAMETOOLONG, errno);
  const QEL_Filecache_Handle handle(name.c_str());
  EXPECT_EQ(-1, handle.error());
}

TEST_F(Filecache, HandleWritesAndTheNextFetchSeesIt) {
  const std::string path = write("w", "old contents, longer than the new");
  {
    // Puts the old contents in the cache first, so that the last reader passes only if the write
    // made that entry stale.
    QEL_Filecache_Handle reader(path.c_str());
    ASSERT_EQ(0, reader.error());
  }
  {
    // The size makes this a writing handle: the file becomes 6 bytes long and is mapped for the
    // caller to fill. The block ends the handle, and with it the write, before the file is read
    // again.
    QEL_Filecache_Handle writer(path.c_str(), 6);
    ASSERT_EQ(0, writer.error());
    EXPECT_EQ(6, writer.size());
    ASSERT_NE(nullptr, writer.address());
    std::memcpy(writer.address(), "fresh!", 6);
  }
  QEL_Filecache_Handle reader(path.c_str());
  ASSERT_EQ(0, reader.error());
  EXPECT_EQ(6, reader.size());
  EXPECT_EQ("fresh!", std::string(static_cast<char *>(reader.address()), 6));
  // One duplicate, kept.
  const int fd = reader.handle();
  EXPECT_NE(-1, fd);
  EXPECT_EQ(fd, reader.handle());
}

TEST_F(Filecache, SizeZeroHandleOnlyRemoves) {
  const std::string path = write("z", "zz");
  Object *cached = cache_.fetch(path.c_str());
  cache_.finish(cached);
  // A size of 0 drops the cache entry and creates nothing. The handle then has no object behind
  // it, so its accessors answer -1 or null.
  QEL_Filecache_Handle handle(path.c_str(), 0);
  EXPECT_EQ(-1, handle.error());
  EXPECT_EQ(-1, handle.size());
  EXPECT_EQ(nullptr, handle.address());
  EXPECT_EQ(-1, handle.handle());
  EXPECT_EQ(-1, cache_.find(path.c_str()));
  // The file itself is left alone.
  EXPECT_EQ(0, ::access(path.c_str(), F_OK));
}

TEST_F(Filecache, FailedWritesCarryTheirErrorCode) {
  const struct {
    std::string path;
    off_t size;
    int error;
  } cases[] = {
      {dir_.file("no-such-dir/file"), 4, Object::ERROR_OPEN},
      {dir_.file("negative"), -1, Object::ERROR_WRITE},
  };
  // The missing directory fails at the open. The negative size is reported as a write error
  // instead, so the code tells which step failed.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    QEL_Filecache_Handle writer(c.path.c_str(), c.size);
    EXPECT_EQ(c.error, writer.error());
    EXPECT_EQ(nullptr, writer.address());
  }
}

// Names whose slot is the slot of the first.
std::vector<std::string> same_slot_names(const std::string &dir, size_t n) {
  std::vector<std::string> names;
  // The hash and the 512 must match what the cache uses to pick a slot. If they drift apart, the
  // thread test still passes but its names no longer meet in one slot. The name ending in s0
  // matches itself, so it comes first in the list.
  const uint32_t wanted = QEL::hash_pjw((dir + "/s0").c_str()) % 512;
  for (int i = 0; names.size() < n; ++i) {
    const std::string name = dir + "/s" + std::to_string(i);
    if (QEL::hash_pjw(name.c_str()) % 512 == wanted)
      names.push_back(name);
  }
  return names;
}

TEST_F(Filecache, ThreadsFetchRemoveAndReplaceInOneSlot) {
  const std::vector<std::string> names = same_slot_names(dir_.path(), 3);
  for (const std::string &name : names)
    std::ofstream(name) << "0123456789";
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Staggers the readers over the three names: at i = 0, threads 0 to 3 take names 0, 1, 2
        // and 0, so they share some objects while others are being replaced.
        const std::string &name = names[(t + i) % names.size()];
        Object *file = cache_.fetch(name.c_str());
        if (file == nullptr) {
          ++bad;
          continue;
        }
        // An object with an error has no address to read. One without must begin with the '0'
        // written above, whatever the other threads are doing to its entry.
        if (file->error() == 0 &&
            static_cast<const char *>(file->address())[0] != '0')
          ++bad;
        // Without this the stale objects would keep a use and not be deleted.
        cache_.finish(file);
      }
    });
  threads.emplace_back([&] {
    for (int i = 0; i < 2000; ++i) {
      Object *gone = cache_.remove(names[i % names.size()].c_str());
      (void)gone; // in use elsewhere: its last user deletes it
    }
  });
  // New modification times make every fetch replace the object: stale
  // ones pile up for the readers' finishes to delete. (The contents stay:
  // a writer truncating a file under a reader's mapping would fault it.)
  threads.emplace_back([&] {
    // UTIME_OMIT leaves the access time alone. The modification time is 1000 seconds plus i
    // nanoseconds, so each pass sets a value not used before in this loop.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
    for (int i = 0; i < 2000; ++i) {
      times[1].tv_nsec = i;
      ::utimensat(AT_FDCWD, names[i % names.size()].c_str(), times, 0);
    }
  });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(0, bad.load());
}

} // namespace
