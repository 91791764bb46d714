#include "qel/RW_Mutex.h"
#include "qel/RW_Thread_Mutex.h"

#include <cerrno>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <thread>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Other_Thread.h"

namespace {

using namespace qel_test;

// What another thread gets from op: 0, or the errno of the failure. A
// success is undone at once.
int other_try(QEL_RW_Mutex &m, int (QEL_RW_Mutex::*op)()) {
  const Outcome o = try_elsewhere(m, op);
  return o.result == 0 ? 0 : o.error;
}

// Each kind of readers/writer lock a user can make in one process.
struct Kind {
  const char *name;
  QEL_RW_Mutex *(*make)();
};
const Kind kinds[] = {
    {"private", [] { return new QEL_RW_Mutex; }},
    {"shared", [] { return new QEL_RW_Mutex(USYNC_PROCESS); }},
    {"thread",
     [] { return static_cast<QEL_RW_Mutex *>(new QEL_RW_Thread_Mutex); }},
};

TEST(RW_Mutex, ReadersShareWritersExclude) {
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<QEL_RW_Mutex> m(k.make());

    // A reader admits another reader but no writer.
    ASSERT_EQ(0, m->acquire_read());
    EXPECT_EQ(0, other_try(*m, &QEL_RW_Mutex::tryacquire_read));
    EXPECT_EQ(EBUSY, other_try(*m, &QEL_RW_Mutex::tryacquire_write));
    EXPECT_EQ(EBUSY, other_try(*m, &QEL_RW_Mutex::tryacquire));
    ASSERT_EQ(0, m->release());

    // A writer (either spelling) admits nobody.
    for (auto take : {&QEL_RW_Mutex::acquire, &QEL_RW_Mutex::acquire_write}) {
      ASSERT_EQ(0, ((*m).*take)());
      EXPECT_EQ(EBUSY, other_try(*m, &QEL_RW_Mutex::tryacquire_read));
      EXPECT_EQ(EBUSY, other_try(*m, &QEL_RW_Mutex::tryacquire_write));
      ASSERT_EQ(0, m->release());
    }

    EXPECT_EQ(0, other_try(*m, &QEL_RW_Mutex::tryacquire_write));
    EXPECT_EQ(0, m->remove());
    EXPECT_EQ(0, m->remove());
  }
}

TEST(RW_Mutex, BlockedWriterEntersAfterTheLastReader) {
  QEL_RW_Thread_Mutex m;
  ASSERT_EQ(0, m.acquire_read());
  ASSERT_EQ(0, m.acquire_read());
  int got = -2;
  std::thread writer([&] {
    got = m.acquire_write();
    m.release();
  });
  ASSERT_EQ(0, m.release());
  ASSERT_EQ(0, m.release());
  writer.join();
  EXPECT_EQ(0, got);
}

// A non-zero type makes a lock that another process can honour when it
// lives in shared memory.
TEST(RW_Mutex, SharedTypeExcludesAnotherProcess) {
  void *mem = mmap(nullptr, sizeof(QEL_RW_Mutex), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, mem);
  QEL_RW_Mutex *m = new (mem) QEL_RW_Mutex(USYNC_PROCESS);
  ASSERT_EQ(0, m->acquire_write());

  const pid_t child = spawn(
      [&] { return m->tryacquire_read() == -1 && errno == EBUSY ? 0 : 1; });
  ASSERT_NE(-1, child);
  EXPECT_EQ(0, wait_child(child));

  ASSERT_EQ(0, m->release());
  m->~QEL_RW_Mutex();
  munmap(mem, sizeof(QEL_RW_Mutex));
}

} // namespace
