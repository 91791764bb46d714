// What glibc's POSIX AIO (helper threads that emulate it) does, which the
// AIOCB proactor's design depends on. If one of these changes, the
// proactor's rules (a dup()ed descriptor for full-duplex writes, aio_init
// before the first request, a notify pipe ended by closing its write end,
// the slot count) must be looked at again.
//
// Every fact runs in a forked child: the process's first request fixes
// the helper-thread settings, and this process makes none.

#include <aio.h>
#include <cerrno>
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/Blocked_Read.h"
#include "support/Child_Process.h"

namespace {

// A one-byte request on `fd` into (or from) `byte`.
aiocb request(int fd, char *byte) {
  aiocb cb{};
  cb.aio_fildes = fd;
  cb.aio_buf = byte;
  cb.aio_nbytes = 1;
  cb.aio_sigevent.sigev_notify = SIGEV_NONE;
  return cb;
}

// Whether the request is still running after `ms` milliseconds of waiting
// for it (a short wait shows that something does not happen; a long one
// that it does).
bool still_running_after(const aiocb &cb, long ms) {
  const aiocb *const list[1] = {&cb};
  const timespec limit = {ms / 1000, (ms % 1000) * 1000000};
  ::aio_suspend(list, 1, &limit);
  return ::aio_error(&cb) == EINPROGRESS;
}
const long SHORT_MS = 200;
const long LONG_MS = 30000;

int threads_of_this_process() {
  int n = 0;
  if (DIR *tasks = ::opendir("/proc/self/task")) {
    while (dirent *e = ::readdir(tasks))
      n += e->d_name[0] != '.';
    ::closedir(tasks);
  }
  return n;
}

TEST(POSIX_AIO_Platform, one_request_at_a_time_per_descriptor) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              int s[2];
              QEL_CHILD_CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, s) == 0);
              char in = 0, out = 'w', peer = 'p';
              aiocb read = request(s[0], &in);
              aiocb write = request(s[0], &out);
              QEL_CHILD_CHECK(::aio_read(&read) == 0);
              QEL_CHILD_CHECK(::aio_write(&write) == 0);
              // The waiting read holds the write back...
              QEL_CHILD_CHECK(still_running_after(write, SHORT_MS));
              // ...until it ends.
              QEL_CHILD_CHECK(::write(s[1], &peer, 1) == 1);
              QEL_CHILD_CHECK(!still_running_after(read, LONG_MS));
              QEL_CHILD_CHECK(!still_running_after(write, LONG_MS));
              QEL_CHILD_CHECK(::aio_return(&write) == 1);

              // On a dup()ed descriptor the write goes at once.
              const int writer = ::dup(s[0]);
              QEL_CHILD_CHECK(writer != -1);
              aiocb read2 = request(s[0], &in);
              aiocb write2 = request(writer, &out);
              QEL_CHILD_CHECK(::aio_read(&read2) == 0);
              QEL_CHILD_CHECK(::aio_write(&write2) == 0);
              QEL_CHILD_CHECK(!still_running_after(write2, LONG_MS));
              QEL_CHILD_CHECK(::aio_error(&read2) == EINPROGRESS);
              QEL_CHILD_CHECK(::write(s[1], &peer, 1) == 1);
              QEL_CHILD_CHECK(!still_running_after(read2, LONG_MS));
              return 0;
            }));
}

// 25 socket reads that wait: how many helper threads run them, and
// whether a write on another socket still gets through.
int waiting_reads_pin_threads(int threads_asked) {
  if (threads_asked > 0) {
    aioinit init{};
    init.aio_threads = threads_asked;
    init.aio_num = threads_asked;
    ::aio_init(&init);
  }
  const int before = threads_of_this_process();
  std::vector<int> fds;
  std::vector<aiocb> reads(25);
  char bytes[25];
  for (int i = 0; i < 25; ++i) {
    int s[2];
    QEL_CHILD_CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, s) == 0);
    fds.push_back(s[1]);
    reads[i] = request(s[0], &bytes[i]);
    QEL_CHILD_CHECK(::aio_read(&reads[i]) == 0);
  }
  const int helpers = threads_of_this_process() - before;
  int w[2];
  QEL_CHILD_CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, w) == 0);
  char out = 'w';
  aiocb write = request(w[0], &out);
  QEL_CHILD_CHECK(::aio_write(&write) == 0);
  const bool held_back =
      still_running_after(write, threads_asked > 0 ? LONG_MS : SHORT_MS);
  // The status says both: helper threads, and 100 when the write waited.
  return helpers + (held_back ? 100 : 0);
}

TEST(POSIX_AIO_Platform, twenty_helper_threads_and_each_waiting_read_pins_one) {
  // 20 threads, all pinned: the write waits behind the reads.
  EXPECT_EQ(
      120, qel_test::run_in_child([] { return waiting_reads_pin_threads(0); }));
  // Asked for before the first request, there are enough.
  EXPECT_EQ(
      25, qel_test::run_in_child([] { return waiting_reads_pin_threads(64); }));
}

TEST(POSIX_AIO_Platform,
     a_running_read_ends_by_shutdown_or_the_peer_not_by_close) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              int s[2];
              QEL_CHILD_CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, s) == 0);
              char in = 0;
              aiocb read = request(s[0], &in);
              QEL_CHILD_CHECK(::aio_read(&read) == 0);
              QEL_CHILD_CHECK(qel_test::wait_until_blocked_in_read(s[0]));
              QEL_CHILD_CHECK(::aio_cancel(s[0], &read) == AIO_NOTCANCELED);
              QEL_CHILD_CHECK(::shutdown(s[0], SHUT_RDWR) == 0);
              QEL_CHILD_CHECK(!still_running_after(read, LONG_MS));
              QEL_CHILD_CHECK(::aio_return(&read) == 0);

              int p[2];
              QEL_CHILD_CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, p) == 0);
              aiocb read2 = request(p[0], &in);
              QEL_CHILD_CHECK(::aio_read(&read2) == 0);
              // Its helper inside read(): a close before that makes the
              // read fail with EBADF.
              QEL_CHILD_CHECK(qel_test::wait_until_blocked_in_read(p[0]));
              QEL_CHILD_CHECK(::close(p[0]) == 0);
              QEL_CHILD_CHECK(still_running_after(read2, SHORT_MS));
              QEL_CHILD_CHECK(::close(p[1]) == 0);
              QEL_CHILD_CHECK(!still_running_after(read2, LONG_MS));
              QEL_CHILD_CHECK(::aio_return(&read2) == 0);
              return 0;
            }));
}

TEST(POSIX_AIO_Platform, no_limit_on_requests_is_reported) {
  EXPECT_EQ(-1, ::sysconf(_SC_AIO_MAX));
}

} // namespace
