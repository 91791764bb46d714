/*
 * Exercises events in two forms, private to one process and shared through a named file. Tests set
 * an event up, then signal, pulse, reset or destroy it, and check return codes, errno and often
 * the fields of the record itself. Where a sleeping thread or process has to be woken, the test
 * first polls the waiter count, so the wake cannot come before the sleep. Timed waits that should
 * be woken get a long deadline, so a lost wake-up ends as a failed result rather than a hang.
 */
#include "qel/OS_NS_Thread.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Temp_Dir.h"

namespace {

// A deadline a little ahead, for waits that are meant to expire.
QEL_Time_Value soon() {
  // event_timedwait takes an absolute deadline unless told otherwise, so the offset is converted.
  return QEL_Time_Value(0, 20000).to_absolute_time();
}

// A deadline that only a broken test would reach.
QEL_Time_Value safety_net() {
  return QEL_Time_Value(60).to_absolute_time();
}

// Other threads, or another process for a shared event, change the count, so it is read under the
// event's own lock.
int waiting(QEL_event_t &event) {
  event.lock();
  int n = event.eventdata_->waiting_threads_;
  event.unlock();
  return n;
}

// The loop ends only once the count is reached, so the waiting threads must have been started
// before the call.
void wait_for_waiters(QEL_event_t &event, int count) {
  while (waiting(event) < count)
    QEL_OS::thr_yield();
}

// Returns 0 if the wait succeeded, otherwise its errno. Clearing errno first keeps an older value
// from passing for the result. A successful wait on an automatic event also uses up its signal.
int timed_wait_errno(QEL_event_t &event) {
  QEL_Time_Value deadline = soon();
  errno = 0;
  if (QEL_OS::event_timedwait(&event, &deadline) != -1)
    return 0;
  return errno;
}

class Event_Test : public ::testing::Test {
protected:
  void TearDown() override {
    // A null record means there is nothing to destroy, as when a test has finished with its event
    // and cleared the pointer.
    if (event_.eventdata_ != nullptr) {
      EXPECT_EQ(0, QEL_OS::event_destroy(&event_));
    }
  }
  QEL_event_t event_;
};

TEST_F(Event_Test, ManualPulseReleasesEveryWaiterAndLeavesEventUnset) {
  ASSERT_EQ(0, QEL_OS::event_init(&event_, USYNC_THREAD, nullptr, 1, 0));
  const int n = 3;
  // A wait returns 0 or -1, so -2 still being there would mean that a thread never stored its
  // result.
  int results[n] = {-2, -2, -2};
  std::vector<std::thread> waiters;
  for (int i = 0; i < n; ++i)
    waiters.emplace_back([this, &results, i] {
      QEL_Time_Value deadline = safety_net();
      results[i] = QEL_OS::event_timedwait(&event_, &deadline);
    });
  // A pulse does not last, so all three threads must be counted as waiting before it is sent. One
  // arriving later would sleep until its deadline.
  wait_for_waiters(event_, n);
  ASSERT_EQ(0, QEL_OS::event_pulse(&event_));
  for (std::thread &t : waiters)
    t.join();
  for (int r : results)
    EXPECT_EQ(0, r);
  // The waiters have been joined, so nothing else touches the record and it can be read without
  // the lock.
  EXPECT_EQ(0, event_.eventdata_->is_signaled_);
  EXPECT_EQ(0, event_.eventdata_->waiting_threads_);
  EXPECT_EQ(0, event_.eventdata_->signal_count_);
  EXPECT_EQ(ETIME, timed_wait_errno(event_));
}

TEST_F(Event_Test, PulseWithoutWaitersOnlyClears) {
  // The last two arguments make a manual event that starts out set, which gives the pulse
  // something to clear.
  ASSERT_EQ(0, QEL_OS::event_init(&event_, USYNC_THREAD, nullptr, 1, 1));
  ASSERT_EQ(0, QEL_OS::event_pulse(&event_));
  EXPECT_EQ(0, event_.eventdata_->is_signaled_);
  EXPECT_EQ(0, event_.eventdata_->signal_count_);
  EXPECT_EQ(ETIME, timed_wait_errno(event_));
}

// A signal followed by a pulse with nobody waiting leaves the event not set,
// so the next wait must time out, for either kind of event.
TEST_F(Event_Test, PulseAfterSignalWithoutWaitersLeavesNothingBehind) {
  for (int manual_reset : {0, 1}) {
    SCOPED_TRACE(manual_reset ? "manual" : "automatic");
    ASSERT_EQ(
        0, QEL_OS::event_init(&event_, USYNC_THREAD, nullptr, manual_reset, 0));
    ASSERT_EQ(0, QEL_OS::event_signal(&event_));
    ASSERT_EQ(0, QEL_OS::event_pulse(&event_));
    EXPECT_EQ(ETIME, timed_wait_errno(event_));
    ASSERT_EQ(0, QEL_OS::event_destroy(&event_));
    // TearDown goes by this pointer, so clearing it prevents a second destroy of the same event.
    event_.eventdata_ = nullptr;
  }
}

// Destroying an event that a thread still waits on releases the waiter
// instead of hanging in the native destroy calls.
TEST_F(Event_Test, DestroyReleasesASleepingWaiter) {
  ASSERT_EQ(0, QEL_OS::event_init(&event_, USYNC_THREAD, nullptr, 0, 0));
  int result = -1;
  // This wait has no deadline, so the join below depends on the destroy waking the thread.
  std::thread waiter([&] { result = QEL_OS::event_wait(&event_); });
  wait_for_waiters(event_, 1);
  EXPECT_EQ(0, QEL_OS::event_destroy(&event_));
  waiter.join();
  EXPECT_EQ(0, result);
}

TEST_F(Event_Test, ManualEventStaysSetUntilReset) {
  ASSERT_EQ(0, QEL_OS::event_init(&event_, USYNC_THREAD, nullptr, 1, 0));
  ASSERT_EQ(0, QEL_OS::event_signal(&event_));
  // Waiting does not use up a manual event, so this wait and the next both pass. Only after the
  // reset does a wait time out.
  EXPECT_EQ(0, timed_wait_errno(event_));
  EXPECT_EQ(0, QEL_OS::event_wait(&event_));
  ASSERT_EQ(0, QEL_OS::event_reset(&event_));
  EXPECT_EQ(ETIME, timed_wait_errno(event_));
}

TEST_F(Event_Test, AutoEventSignalledWithoutWaiterLetsExactlyOneThrough) {
  ASSERT_EQ(0, QEL_OS::event_init(&event_, USYNC_THREAD, nullptr, 0, 0));
  ASSERT_EQ(0, QEL_OS::event_signal(&event_));
  // The first wait consumes the stored signal and returns 0, so the second finds the event unset
  // and reports ETIME.
  EXPECT_EQ(0, timed_wait_errno(event_));
  EXPECT_EQ(ETIME, timed_wait_errno(event_));
}

// Whether it is signalled or pulsed, an automatic event lets out the one
// thread waiting and is not left set behind it.
TEST_F(Event_Test, AutoEventWakesAWaiterAndStaysUnset) {
  struct Case {
    const char *name;
    // Both calls have the same signature, so one test body can run with either.
    int (*wake)(QEL_event_t *);
  };
  for (const Case &c : {Case{"signal", QEL_OS::event_signal},
                        Case{"pulse", QEL_OS::event_pulse}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, QEL_OS::event_init(&event_, USYNC_THREAD, nullptr, 0, 0));
    int result = -2;
    std::thread waiter([&] {
      QEL_Time_Value deadline = safety_net();
      result = QEL_OS::event_timedwait(&event_, &deadline);
    });
    wait_for_waiters(event_, 1);
    ASSERT_EQ(0, c.wake(&event_));
    waiter.join();
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, event_.eventdata_->is_signaled_);
    EXPECT_EQ(ETIME, timed_wait_errno(event_));
    ASSERT_EQ(0, QEL_OS::event_destroy(&event_));
    event_.eventdata_ = nullptr;
  }
}

TEST_F(Event_Test, RelativeTimeoutExpiresWithEtime) {
  ASSERT_EQ(0, QEL_OS::event_init(&event_, USYNC_THREAD, nullptr, 0, 0));
  QEL_Time_Value relative(0, 10000);
  errno = 0;
  // The final 0 marks the time as an interval from now instead of an absolute deadline.
  EXPECT_EQ(-1, QEL_OS::event_timedwait(&event_, &relative, 0));
  EXPECT_EQ(ETIME, errno);
  // A waiter that gives up must take itself off the count, or the record would go on listing a
  // thread that has left.
  EXPECT_EQ(0, event_.eventdata_->waiting_threads_);
}

TEST(Event, DestroyWithoutRecordIsInvalid) {
  QEL_event_t event;
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::event_destroy(&event));
  EXPECT_EQ(EINVAL, errno);
}

// ------------------------------------------------------------ shared events

class Shared_Event_Test : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running without a directory.
    ASSERT_FALSE(dir_.path().empty());
    name_ = dir_.file("event");
  }
  bool exists() const { return qel_test::exists(name_); }
  qel_test::TempDir dir_;
  std::string name_;
};

TEST_F(Shared_Event_Test, OtherProcessWaitsOnTheCreatorsRecord) {
  QEL_event_t event;
  ASSERT_EQ(0, QEL_OS::event_init(&event, USYNC_PROCESS, nullptr, 0, 0,
                                  name_.c_str()));
  // Only the creating handle holds the name. Its destroy removes the file, while an opener's
  // destroy leaves the file in place.
  ASSERT_NE(nullptr, event.name_);
  EXPECT_EQ(USYNC_PROCESS, event.eventdata_->type_);
  // Only the finished record is visible: no temporary file is left over.
  EXPECT_EQ(std::vector<std::string>{"event"}, dir_.entries());
  struct stat st;
  ASSERT_EQ(0, stat(name_.c_str(), &st));
  EXPECT_EQ(sizeof(QEL_eventdata_t), static_cast<size_t>(st.st_size));
  EXPECT_EQ(0644u, st.st_mode & 0777);

  // The child reports through its return code: 10 to 14 each stand for one failed step, and 0
  // means that all of them passed.
  const pid_t pid = qel_test::spawn([&] {
    QEL_event_t opened;
    if (QEL_OS::event_init(&opened, USYNC_PROCESS, nullptr, 0, 0,
                           name_.c_str()) != 0)
      return 10;
    // The child also inherits the parent's mapping, so an equal address would mean that it had not
    // mapped the file for itself.
    if (opened.name_ != nullptr || opened.eventdata_ == event.eventdata_)
      return 11;
    QEL_Time_Value deadline = safety_net();
    if (QEL_OS::event_timedwait(&opened, &deadline) != 0)
      return 12;
    if (QEL_OS::event_destroy(&opened) != 0)
      return 13;
    return exists() ? 0 : 14;
  });
  ASSERT_NE(-1, pid);

  // Signal only once the child is inside its wait, so it is woken through
  // the shared condition rather than finding the event already set.
  while (waiting(event) < 1 && !qel_test::has_ended(pid))
    QEL_OS::thr_yield();
  // A child that has already ended failed before or during its wait, and wait_child then shows its
  // code.
  if (!qel_test::has_ended(pid)) {
    EXPECT_EQ(0, QEL_OS::event_signal(&event));
  }
  EXPECT_EQ(0, qel_test::wait_child(pid));

  EXPECT_TRUE(exists());
  EXPECT_EQ(0, QEL_OS::event_destroy(&event));
  EXPECT_FALSE(exists());
  EXPECT_EQ(nullptr, event.name_);
  EXPECT_EQ(nullptr, event.eventdata_);
}

TEST_F(Shared_Event_Test, SecondInitInSameProcessOpensTheSameRecord) {
  QEL_event_t creator, opener;
  ASSERT_EQ(0, QEL_OS::event_init(&creator, USYNC_PROCESS, nullptr, 1, 0,
                                  name_.c_str()));
  // The opener asks for an automatic event although the creator made a manual one, so the two
  // settings can be told apart.
  ASSERT_EQ(0, QEL_OS::event_init(&opener, USYNC_PROCESS, nullptr, 0, 0,
                                  name_.c_str()));
  EXPECT_EQ(nullptr, opener.name_);
  // The opener's arguments do not touch the creator's record.
  EXPECT_EQ(1, opener.eventdata_->manual_reset_);
  ASSERT_EQ(0, QEL_OS::event_signal(&creator));
  EXPECT_EQ(1, opener.eventdata_->is_signaled_);
  EXPECT_EQ(0, timed_wait_errno(opener));
  EXPECT_EQ(0, QEL_OS::event_destroy(&opener));
  EXPECT_TRUE(exists());
  EXPECT_EQ(0, QEL_OS::event_destroy(&creator));
  EXPECT_FALSE(exists());
}

TEST_F(Shared_Event_Test, FileTooShortForARecordIsRefused) {
  int fd = open(name_.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_NE(-1, fd);
  // The file is left at 0 bytes, shorter than one QEL_eventdata_t.
  close(fd);
  QEL_event_t event;
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::event_init(&event, USYNC_PROCESS, nullptr, 0, 0,
                                   name_.c_str()));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(nullptr, event.eventdata_);
}

TEST_F(Shared_Event_Test, MissingNameOrDirectoryFails) {
  QEL_event_t event;
  errno = 0;
  // A process-shared event needs a name, and without one the call fails with EINVAL. A name in a
  // directory that does not exist gives ENOENT instead.
  EXPECT_EQ(-1, QEL_OS::event_init(&event, USYNC_PROCESS));
  EXPECT_EQ(EINVAL, errno);
  const std::string nowhere = dir_.file("missing/event");
  errno = 0;
  EXPECT_EQ(-1, QEL_OS::event_init(&event, USYNC_PROCESS, nullptr, 0, 0,
                                   nowhere.c_str()));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(nullptr, event.eventdata_);
}

} // namespace
