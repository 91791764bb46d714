#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include "qel/MMAP_Memory_Pool.h"
#include "qel/Malloc_T.h"
#include "qel/Null_Mutex.h"
#include "qel/System_Time.h"
#include "qel/Time_Value.h"
#include "support/Forked_Test.h"

namespace {

typedef QEL_System_Time::MEMORY_POOL::ALLOCATOR Publisher_Pool;

// Where this process maps `path`, from the kernel's list: the start of
// each mapping, in address order.
std::vector<void *> mappings_of(const std::string &path) {
  std::vector<void *> starts;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.size() > path.size() &&
        line.compare(line.size() - path.size(), path.size(), path) == 0) {
      unsigned long long start = 0;
      std::sscanf(line.c_str(), "%llx-", &start);
      starts.push_back(reinterpret_cast<void *>(static_cast<uintptr_t>(start)));
    }
  return starts;
}

void *mapping_of(const std::string &path) {
  const std::vector<void *> starts = mappings_of(path);
  return starts.empty() ? nullptr : starts.front();
}

// Writes the record into a pool opened by this process, as a time service
// would: 0, or the step that failed.
int write_record(Publisher_Pool &m, int64_t delta, int64_t last_local) {
  if (m.bad() != 0)
    return 1;
  void *record = nullptr;
  if (m.find("QEL_TS_TIME", record) == -1) {
    record = m.malloc(sizeof(QEL_System_Time::Shared_Time));
    if (record == nullptr || m.bind("QEL_TS_TIME", record) != 0)
      return 2;
  }
  auto *time = static_cast<QEL_System_Time::Shared_Time *>(record);
  time->delta_time_ = delta;
  time->last_local_time_ = last_local;
  return 0;
}

// Publishes a time record the way a separate time service would: another
// process maps the pool at the reader's address and writes the record.
void publish(const std::string &pool, void *at, int64_t delta,
             int64_t last_local) {
  const pid_t pid = qel_test::spawn([&] {
    // The reader's mapping came along with the fork: make room first.
    ::munmap(at, QEL_MMAP_Memory_Pool::RESERVED_SPAN);
    const QEL_MMAP_Memory_Pool_Options fixed(at);
    Publisher_Pool m(pool.c_str(), nullptr, &fixed);
    return write_record(m, delta, last_local);
  });
  ASSERT_EQ(0, qel_test::wait_child(pid));
}

class System_Time_Test : public qel_test::Forked_Test {};

TEST_F(System_Time_Test, WithoutARecordTheMasterTimeIsTheLocalTime) {
  EXPECT_EQ(0, in_child([&] {
              QEL_System_Time st; // the default pool in the test's TMPDIR
              const long before = static_cast<long>(::time(nullptr));
              long master = 0;
              EXPECT_EQ(0, st.get_master_system_time(master));
              EXPECT_GE(master, before);
              EXPECT_LE(master, static_cast<long>(::time(nullptr)));
              QEL_Time_Value tv(0, 77);
              EXPECT_EQ(0, st.get_master_system_time(tv));
              EXPECT_GE(tv.sec(), before);
              EXPECT_EQ(77, tv.usec()) << "microseconds are left alone";
              EXPECT_TRUE(qel_test::exists(dir() + "/qel-malloc-XXXXXX"));

              QEL_Time_Value local(5, 5);
              EXPECT_EQ(0, QEL_System_Time::get_local_system_time(local));
              EXPECT_EQ(0, local.usec());
              errno = 0;
              EXPECT_EQ(-1, st.sync_local_system_time(QEL_System_Time::Jump));
              EXPECT_EQ(EOPNOTSUPP, errno);
            }));
}

TEST_F(System_Time_Test, APublishedDeltaIsAddedANegativeOneGivesTheStoredTime) {
  EXPECT_EQ(0, in_child([&] {
              const std::string pool = file("time.pool");
              QEL_System_Time st(pool.c_str());
              void *at = mapping_of(pool);
              ASSERT_NE(nullptr, at);

              publish(pool, at, 5, 0);
              const long before = static_cast<long>(::time(nullptr));
              long master = 0;
              EXPECT_EQ(0, st.get_master_system_time(master));
              EXPECT_GE(master, before + 5);
              EXPECT_LE(master, static_cast<long>(::time(nullptr)) + 5);

              publish(pool, at, -3, 1000000);
              EXPECT_EQ(0, st.get_master_system_time(master));
              EXPECT_EQ(1000000, master);
            }));
}

// The pool is shared by processes that each map it where their kernel
// chooses: here every child keeps the mapping it inherited, so its own
// lands elsewhere.
TEST_F(System_Time_Test, ARecordIsFoundWhereverAProcessMapsThePool) {
  EXPECT_EQ(0, in_child([&] {
              const std::string pool = file("moving.pool");
              const QEL_MMAP_Memory_Pool_Options anywhere(nullptr);
              Publisher_Pool publisher(pool.c_str(), nullptr, &anywhere);
              ASSERT_EQ(0, write_record(publisher, -1, 1234567));

              // A reader in another process, at another address.
              const pid_t reader = qel_test::spawn([&] {
                QEL_System_Time st(pool.c_str());
                if (mappings_of(pool).size() != 2)
                  return 10; // no mapping of its own beside the inherited one
                long master = 0;
                if (st.get_master_system_time(master) != 0)
                  return 11;
                return master == 1234567 ? 0 : 12;
              });
              EXPECT_EQ(0, qel_test::wait_child(reader));

              // And the other way round: the reader maps the pool first, a
              // publisher elsewhere changes the record.
              QEL_System_Time st(pool.c_str());
              const pid_t writer = qel_test::spawn([&] {
                Publisher_Pool m(pool.c_str(), nullptr, &anywhere);
                if (mappings_of(pool).size() != 3)
                  return 10;
                return write_record(m, -1, 7654321);
              });
              ASSERT_EQ(0, qel_test::wait_child(writer));
              long master = 0;
              EXPECT_EQ(0, st.get_master_system_time(master));
              EXPECT_EQ(7654321, master);
            }));
}

// A pool file laid out with absolute addresses (by an allocator of the
// plain layout) is not taken for a position-independent one: the reader
// refuses it and keeps to its local clock.
TEST_F(System_Time_Test, APoolOfTheOtherLayoutIsRefused) {
  EXPECT_EQ(
      0, in_child([&] {
        const std::string pool = file("plain.pool");
        {
          QEL_Malloc<QEL_MMAP_Memory_Pool, QEL_Null_Mutex> plain(pool.c_str());
          ASSERT_EQ(0, plain.bad());
          void *record = plain.malloc(sizeof(QEL_System_Time::Shared_Time));
          ASSERT_NE(nullptr, record);
          ASSERT_EQ(0, plain.bind("QEL_TS_TIME", record));
          static_cast<QEL_System_Time::Shared_Time *>(record)->delta_time_ = -1;
        }
        QEL_System_Time st(pool.c_str());
        const long before = static_cast<long>(::time(nullptr));
        long master = 0;
        EXPECT_EQ(0, st.get_master_system_time(master));
        EXPECT_GE(master, before);
      }));
}

} // namespace
