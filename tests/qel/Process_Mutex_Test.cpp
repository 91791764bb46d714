#include "qel/Process_Mutex.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <new>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qel/OS_NS_Thread.h"
#include "qel/QEL.h"

namespace {

// One direction of integers between a parent and a forked child. get() gives
// no_value when the writer is gone, or after a generous safety time-out.
class Channel {
public:
  static constexpr int no_value = INT_MIN;
  Channel() {
    if (::pipe(fd_) != 0)
      fd_[0] = fd_[1] = -1;
  }
  ~Channel() {
    close_read();
    close_write();
  }
  void put(int value) {
    ssize_t n = ::write(fd_[1], &value, sizeof value);
    (void)n;
  }
  int get() {
    pollfd p = {fd_[0], POLLIN, 0};
    int value;
    if (::poll(&p, 1, 60000) != 1 ||
        ::read(fd_[0], &value, sizeof value) != sizeof value)
      return no_value;
    return value;
  }
  void close_read() {
    if (fd_[0] != -1)
      ::close(fd_[0]);
    fd_[0] = -1;
  }
  void close_write() {
    if (fd_[1] != -1)
      ::close(fd_[1]);
    fd_[1] = -1;
  }

private:
  int fd_[2];
};

// Runs body() in a child that exits with its result; an alarm ends a child
// that hangs.
template <typename F> pid_t spawn(F body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(60);
    ::_exit(body());
  }
  return pid;
}

// The child's exit status, or 128 + signal when a signal ended it.
int wait_child(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Memory shared with forked children, for checking mutual exclusion.
struct Shared {
  int counter;
  int inside;
  int violations;
};

Shared *map_shared() {
  void *p = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : new (p) Shared{};
}

// Increments the counter `rounds` times under the lock, counting every time
// someone else was found inside (or the lock failed).
template <typename Lock> void hammer(Lock &lock, Shared *s, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    if (lock.acquire() != 0) {
      __atomic_add_fetch(&s->violations, 1, __ATOMIC_SEQ_CST);
      continue;
    }
    if (__atomic_exchange_n(&s->inside, 1, __ATOMIC_SEQ_CST) != 0)
      __atomic_add_fetch(&s->violations, 1, __ATOMIC_SEQ_CST);
    const int value = s->counter;
    ::sched_yield();
    s->counter = value + 1;
    __atomic_store_n(&s->inside, 0, __ATOMIC_SEQ_CST);
    lock.release();
  }
}

// Names unique to this process and test; every semaphore set behind them is
// removed when the test ends, whatever happened.
class Process_Mutex : public ::testing::Test {
protected:
  std::string name(const char *tag) {
    const std::string n =
        std::string("qel-h4-pm-") + std::to_string(::getpid()) + "-" +
        ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
        tag;
    track(static_cast<key_t>(QEL::crc32(n.c_str())));
    return n;
  }
  void track(key_t key) { keys_.push_back(key); }
  void TearDown() override {
    for (key_t k : keys_) {
      const int id = ::semget(k, 0, 0);
      if (id != -1)
        ::semctl(id, 0, IPC_RMID);
    }
  }

  std::vector<key_t> keys_;
};

TEST_F(Process_Mutex, ExcludesOtherProcesses) {
  const std::string n = name("exclusion");
  Shared *shared = map_shared();
  ASSERT_NE(nullptr, shared);
  constexpr int rounds = 2000;

  QEL_Process_Mutex mutex(n.c_str());
  ASSERT_EQ(0, mutex.acquire());
  Channel from_child;
  const pid_t pid = spawn([&] {
    QEL_Process_Mutex other(n.c_str());
    const bool busy = other.tryacquire() == -1 && errno == EBUSY;
    from_child.put(busy);
    hammer(other, shared, rounds);
    return 0;
  });
  ASSERT_NE(-1, pid);
  from_child.close_write();
  EXPECT_EQ(1, from_child.get());
  ASSERT_EQ(0, mutex.release());
  hammer(mutex, shared, rounds);
  EXPECT_EQ(0, wait_child(pid));

  EXPECT_EQ(2 * rounds, shared->counter);
  EXPECT_EQ(0, shared->violations);
  ::munmap(shared, sizeof(Shared));
}

TEST_F(Process_Mutex, HolderKilledGivesItBack) {
  const std::string n = name("killed");
  QEL_Process_Mutex mutex(n.c_str());
  Channel to_child, from_child;
  const pid_t pid = spawn([&] {
    QEL_Process_Mutex held(n.c_str());
    from_child.put(held.acquire());
    to_child.get(); // until killed
    return 0;
  });
  ASSERT_NE(-1, pid);
  from_child.close_write();
  ASSERT_EQ(0, from_child.get());
  errno = 0;
  EXPECT_EQ(-1, mutex.tryacquire());
  EXPECT_EQ(EBUSY, errno);

  ::kill(pid, SIGKILL);
  EXPECT_EQ(128 + SIGKILL, wait_child(pid));
  EXPECT_EQ(0, mutex.tryacquire());
  EXPECT_EQ(0, mutex.release());
}

TEST_F(Process_Mutex, LockVocabularyInOneProcess) {
  QEL_Process_Mutex mutex(name("vocabulary").c_str());
  EXPECT_EQ(0, mutex.acquire_write());
  errno = 0;
  EXPECT_EQ(-1, mutex.tryacquire_read());
  EXPECT_EQ(EBUSY, errno);
  EXPECT_EQ(0, mutex.tryacquire_write_upgrade());
  EXPECT_EQ(0, mutex.release());
  EXPECT_EQ(0, mutex.tryacquire_write());
  EXPECT_EQ(0, mutex.release());
  EXPECT_EQ(0, mutex.acquire_read());
  EXPECT_EQ(0, mutex.release());
  // One user semaphore, back at 1.
  EXPECT_EQ(1, mutex.lock().control(GETVAL));
}

TEST_F(Process_Mutex, UnnamedUsesAUniqueNameAndGoesAwayWithTheObject) {
  key_t key;
  {
    QEL_Process_Mutex mutex;
    char expected[QEL_Process_Mutex::NAME_LENGTH];
    QEL_OS::unique_name(&mutex, expected, sizeof expected);
    key = mutex.lock().key();
    track(key);
    EXPECT_EQ(static_cast<key_t>(QEL::crc32(expected)), key);
    EXPECT_EQ(0, mutex.acquire());
    EXPECT_EQ(-1, mutex.tryacquire());
    EXPECT_EQ(0, mutex.release());
  }
  // The last user closed the set, which removed it.
  EXPECT_EQ(-1, ::semget(key, 0, 0));
}

TEST_F(Process_Mutex, WideNameNamesTheSameLock) {
  const std::string n = name("wide");
  const std::wstring wide(n.begin(), n.end());
  QEL_Process_Mutex narrow(n.c_str());
  QEL_Process_Mutex from_wide(wide.c_str());
  EXPECT_EQ(narrow.lock().get_id(), from_wide.lock().get_id());
  ASSERT_EQ(0, narrow.acquire());
  errno = 0;
  EXPECT_EQ(-1, from_wide.tryacquire());
  EXPECT_EQ(EBUSY, errno);
  EXPECT_EQ(0, narrow.release());
}

TEST_F(Process_Mutex, RemoveTakesTheSetAway) {
  const std::string n = name("remove");
  QEL_Process_Mutex mutex(n.c_str());
  const int id = mutex.lock().get_id();
  ASSERT_NE(-1, id);
  EXPECT_EQ(0, QEL_Process_Mutex::unlink(n.c_str()));
  EXPECT_NE(-1, ::semctl(id, 0, GETVAL)); // unlink left it alone
  EXPECT_EQ(0, mutex.remove());
  EXPECT_EQ(-1, ::semctl(id, 0, GETVAL));
  EXPECT_EQ(0, mutex.remove());
  EXPECT_EQ(-1, mutex.acquire());
}

} // namespace
