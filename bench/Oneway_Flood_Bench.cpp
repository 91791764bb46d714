// Floods of oneways from a client with no thread in orb->run(), our client
// beside omniORB 4.2.5's against the same server in the same run:
// - 10,000 oneways of 64 KiB, then one twoway;
// - 100,000 oneways of 16 octets, then one twoway.
// The oneway is the examples' Bank::Account::note(in string memo) with a
// memo of 65,536 or 16 characters, the twoway balance(). Both clients are
// the same code (bench/support/Oneway_Flood_Client.h) over each ORB's Bank
// stub, each run as a program of its own; the server is ours (bench/
// servers/Oneway_Count_Server.cpp, one process for the whole run), which
// counts the notes and their octets in memory it shares with this
// program, so that what arrived is known whatever became of the client.
//
// Our client runs with each flushing strategy (leader_follower, reactive,
// blocking) and the default sync scope or "none", through the factories'
// directives, e.g.
//   -ORBSvcConfDirective 'static Resource_Factory "-ORBFlushingStrategy
//   blocking"' -ORBSvcConfDirective 'static Client_Strategy_Factory
//   "-ORBDefaultSyncScope none"'
// omniORB's with its defaults. Each repetition runs both clients, one
// after the other, the order swapped each time.
//
// The time is the client's own, from its first oneway until orb->destroy()
// returned (a first twoway opens the connection before). The peak is the
// client's peak resident memory (VmHWM), read by the client itself after
// orb->destroy(), or read here before a client that did not end in time is
// killed (for one that died without saying: the rusage of its process,
// which also counts this program's memory at the fork). Counters:
//   peak_MiB, peak_up_MiB  our client's peak, and the same minus the peak
//                          of the same client with the same options that
//                          sends no oneway (one run per row, taken first)
//   arrived                the notes the server counted (all, or an error)
//   before_reply           those the server had counted when it answered
//                          the last twoway
//   omni_s, omni_peak_MiB, omni_peak_up_MiB  omniORB's client
//   time_ratio, peak_ratio ours / omniORB's, per repetition
// with the mean, median, stddev, cv, min and max of the three repetitions.
// A repetition in which our client raised an exception, lost oneways,
// sent damaged ones or did not end within the limit (20 s, 50 times what
// omniORB's client takes; QEL_FLOOD_CLIENT_LIMIT_S=N sets another) ends in
// an error that gives its figures (for a client killed at the limit, also
// how long the server's count had stood still), and the next one runs. A
// summary after the run gives every row's medians, the ratios with their
// lowest and highest, the arrivals and how our client's runs ended ("ok",
// "lost oneways", the exception raised, or killed at the limit: "arrivals
// stopped" when the server's count had stood still for a second or more,
// "while arriving" when not).
//
// Run (about a minute when every client ends, up to six minutes when
// clients stall):
//   cmake --build build --target Oneway_Flood_Bench
//   build/bench/Oneway_Flood_Bench
// --benchmark_filter=64KiB (or 16B, blocking, none, ...) picks rows.
// Without omniORB's program (built with the interoperability tests) our
// client runs alone, without ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Echo_Peer_Process.h"
#include "support/Peak_Memory.h"
#include "support/Ratio_Report.h"

namespace {

using Clock = std::chrono::steady_clock;

// A client still running after this long (QEL_FLOOD_CLIENT_LIMIT_S, 20 s
// by default: 50 times what omniORB's takes) is killed and reported.
int client_limit_s() {
  static const int limit = [] {
    const char *const text = std::getenv("QEL_FLOOD_CLIENT_LIMIT_S");
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : 20;
  }();
  return limit;
}
// What arrived is counted once the server's count reaches what was sent,
// or has not moved for this long.
constexpr int quiet_ms = 500;
constexpr int repetitions = 3;

struct Load {
  const char *name;
  long count;
  long octets;
};
const Load large_load{"64KiB", 10000, 64 * 1024};
const Load small_load{"16B", 100000, 16};

// Our server in a process of its own and the counts it shares with us:
// the notes, then their octets.
class Counting_Server {
public:
  Counting_Server() {
    // Not close-on-exec: the server maps it.
    fd_ = ::memfd_create("oneway-counts", 0);
    if (fd_ == -1 || ::ftruncate(fd_, 4096) != 0)
      return;
    void *const shared =
        ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (shared == MAP_FAILED)
      return;
    counts_ = static_cast<uint64_t *>(shared);
    if (*QEL_ONEWAY_COUNT_SERVER != '\0')
      process_.reset(new zot_test::Echo_Peer_Process(QEL_ONEWAY_COUNT_SERVER,
                                                     {std::to_string(fd_)}));
  }
  ~Counting_Server() {
    process_.reset();
    if (counts_ != nullptr)
      ::munmap(counts_, 4096);
    if (fd_ != -1)
      ::close(fd_);
  }
  Counting_Server(const Counting_Server &) = delete;
  Counting_Server &operator=(const Counting_Server &) = delete;

  bool ready() const {
    return counts_ != nullptr && process_ && !process_->ior().empty();
  }
  const std::string &ior() const { return process_->ior(); }
  uint64_t notes() const {
    return __atomic_load_n(&counts_[0], __ATOMIC_ACQUIRE);
  }
  uint64_t octets() const {
    return __atomic_load_n(&counts_[1], __ATOMIC_ACQUIRE);
  }

private:
  int fd_ = -1;
  uint64_t *counts_ = nullptr;
  std::unique_ptr<zot_test::Echo_Peer_Process> process_;
};

std::unique_ptr<Counting_Server> &server_holder() {
  static std::unique_ptr<Counting_Server> held;
  return held;
}

Counting_Server &server() {
  std::unique_ptr<Counting_Server> &held = server_holder();
  if (!held)
    held.reset(new Counting_Server);
  return *held;
}

// One client's run.
struct Run {
  enum Ending { finished, raised, hung, died } ending = died;
  std::string why;       // raised: exception and minor; died: how
  double seconds = 0;    // finished
  double peak_mib = 0;   // the client's own, or its process's rusage
  long before_reply = 0; // finished
  long sent = 0;         // raised: the oneways sent before it
  long arrived = 0;      // the server's count
  bool intact = true;    // the notes' octets all there
  double stalled_s = 0;  // hung: how long the server's count had stood still
  double cpu_s = 0;      // the client's processor time
};

// The notes counted since `before`, once `expected` arrived or the count
// stood still for `quiet_ms`.
long settled_arrivals(uint64_t before, long expected) {
  uint64_t seen = server().notes();
  Clock::time_point moved = Clock::now();
  const Clock::time_point limit =
      Clock::now() + std::chrono::seconds(client_limit_s());
  while (static_cast<long>(seen - before) < expected && Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const uint64_t now = server().notes();
    if (now != seen) {
      seen = now;
      moved = Clock::now();
    } else if (Clock::now() - moved >= std::chrono::milliseconds(quiet_ms)) {
      break;
    }
  }
  return static_cast<long>(seen - before);
}

// What a client said on its output, and how its run ended.
struct Watch {
  std::string output;
  bool in_time = true;  // the output ended before the limit
  long peak_kib = -1;   // when it did not: read before the kill
  double stalled_s = 0; // when it did not: since the count last moved
};

// Reads the client's output until it ends, or kills the client at
// `limit`, its peak read first.
Watch watch(pid_t pid, int fd, Clock::time_point limit) {
  Watch seen;
  uint64_t notes = server().notes();
  Clock::time_point moved = Clock::now();
  for (;;) {
    const uint64_t now = server().notes();
    if (now != notes) {
      notes = now;
      moved = Clock::now();
    }
    const long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          limit - Clock::now())
                          .count();
    if (left <= 0) {
      seen.in_time = false;
      seen.peak_kib = qel_bench::peak_kib(pid);
      seen.stalled_s =
          std::chrono::duration<double>(Clock::now() - moved).count();
      ::kill(pid, SIGKILL);
      return seen;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, 250L)));
    if (ready < 0 && errno != EINTR)
      return seen;
    if (ready <= 0)
      continue;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0)
      return seen;
    seen.output.append(buffer, static_cast<size_t>(n));
  }
}

// Runs `program` sending `count` notes of the load's size to the server.
Run run_client(const std::string &program,
               const std::vector<std::string> &options, const Load &load,
               long count) {
  const uint64_t notes_before = server().notes();
  const uint64_t octets_before = server().octets();
  std::vector<std::string> words = {program, std::to_string(count),
                                    std::to_string(load.octets),
                                    server().ior()};
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char *> argv;
  for (std::string &word : words)
    argv.push_back(&word[0]);
  argv.push_back(nullptr);
  Run run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    run.why = "no pipe";
    return run;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  if (pid == -1) {
    ::close(out[0]);
    run.why = "no fork";
    return run;
  }
  const Watch seen =
      watch(pid, out[0], Clock::now() + std::chrono::seconds(client_limit_s()));
  ::close(out[0]);
  const std::string &output = seen.output;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;
  run.cpu_s =
      static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) /
          1e6;

  long long nanoseconds = 0;
  long peak_kib = seen.peak_kib, number = 0;
  char name[64] = "", minor[32] = "";
  if (!seen.in_time) {
    run.ending = Run::hung;
    run.stalled_s = seen.stalled_s;
  } else if (std::sscanf(output.c_str(), "ok %lld %ld %ld", &nanoseconds,
                         &peak_kib, &number) == 3 &&
             WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.ending = Run::finished;
    run.seconds = static_cast<double>(nanoseconds) / 1e9;
    run.before_reply = number;
  } else if (std::sscanf(output.c_str(), "failed %63s %31s %ld %ld", name,
                         minor, &number, &peak_kib) == 4) {
    run.ending = Run::raised;
    run.why = std::string(name) + " " + minor;
    run.sent = number;
  } else {
    run.why = WIFSIGNALED(status)
                  ? "killed by signal " + std::to_string(WTERMSIG(status))
                  : "exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (peak_kib > 0)
    run.peak_mib = static_cast<double>(peak_kib) / 1024;
  run.arrived = settled_arrivals(notes_before, count);
  run.intact =
      server().octets() - octets_before ==
      static_cast<uint64_t>(run.arrived) * static_cast<uint64_t>(load.octets);
  return run;
}

// The peak of `program` with `options` sending no oneway, taken once;
// NaN when that run did not finish.
double idle_peak_mib(const std::string &program,
                     const std::vector<std::string> &options) {
  static std::map<std::vector<std::string>, double> peaks;
  std::vector<std::string> key = options;
  key.insert(key.begin(), program);
  const auto found = peaks.find(key);
  if (found != peaks.end())
    return found->second;
  const Run idle = run_client(program, options, small_load, 0);
  const double peak = idle.ending == Run::finished ? idle.peak_mib : NAN;
  peaks[key] = peak;
  return peak;
}

// Our client's configuration.
struct Config {
  const char *flushing;
  bool scope_none;
};

std::vector<std::string> our_options(const Config &config) {
  std::vector<std::string> options = {
      "-ORBSvcConfDirective",
      std::string("static Resource_Factory \"-ORBFlushingStrategy ") +
          config.flushing + "\""};
  if (config.scope_none) {
    options.push_back("-ORBSvcConfDirective");
    options.push_back(
        "static Client_Strategy_Factory \"-ORBDefaultSyncScope none\"");
  }
  return options;
}

// Every repetition of a row, for the summary.
struct Row {
  std::string name;
  Config config;
  const Load *load;
  std::vector<Run> ours, omni;
  double ours_idle = NAN, omni_idle = NAN; // peaks without a oneway
};

std::vector<Row> &rows() {
  static std::vector<Row> all;
  return all;
}

std::string describe(const Run &run, long count) {
  char text[256];
  switch (run.ending) {
  case Run::finished:
    std::snprintf(text, sizeof text, "%.3f s, %ld counted before the reply",
                  run.seconds, run.before_reply);
    break;
  case Run::raised:
    std::snprintf(text, sizeof text, "%s after %ld of %ld oneways",
                  run.why.c_str(), run.sent, count);
    break;
  case Run::hung:
    std::snprintf(text, sizeof text,
                  "no end within %d s (killed after %.1f s of processor "
                  "time; the server's count had not moved for %.1f s)",
                  client_limit_s(), run.cpu_s, run.stalled_s);
    break;
  case Run::died:
    std::snprintf(text, sizeof text, "no report (%s)", run.why.c_str());
    break;
  }
  std::string all = text;
  std::snprintf(text, sizeof text, "; %ld of %ld arrived%s; peak %.1f MiB",
                run.arrived, count, run.intact ? "" : ", damaged",
                run.peak_mib);
  return all + text;
}

bool sound(const Run &run, long count) {
  return run.ending == Run::finished && run.arrived == count && run.intact;
}

void oneway_flood(benchmark::State &state, size_t index) {
  Row &row = rows()[index];
  const Load &load = *row.load;
  if (!server().ready()) {
    state.SkipWithError("the server is not available");
    return;
  }
  const std::string ours_program = QEL_ONEWAY_FLOOD_CLIENT;
  const std::string omni_program = QEL_OMNI_ONEWAY_FLOOD_CLIENT;
  const std::vector<std::string> options = our_options(row.config);
  const double ours_idle = idle_peak_mib(ours_program, options);
  const double omni_idle =
      omni_program.empty() ? NAN : idle_peak_mib(omni_program, {});
  row.ours_idle = ours_idle;
  row.omni_idle = omni_idle;
  for (auto _ : state) {
    const bool omni_first = row.ours.size() % 2 == 1;
    Run omni;
    if (!omni_program.empty() && omni_first)
      omni = run_client(omni_program, {}, load, load.count);
    const Run ours = run_client(ours_program, options, load, load.count);
    if (!omni_program.empty() && !omni_first)
      omni = run_client(omni_program, {}, load, load.count);
    row.ours.push_back(ours);
    if (!omni_program.empty())
      row.omni.push_back(omni);

    state.SetIterationTime(ours.ending == Run::finished ? ours.seconds : 0);
    if (!sound(ours, load.count)) {
      state.SkipWithError(("ours: " + describe(ours, load.count)).c_str());
      continue;
    }
    state.counters["peak_MiB"] = ours.peak_mib;
    state.counters["peak_up_MiB"] = ours.peak_mib - ours_idle;
    state.counters["arrived"] = static_cast<double>(ours.arrived);
    state.counters["before_reply"] = static_cast<double>(ours.before_reply);
    if (omni_program.empty())
      continue;
    if (!sound(omni, load.count)) {
      state.SkipWithError(("omniORB: " + describe(omni, load.count)).c_str());
      continue;
    }
    state.counters["omni_s"] = omni.seconds;
    state.counters["omni_peak_MiB"] = omni.peak_mib;
    state.counters["omni_peak_up_MiB"] = omni.peak_mib - omni_idle;
    state.counters["time_ratio"] = ours.seconds / omni.seconds;
    state.counters["peak_ratio"] = ours.peak_mib / omni.peak_mib;
  }
}

double lowest(const std::vector<double> &v) {
  return v.empty() ? NAN : *std::min_element(v.begin(), v.end());
}
double highest(const std::vector<double> &v) {
  return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
}

void register_rows() {
  static const char *const strategies[] = {"leader_follower", "reactive",
                                           "blocking"};
  for (const Load *load : {&large_load, &small_load})
    for (bool none : {false, true})
      for (const char *flushing : strategies) {
        rows().push_back(Row{std::string("Oneway_Flood/") + load->name + "/" +
                                 flushing + (none ? "/none" : "/default_scope"),
                             Config{flushing, none},
                             load,
                             {},
                             {}});
      }
  for (size_t i = 0; i < rows().size(); ++i)
    benchmark::RegisterBenchmark(rows()[i].name.c_str(), oneway_flood, i)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->ComputeStatistics("min", lowest)
        ->ComputeStatistics("max", highest);
}

double median_of(std::vector<double> v) {
  if (v.empty())
    return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "median (lowest..highest)" of `v`, "-" when empty.
std::string spread(const std::vector<double> &v) {
  if (v.empty())
    return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f (%.2f..%.2f)", median_of(v), lowest(v),
                highest(v));
  return text;
}

// What happened to our client in the row's repetitions.
std::string outcomes(const Row &row) {
  std::map<std::string, int> seen;
  long least = -1, most = -1;
  for (const Run &run : row.ours) {
    std::string what;
    switch (run.ending) {
    case Run::finished:
      what = run.arrived == row.load->count ? "ok" : "lost oneways";
      break;
    case Run::raised:
      what = run.why.substr(0, run.why.find(' '));
      break;
    case Run::hung:
      what = run.stalled_s < 1 ? "killed while arriving"
                               : "killed, arrivals stopped";
      break;
    case Run::died:
      what = run.why;
      break;
    }
    if (!run.intact)
      what += ", damaged";
    ++seen[what];
    least = least == -1 ? run.arrived : std::min(least, run.arrived);
    most = std::max(most, run.arrived);
  }
  std::string text;
  for (const auto &kind : seen)
    text += (text.empty() ? "" : ", ") + kind.first + " x" +
            std::to_string(kind.second);
  char arrived[64];
  if (least == most)
    std::snprintf(arrived, sizeof arrived, "%ld", least);
  else
    std::snprintf(arrived, sizeof arrived, "%ld..%ld", least, most);
  return std::string(arrived) + " of " + std::to_string(row.load->count) +
         "; " + text;
}

void print_summary() {
  std::printf("\nOneway floods, our client beside omniORB's: medians of the "
              "repetitions (lowest..highest); times and ratios of the runs "
              "in which both clients ended\n");
  std::printf("  %-42s %-8s %-8s %-24s %-16s %-16s %-24s %s\n", "row", "ours s",
              "omni s", "time ratio", "ours MiB (up)", "omni MiB (up)",
              "peak ratio", "arrived (ours); endings");
  for (const Row &row : rows()) {
    if (row.ours.empty())
      continue;
    std::vector<double> ours_s, omni_s, time_ratio, ours_mib, omni_mib,
        peak_ratio;
    for (size_t i = 0; i < row.ours.size(); ++i) {
      const Run &ours = row.ours[i];
      ours_mib.push_back(ours.peak_mib);
      if (ours.ending == Run::finished)
        ours_s.push_back(ours.seconds);
      if (i >= row.omni.size())
        continue;
      const Run &omni = row.omni[i];
      omni_mib.push_back(omni.peak_mib);
      peak_ratio.push_back(ours.peak_mib / omni.peak_mib);
      if (omni.ending == Run::finished)
        omni_s.push_back(omni.seconds);
      if (ours.ending == Run::finished && omni.ending == Run::finished)
        time_ratio.push_back(ours.seconds / omni.seconds);
    }
    char ours_time[16] = "-", omni_time[16] = "-", ours_peak[32],
         omni_peak[32] = "-";
    if (!ours_s.empty())
      std::snprintf(ours_time, sizeof ours_time, "%.3f", median_of(ours_s));
    if (!omni_s.empty())
      std::snprintf(omni_time, sizeof omni_time, "%.3f", median_of(omni_s));
    std::snprintf(ours_peak, sizeof ours_peak, "%.1f (%+.1f)",
                  median_of(ours_mib), median_of(ours_mib) - row.ours_idle);
    if (!omni_mib.empty())
      std::snprintf(omni_peak, sizeof omni_peak, "%.1f (%+.1f)",
                    median_of(omni_mib), median_of(omni_mib) - row.omni_idle);
    std::printf("  %-42s %-8s %-8s %-24s %-16s %-16s %-24s %s\n",
                row.name.c_str(), ours_time, omni_time,
                spread(time_ratio).c_str(), ours_peak, omni_peak,
                spread(peak_ratio).c_str(), outcomes(row).c_str());
  }
}

} // namespace

int main(int argc, char **argv) {
  register_rows();
  const int result =
      qel_bench::run_with_ratios(argc, argv, nullptr, 0, "flood");
  if (result == 0)
    print_summary();
  server_holder().reset();
  return result;
}
