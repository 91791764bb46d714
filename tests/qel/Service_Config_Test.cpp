/*
 * Tests the service configurator against real threads, signals, child processes and files. The
 * first tests switch the calling thread's current gestalt and check what the static entry points
 * and other threads see; they put the global one back, because later tests in the same process
 * start from it. The later tests share counted_inits, which shows how often a configuration file
 * was acted on. Whatever would change process-wide state for good, such as opening, closing or
 * becoming a daemon, runs in a child whose exit status carries the result.
 */
#include "qel/Service_Config.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Reactor.h"
#include "qel/Service_Gestalt.h"
#include "qel/Service_Repository.h"
#include "qel/Service_Type.h"
#include "qel/Service_Type_Impl.h"
#include "qel/Sig_Adapter.h"
#include "qel/Static_Svc_Descriptor.h"
#include "support/Arg_Vector.h"
#include "support/Child_Process.h"
#include "support/Log_Capture.h"
#include "support/Temp_Dir.h"
#include <thread>

namespace {

// The factory is null, so these descriptors serve only for listing and lookup; initialising a
// service needs one with a factory, such as counted_descriptor below.
QEL_Static_Svc_Descriptor make_descriptor(const char *name) {
  return QEL_Static_Svc_Descriptor{name, SVC_OBJ_T, nullptr,
                                   DELETE_OBJECT | DELETE_SELF, 0};
}

TEST(Service_Config, EveryThreadStartsInTheGlobalGestalt) {
  QEL_Service_Gestalt *global = QEL_Service_Config::current();
  ASSERT_NE(nullptr, global);

  QEL_Service_Gestalt own;
  // The setter returns the gestalt just set, not the previous one, so the old value has to be
  // fetched beforehand, as global was.
  EXPECT_EQ(&own, QEL_Service_Config::current(&own));
  EXPECT_EQ(&own, QEL_Service_Config::current());
  // Another thread that never chose one gets the global gestalt.
  QEL_Service_Gestalt *elsewhere = nullptr;
  // A plain std::thread does not inherit the choice made above, unlike a thread made by
  // QEL_OS::thr_create in the next test. The join comes before elsewhere is read, so the two
  // threads do not race on it.
  std::thread([&] { elsewhere = QEL_Service_Config::current(); }).join();
  EXPECT_EQ(global, elsewhere);

  // own lives on this stack frame: without this the thread's current gestalt would point to a
  // destroyed object once the test returns.
  QEL_Service_Config::current(global);
  EXPECT_EQ(global, QEL_Service_Config::current());
}

// Thread entry point: out is the address of the creator's QEL_Service_Gestalt pointer, which must
// stay alive until the thread is joined.
extern "C" void *report_current(void *out) {
  *static_cast<QEL_Service_Gestalt **>(out) = QEL_Service_Config::current();
  return nullptr;
}

TEST(Service_Config, AFrameworkThreadTakesItsCreatorsGestalt) {
  QEL_Service_Gestalt *global = QEL_Service_Config::current();
  QEL_Service_Gestalt own;
  QEL_Service_Config::current(&own);

  QEL_Service_Gestalt *seen = nullptr;
  QEL_hthread_t handle{};
  ASSERT_EQ(0, QEL_OS::thr_create(report_current, &seen, THR_JOINABLE, nullptr,
                                  &handle));
  ASSERT_EQ(0, QEL_OS::thr_join(handle, nullptr));
  EXPECT_EQ(&own, seen);

  QEL_Service_Config::current(global);
}

TEST(Service_Config, StaticServicesAreListedOnceInTheCurrentGestalt) {
  QEL_Service_Gestalt *global = QEL_Service_Config::current();
  QEL_Service_Gestalt own;
  QEL_Service_Config::current(&own);

  QEL_Static_Svc_Descriptor first = make_descriptor("First");
  // Same name, different address: inserting first again gives 1 (already listed), while namesake
  // gives 0 and is added as a second entry.
  QEL_Static_Svc_Descriptor namesake = make_descriptor("First");
  EXPECT_EQ(0, QEL_Service_Config::insert(&first));
  EXPECT_EQ(1, QEL_Service_Config::insert(&first));
  // Identity, not the name, makes a descriptor the same.
  EXPECT_EQ(0, own.insert(&namesake));

  QEL_Static_Svc_Descriptor *found = nullptr;
  EXPECT_EQ(0, own.find_static_svc_descriptor("First", &found));
  // With two entries of one name, the lookup gives the one inserted first. The out parameter may
  // be left out, as the next lines do.
  EXPECT_EQ(&first, found);
  EXPECT_EQ(-1, own.find_static_svc_descriptor("Second"));
  EXPECT_EQ(-1, own.find_static_svc_descriptor(nullptr));
  EXPECT_EQ(-1, global->find_static_svc_descriptor("First"));

  QEL_Service_Config::current(global);
}

TEST(Service_Config, TheStartUpSignalAdapterAsksForReconfiguration) {
  ASSERT_NE(nullptr, QEL_Service_Config::signal_handler_);
  // Cleared first, so that the true value seen after handle_signal can only come from the adapter.
  // The adapter is called directly; no signal is raised here.
  QEL_Service_Config::reconfig_occurred(false);
  EXPECT_FALSE(QEL_Service_Config::reconfig_occurred());
  EXPECT_EQ(0, QEL_Service_Config::signal_handler_->handle_signal(SIGHUP));
  EXPECT_TRUE(QEL_Service_Config::reconfig_occurred());
  // The flag is process-wide: left set, it would look like a pending request to whatever runs
  // next.
  QEL_Service_Config::reconfig_occurred(false);
}

TEST(Service_Config, CloseDestroysTheConfiguratorAndItsGestalt) {
  const pid_t pid = qel_test::spawn([] {
    // The gestalt keeps the descriptor's address, so it is static to outlive this lambda's frame.
    static QEL_Static_Svc_Descriptor descriptor = make_descriptor("Closed");
    if (QEL_Service_Config::insert(&descriptor) != 0)
      return 1;
    // Services are finalised before the configurator is closed; the call to current() after that
    // makes a new configurator.
    if (QEL_Service_Config::fini_svcs() != 0 ||
        QEL_Service_Config::close() != 0)
      return 2;
    // A new configurator starts with an empty global gestalt.
    return QEL_Service_Config::current()->find_static_svc_descriptor(
               "Closed") == -1
               ? 0
               : 3;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

// A guard makes its gestalt current for its scope and brings back the one
// before; a guard of the gestalt that is current already (nested, or in
// every call of an ORB whose gestalt the thread uses) leaves it current.
TEST(Service_Config, AGuardSwitchesToItsGestaltAndBack) {
  QEL_Service_Gestalt *const global = QEL_Service_Config::current();
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> own(new QEL_Service_Gestalt);
  {
    QEL_Service_Config_Guard outer(own.get());
    EXPECT_EQ(own.get(), QEL_Service_Config::current());
    {
      QEL_Service_Config_Guard same(own.get());
      EXPECT_EQ(own.get(), QEL_Service_Config::current());
    }
    EXPECT_EQ(own.get(), QEL_Service_Config::current());
    {
      QEL_Service_Config_Guard back(global);
      EXPECT_EQ(global, QEL_Service_Config::current());
      // The two guards of this block unwind in reverse: again restores global, then back restores
      // own, which is what the check after the block sees.
      QEL_Service_Config_Guard again(own.get());
      EXPECT_EQ(own.get(), QEL_Service_Config::current());
    }
    EXPECT_EQ(own.get(), QEL_Service_Config::current());
  }
  EXPECT_EQ(global, QEL_Service_Config::current());
  {
    QEL_Service_Config_Guard already(global);
    EXPECT_EQ(global, QEL_Service_Config::current());
  }
  EXPECT_EQ(global, QEL_Service_Config::current());
}

TEST(Service_Gestalt, TheLastReferenceDeletesIt) {
  // ASan reports the gestalt if a reference is lost.
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> first(new QEL_Service_Gestalt);
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> second(first);
  QEL_Static_Svc_Descriptor descriptor = make_descriptor("Shared");
  EXPECT_EQ(0, second->insert(&descriptor));
  // Drops one of two references; second still holds the gestalt, so the descriptor listed through
  // it must still be found.
  first.reset();
  EXPECT_EQ(0, second->find_static_svc_descriptor("Shared"));
  EXPECT_EQ(0, second->is_opened());
  EXPECT_EQ(0, second->close()); // not open: nothing to do
}

// ------------------------------------------------ opening and reconfiguring

// Counts its initialisations: each reading of a file that says "static
// Counted" initialises it once more.
int counted_inits = 0;

class Counted_Service : public QEL_Service_Object {
public:
  int init(int, char *[]) override {
    ++counted_inits;
    return 0;
  }
};

} // namespace

// Supplies _make_Counted_Service, which the descriptor below and the repository test at the end
// both use.
QEL_FACTORY_DEFINE(Counted_Service)

namespace {

QEL_Static_Svc_Descriptor counted_descriptor = {"Counted", SVC_OBJ_T,
                                                _make_Counted_Service,
                                                DELETE_OBJECT | DELETE_SELF, 0};

// ASSERT_NE needs a function returning void, and on failure it leaves only this function: the
// calling test goes on without the file.
void write_file(const std::string &path, const char *text) {
  FILE *file = std::fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, file);
  std::fputs(text, file);
  std::fclose(file);
}

// A file that cannot be opened reads as an empty string, so callers see a failed comparison rather
// than an error.
std::string read_file(const std::string &path) {
  std::string text;
  if (FILE *file = std::fopen(path.c_str(), "r")) {
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
      text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

using Args = qel_test::Arg_Vector;

// Opening installs signal handlers and opens the logger: each case runs in
// a child, which exits with the number of the first check that failed.
TEST(Service_Config, TwoSignalsThenOneCheckReadTheFilesOnce) {
  qel_test::TempDir dir;
  const std::string conf = dir.file("svc.conf");
  write_file(conf, "static Counted\n");
  const int status = qel_test::run_in_child([&conf] {
    qel_test::Quiet_Log quiet;
    QEL_Service_Config::insert(&counted_descriptor);
    // The -y option has services made of the static descriptors; without it "static Counted" would
    // find no service to initialise.
    Args args{"prog", "-y", "-f", conf};
    if (QEL_Service_Config::open(args.argc(), args.argv()) != 0 ||
        counted_inits != 1)
      return 1;
    // The hang-up signal is the default; two of them ask once.
    std::raise(SIGHUP);
    std::raise(SIGHUP);
    // The handler only notes the request: the count is still 1 here, and the file is read again
    // when the reactor checks.
    if (!QEL_Service_Config::reconfig_occurred() || counted_inits != 1)
      return 2;
    // The first check returns 1 and takes the count from 1 to 2, using up the request; the second
    // returns 0 and leaves it at 2, although two signals came.
    if (QEL_Reactor::check_reconfiguration(QEL_Reactor::instance()) != 1 ||
        counted_inits != 2)
      return 3;
    if (QEL_Reactor::check_reconfiguration(QEL_Reactor::instance()) != 0 ||
        counted_inits != 2)
      return 4;
    return 0;
  });
  EXPECT_EQ(0, status);
}

TEST(Service_Config, OptionsSignalAndProcessIdFile) {
  qel_test::TempDir dir;
  const std::string pid_file = dir.file("prog.pid");
  const int status = qel_test::run_in_child([&pid_file] {
    qel_test::Quiet_Log quiet;
    QEL_Service_Config *config = QEL_Service_Config::singleton();
    // The "10" must be the platform's number for SIGUSR1, which is raised by name below. The plain
    // word and -x do not make parsing fail.
    Args args{"prog", "other", "-s", "10", "-p", pid_file, "-x"};
    // The signal is handled from the moment the option is read.
    if (config->parse_args_i(args.argc(), args.argv()) != 0)
      return 1;
    std::raise(SIGUSR1);
    if (!QEL_Service_Config::reconfig_occurred())
      return 2;
    QEL_Service_Config::reconfig_occurred(false);
    // The file's name was copied.
    for (std::string &word : args.words)
      std::memset(&word[0], 'x', word.size());
    if (config->open_i("prog", nullptr, true, true, true) != 0 ||
        read_file(pid_file) != std::to_string(::getpid()) + "\n")
      return 3;
    // Opened once only: the file is not written again.
    ::unlink(pid_file.c_str());
    if (config->open_i("prog", nullptr, true, true, true) != 0 ||
        ::access(pid_file.c_str(), F_OK) == 0)
      return 4;
    // A signal that cannot be handled fails the options.
    Args bad{"prog", "-s", "many"};
    if (config->parse_args_i(bad.argc(), bad.argv()) != -1 ||
        quiet.text().find("cannot obtain signal handler") == std::string::npos)
      return 5;
    return 0;
  });
  EXPECT_EQ(0, status);
}

// The daemon closes every handle: it reports through a FIFO that the test
// holds open for reading.
TEST(Service_Config, DaemonModeWritesTheDaemonsProcessId) {
  qel_test::TempDir dir;
  const std::string fifo = dir.file("report");
  const std::string pid_file = dir.file("daemon.pid");
  const std::string conf = dir.file("svc.conf");
  write_file(conf, "static Counted\n");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // Opened before the child starts: a non-blocking open for writing fails while a FIFO has no
  // reader. O_NONBLOCK lets this open return without waiting for a writer.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_NE(-1, reader);

  const pid_t starter = ::getpid();
  const int status = qel_test::run_in_child([&] {
    QEL_Service_Config::insert(&counted_descriptor);
    Args args{"prog", "-b", "-p", pid_file, "-y", "-f", conf};
    const int opened = QEL_Service_Config::open(args.argc(), args.argv());
    // Only the daemon gets here.
    char cwd[256] = "";
    // Six fields separated by blanks, in the order the sscanf below expects, for example "412 1 0
    // 1 / 412". A failed getcwd gives "?" to keep the positions; a missing process id file leaves
    // only five fields, which fails the count.
    const std::string report =
        std::to_string(::getpid()) + " " + std::to_string(::getppid()) + " " +
        std::to_string(opened) + " " + std::to_string(counted_inits) + " " +
        (::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?") + " " +
        read_file(pid_file);
    // Opened only now, since becoming a daemon closes the handles held before. The daemon's
    // working directory is "/", so the path must be absolute.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer != -1) {
      [[maybe_unused]] ssize_t n =
          ::write(writer, report.data(), report.size());
      ::close(writer);
    }
    return 0;
  });
  // The process that asked to become a daemon ends at once.
  EXPECT_EQ(0, status);

  std::string report;
  for (;;) {
    pollfd p = {reader, POLLIN, 0};
    // Waiting matters: reading a FIFO that no writer has opened yet gives 0, which would pass for
    // the end of the report. The loop ends when the daemon closes its side, or after 30 seconds of
    // silence.
    if (::poll(&p, 1, 30000) != 1)
      break;
    char buffer[256];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n <= 0)
      break;
    report.append(buffer, static_cast<size_t>(n));
  }
  ::close(reader);

  long daemon_pid = 0, parent = 0;
  int opened = -1, inits = -1;
  char cwd[256] = "";
  long written_pid = 0;
  // The width 255 leaves room in cwd for the terminating null.
  ASSERT_EQ(6,
            std::sscanf(report.c_str(), "%ld %ld %d %d %255s %ld", &daemon_pid,
                        &parent, &opened, &inits, cwd, &written_pid))
      << report;
  EXPECT_NE(starter, daemon_pid);
  EXPECT_EQ(daemon_pid, written_pid);
  EXPECT_EQ(0, opened);
  EXPECT_EQ(1, inits);
  EXPECT_STREQ("/", cwd);
}

TEST(Service_Config, RemoveSuspendAndResumeActOnTheProcessRepository) {
  const int status = qel_test::run_in_child([] {
    QEL_Service_Repository *process_wide = QEL_Service_Repository::instance();
    const QEL_DLL none;
    // The factory fills in the function that destroys the object, and the service type takes it
    // along with the object.
    gobbler destroy = nullptr;
    void *object = _make_Counted_Service(&destroy);
    process_wide->insert(new QEL_Service_Type(
        "Wide",
        new QEL_Service_Object_Type(object, "Wide", DELETE_OBJECT | DELETE_SELF,
                                    destroy),
        none, true));
    // The current gestalt has a repository of its own.
    QEL_Service_Gestalt own(16, true, true);
    // From here a lookup in the current gestalt's repository would miss "Wide", so the calls below
    // succeed only by going to the process-wide one.
    QEL_Service_Config::current(&own);
    QEL_Service_Type *record = nullptr;
    // find() gives -2 for a service that is registered but suspended, 0 for an active one and -1
    // for none, so the three steps go from -2 to 0 to -1. The second remove fails because the name
    // is gone.
    if (QEL_Service_Config::suspend("Wide") == -1 ||
        process_wide->find("Wide", &record) != -2)
      return 1;
    if (QEL_Service_Config::resume("Wide") == -1 ||
        process_wide->find("Wide") != 0)
      return 2;
    if (QEL_Service_Config::remove("Wide") != 0 ||
        process_wide->find("Wide") != -1 ||
        QEL_Service_Config::remove("Wide") != -1)
      return 3;
    return 0;
  });
  EXPECT_EQ(0, status);
}

} // namespace
