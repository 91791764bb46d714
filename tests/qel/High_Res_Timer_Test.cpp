#include "qel/High_Res_Timer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "Test_Paths.h"
#include "support/Child_Process.h"
#include "support/Temp_Dir.h"

namespace {

const char *const scale_variable = "QEL_TEST_HRT_SCALE";

std::string data_file(const char *name) {
  return std::string(QEL_TEST_DATA_DIR) + "/" + name;
}

// A timer whose counter readings are set by hand.
class Set_Timer : public QEL_High_Res_Timer {
public:
  Set_Timer(uint64_t start, uint64_t end, uint64_t total = 0) {
    start_ = start;
    end_ = end;
    total_ = total;
  }
};

int set_env_factor(const char *value) {
  ::setenv(scale_variable, value, 1);
  const int result =
      QEL_High_Res_Timer::get_env_global_scale_factor(scale_variable);
  ::unsetenv(scale_variable);
  return result;
}

// Sets the process-wide factor for a scope the way callers do, through the
// environment, once it has been determined; the determined one comes back
// at the end.
class Scale_Factor {
public:
  explicit Scale_Factor(uint32_t factor)
      : previous_(QEL_High_Res_Timer::global_scale_factor()) {
    set_env_factor(std::to_string(factor).c_str());
  }
  ~Scale_Factor() { set_env_factor(std::to_string(previous_).c_str()); }

private:
  uint32_t previous_;
};

void sleep_ms(long ms) {
  timespec ts = {0, ms * 1000000};
  while (::nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

TEST(High_Res_Timer, CpuinfoFixtures) {
  struct Case {
    const char *file;
    uint32_t factor;
  } const cases[] = {
      // The first "cpu MHz" line decides, ahead of the bogomips.
      {"x86_64.cpuinfo", 2394},
      {"pentium3.cpuinfo", 1000},
      // Bogomips of a processor not known to match its clock: nothing.
      {"athlon.cpuinfo", 1},
      {"alpha.cpuinfo", 1325},
      {"arm64.cpuinfo", 1},
      {"no-such.cpuinfo", 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.factor,
              QEL_High_Res_Timer::get_cpuinfo(data_file(c.file).c_str()))
        << c.file;
  EXPECT_EQ(1u, QEL_High_Res_Timer::get_cpuinfo(nullptr));
}

TEST(High_Res_Timer, CpuinfoLines) {
  // A 127-character line start; what follows on the same line is its tail.
  const std::string long_start = "flags\t\t: " + std::string(118, 'a');
  struct Case {
    std::string text;
    uint32_t factor;
  } const cases[] = {
      {"", 1},
      {"cpu MHz\t\t: 0.000\ncpu MHz\t\t: 1500.5\n", 1501},
      {"cpu MHz\t\t: 2394.49\n", 2394},
      {"cpu MHz\t\t: nan\ncpu MHz\t\t: 800\n", 800},
      {"cpu MHz\t\t: 1e12\nbogomips\t: 500\n", 1},
      {long_start + "cpu MHz : 999\ncpu MHz\t\t: 2000\n", 2000},
      {"model name\t: Pentium 4\nbogomips\t: 1000.49\n", 1},
      {"model name\t: Pentium IIII\nbogomips\t: 1000.49\n", 1},
      {"model name\t: Pentium II (Deschutes)\nBogoMIPS\t: 333.41\n", 333},
      {"model name\t: Pentium Pro\nbogomips\t: 199.8\ncpu MHz\t\t: 150\n", 200},
      {"cpu\t\t: AlphaServer\nBogoMIPS\t: 500.0\n", 500},
      {"cpu\t\t: Alpha\nbogomips\t: -5\n", 1},
      {"cpu\t\t: POWER9\nbogomips\t: 500\n", 1},
  };
  qel_test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("cpuinfo");
  for (const Case &c : cases) {
    FILE *fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, fp);
    std::fputs(c.text.c_str(), fp);
    std::fclose(fp);
    EXPECT_EQ(c.factor, QEL_High_Res_Timer::get_cpuinfo(path.c_str()))
        << c.text;
  }
}

TEST(High_Res_Timer, Conversions) {
  Scale_Factor factor(3);
  uint64_t ns = 0;
  QEL_Time_Value tv;
  timespec ts;

  // The integer quotient 1024000 / 3 = 341333 is what the nanoseconds use.
  Set_Timer small(1000, 4000, 3000);
  small.elapsed_time(ns);
  EXPECT_EQ(999999u, ns);
  small.elapsed_time_incr(ns);
  EXPECT_EQ(999999u, ns);
  small.elapsed_time(tv);
  EXPECT_EQ(QEL_Time_Value(0, 1000), tv);
  small.elapsed_time_incr(tv);
  EXPECT_EQ(QEL_Time_Value(0, 1000), tv);
  small.elapsed_time(ts);
  EXPECT_EQ(0, ts.tv_sec);
  EXPECT_EQ(1000000, ts.tv_nsec);

  Set_Timer big(0, 3000000001u);
  big.elapsed_time(tv);
  EXPECT_EQ(QEL_Time_Value(1000, 0), tv);
  big.elapsed_time(ts);
  EXPECT_EQ(1000, ts.tv_sec);
  EXPECT_EQ(333, ts.tv_nsec);
  big.elapsed_time(ns);
  EXPECT_EQ(999999023770u, ns);

  // A counter that ran backwards measures nothing.
  Set_Timer backwards(5000, 4000);
  backwards.elapsed_time(ns);
  EXPECT_EQ(0u, ns);
  backwards.elapsed_time(tv);
  EXPECT_EQ(QEL_Time_Value::zero, tv);
}

TEST(High_Res_Timer, ConversionsAtARealisticFactor) {
  Scale_Factor factor(2394);
  // 1.5 s and half a microsecond.
  Set_Timer timer(10, 10 + 2394 * 1500000u + 1197, 2394);
  QEL_Time_Value tv;
  timespec ts;
  uint64_t ns = 0;
  timer.elapsed_time(tv);
  EXPECT_EQ(QEL_Time_Value(1, 500000), tv);
  timer.elapsed_time(ts);
  EXPECT_EQ(1, ts.tv_sec);
  EXPECT_EQ(500000500, ts.tv_nsec);
  timer.elapsed_time(ns);
  EXPECT_EQ(1497419444u, ns);
  timer.elapsed_time_incr(tv);
  EXPECT_EQ(QEL_Time_Value(0, 1), tv);

  timer.reset();
  timer.elapsed_time(ns);
  EXPECT_EQ(0u, ns);
  timer.elapsed_time_incr(ns);
  EXPECT_EQ(0u, ns);
}

// What a print function writes to a handle.
template <typename F> std::string written(F print) {
  int fd[2];
  if (::pipe(fd) != 0)
    return "<pipe failed>";
  print(fd[1]);
  ::close(fd[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(fd[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<size_t>(n));
  ::close(fd[0]);
  return out;
}

TEST(High_Res_Timer, PrintForms) {
  // At 1000 ticks per microsecond a tick is exactly a nanosecond.
  Scale_Factor factor(1000);
  const Set_Timer timer(0, 1500000000u, 1200000000u);
  EXPECT_EQ("label: total   1.500000 secs\n",
            written([&](int h) { timer.print_ave("label:", 1, h); }));
  EXPECT_EQ(" total   1.500000 secs\n",
            written([&](int h) { timer.print_ave(nullptr, 0, h); }));
  EXPECT_EQ("x count = 3, total (secs 1, usecs 500000), avg usecs = 500000\n",
            written([&](int h) { timer.print_ave("x", 3, h); }));
  EXPECT_EQ(" count = 4, total (secs 1, usecs 500000), avg usecs = 300000\n",
            written([&](int h) { timer.print_total("", 4, h); }));
  EXPECT_EQ(" total   1.500000 secs\n",
            written([&](int h) { timer.print_total("", 1, h); }));

  // 1.9999996 s rounds to whole seconds, not to a million microseconds.
  const Set_Timer carry(0, 1999999600u);
  EXPECT_EQ(" total   2.000000 secs\n",
            written([&](int h) { carry.print_ave("", 1, h); }));
  EXPECT_EQ(" count = 2, total (secs 2, usecs 0), avg usecs = 1000000\n",
            written([&](int h) { carry.print_ave("", 2, h); }));
}

// Real intervals; the factor of the processor information need not be the
// counter's rate on a virtual machine, so only half the slept time is
// required.
TEST(High_Res_Timer, MeasuresRealIntervals) {
  QEL_High_Res_Timer timer;
  timer.start();
  sleep_ms(20);
  timer.stop();
  QEL_Time_Value tv;
  timer.elapsed_time(tv);
  EXPECT_GE(tv, QEL_Time_Value(0, 10000));
  EXPECT_LT(tv, QEL_Time_Value(60));
  uint64_t ns = 0;
  timer.elapsed_time(ns);
  EXPECT_GE(ns, 10000000u);

  for (int i = 0; i < 2; ++i) {
    timer.start_incr();
    sleep_ms(10);
    timer.stop_incr();
  }
  timer.elapsed_time_incr(tv);
  EXPECT_GE(tv, QEL_Time_Value(0, 10000));
  EXPECT_LT(tv, QEL_Time_Value(60));
}

TEST(High_Res_Timer, CalibrationIsOfTheRightOrder) {
  Scale_Factor restore(QEL_High_Res_Timer::global_scale_factor());
  const uint32_t factor = QEL_High_Res_Timer::calibrate(20000, 3);
  ASSERT_GT(factor, 0u);
  EXPECT_EQ(factor, QEL_High_Res_Timer::global_scale_factor());
  const uint32_t cpuinfo = QEL_High_Res_Timer::get_cpuinfo();
  if (cpuinfo >= 2) {
    EXPECT_GT(factor, cpuinfo / 10);
    EXPECT_LT(factor, cpuinfo * 10);
  } else {
    EXPECT_LT(factor, 100000u);
  }

  errno = 0;
  EXPECT_EQ(0u, QEL_High_Res_Timer::calibrate(20000, 0));
  EXPECT_EQ(EINVAL, errno);
  errno = 0;
  EXPECT_EQ(0u, QEL_High_Res_Timer::calibrate(999, 3));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(factor, QEL_High_Res_Timer::global_scale_factor());
}

TEST(High_Res_Timer, FactorFromTheEnvironment) {
  Scale_Factor restore(QEL_High_Res_Timer::global_scale_factor());
  ASSERT_EQ(0, set_env_factor("2500"));
  EXPECT_EQ(2500u, QEL_High_Res_Timer::global_scale_factor());
  for (const char *bad : {"0", "-5", "", "abc", "12abc", "4294967296"}) {
    errno = 0;
    EXPECT_EQ(-1, set_env_factor(bad)) << bad;
    EXPECT_EQ(EINVAL, errno) << bad;
  }
  EXPECT_EQ(2500u, QEL_High_Res_Timer::global_scale_factor());
  ASSERT_EQ(0, set_env_factor("4294967295"));
  EXPECT_EQ(4294967295u, QEL_High_Res_Timer::global_scale_factor());

  ::unsetenv(scale_variable);
  errno = 0;
  EXPECT_EQ(-1,
            QEL_High_Res_Timer::get_env_global_scale_factor(scale_variable));
  EXPECT_EQ(ENOENT, errno);
  errno = 0;
  EXPECT_EQ(-1, QEL_High_Res_Timer::get_env_global_scale_factor(nullptr));
  EXPECT_EQ(EINVAL, errno);
}

// The first determination of the factor is process-wide state that no
// test can undo, and a forked child inherits it: it is checked in fresh runs
// of this program, which do one check before the test framework starts and
// end with its result as their exit status.
const char *const fresh_variable = "QEL_TEST_HRT_FRESH";

int fresh_check(const std::string &which, uint32_t cpuinfo) {
  if (which == "environment") {
    if (set_env_factor("7") != 0)
      return 1;
    // Not yet determined: the first use reads the processor information.
    if (QEL_High_Res_Timer::global_scale_factor() != cpuinfo)
      return 2;
    if (set_env_factor("7") != 0 ||
        QEL_High_Res_Timer::global_scale_factor() != 7)
      return 3;
    return 0;
  }
  if (which == "constructor") {
    QEL_High_Res_Timer timer;
    if (set_env_factor("7") != 0)
      return 1;
    return QEL_High_Res_Timer::global_scale_factor() == 7 ? 0 : 2;
  }
  if (which == "threads") {
    std::vector<uint32_t> seen(4, 0);
    std::vector<std::thread> threads;
    for (uint32_t &s : seen)
      threads.emplace_back(
          [&s] { s = QEL_High_Res_Timer::global_scale_factor(); });
    for (std::thread &t : threads)
      t.join();
    for (uint32_t s : seen)
      if (s != cpuinfo)
        return 1;
    return 0;
  }
  return 100;
}

const int fresh_run = [] {
  const char *which = std::getenv(fresh_variable);
  if (which != nullptr)
    ::_exit(fresh_check(which, QEL_High_Res_Timer::get_cpuinfo()));
  return 0;
}();

// A host whose processor information gives no factor would make every
// fresh run calibrate for five seconds; that is not worth the wait.
class High_Res_Timer_Start : public ::testing::Test {
protected:
  void SetUp() override {
    const uint32_t cpuinfo = QEL_High_Res_Timer::get_cpuinfo();
    if (cpuinfo < 2 || cpuinfo == 7)
      GTEST_SKIP() << "no usable factor in the processor information";
  }

  static int run_fresh(const char *which) {
    const pid_t pid = qel_test::spawn([which] {
      ::setenv(fresh_variable, which, 1);
      ::execl("/proc/self/exe", "High_Res_Timer_Test", nullptr);
      return 127;
    });
    return pid == -1 ? -1 : qel_test::wait_child(pid);
  }
};

TEST_F(High_Res_Timer_Start, EnvironmentDoesNotDetermineTheFactor) {
  EXPECT_EQ(0, run_fresh("environment"));
}

TEST_F(High_Res_Timer_Start, ConstructorDeterminesTheFactor) {
  EXPECT_EQ(0, run_fresh("constructor"));
}

TEST_F(High_Res_Timer_Start, ConcurrentFirstUseAgrees) {
  EXPECT_EQ(0, run_fresh("threads"));
}

} // namespace
