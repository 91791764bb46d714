// File guards over a small storable object (a list of numbers and a name):
// loading, the fall-back to the backup, what an access leaves in the file
// (and one killed half-way), staleness at the file system's resolution,
// and the record locks that keep redundant processes apart.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/File_Size_Limit.h"
#include "support/Storable_Files.h"
#include "support/Log_Capture.h"
#include "support/Temp_Dir.h"
#include "zot/persistence/Storable_File_Guard.h"
#include "zot/persistence/Storable_FlatFileFactory.h"
#include "zot/types/SystemException.h"

namespace {

using ZOT::Storable_Base;
using ZOT::Storable_File_Guard;
using Str = QEL_String_Base<char>;

using qel_test::locked_for_others;

// The object: its records are the count, the numbers and the name.
struct Numbers {
  std::vector<int> values;
  std::string name;
  bool loaded = false;
  int loads = 0;
  timespec time{};

  void store(Storable_Base &s) const {
    s.rewind();
    s << static_cast<int>(values.size());
    for (int v : values)
      s << v;
    s << Str(name.c_str());
  }
  void load(Storable_Base &s) {
    s.rewind();
    int count = 0;
    s >> count;
    std::vector<int> read(count < 0 || count > 1000 ? 0 : count);
    for (int &v : read)
      s >> v;
    Str text;
    s >> text;
    values = read;
    name.assign(text.c_str(), text.length());
    loaded = true;
    ++loads;
  }
};

// A guard that keeps the object's file time whole (the default) or with
// its fraction.
class Numbers_Guard : public Storable_File_Guard {
public:
  Numbers_Guard(Numbers &object, ZOT::Storable_FlatFileFactory &factory,
                bool redundant, bool exact = true)
      : Storable_File_Guard(redundant, factory.use_backup()), object_(object),
        factory_(factory), exact_(exact) {}

protected:
  time_t get_object_time() override { return object_.time.tv_sec; }
  void set_object_time(const time_t &t) override {
    object_.time.tv_sec = t;
    object_.time.tv_nsec = 0;
  }
  timespec get_object_time_exact() override {
    return exact_ ? object_.time : Storable_File_Guard::get_object_time_exact();
  }
  void set_object_time_exact(const timespec &t) override {
    if (exact_)
      object_.time = t;
    else
      Storable_File_Guard::set_object_time_exact(t);
  }
  void load_object() override { object_.load(peer()); }
  bool object_loaded() override { return object_.loaded; }
  Storable_Base *open_stream(const char *mode) override {
    return factory_.create_stream(Str("numbers"), mode);
  }

private:
  Numbers &object_;
  ZOT::Storable_FlatFileFactory &factory_;
  bool exact_;
};

class Storable_Guard : public ::testing::Test {
protected:
  std::string path() const { return dir.file("numbers"); }
  ZOT::Storable_FlatFileFactory factory(bool backup) {
    return ZOT::Storable_FlatFileFactory(Str(dir.path().c_str()), backup,
                                         false);
  }
  // One update access that stores `values`.
  void save(Numbers &object, ZOT::Storable_FlatFileFactory &f, bool redundant,
            std::vector<int> values,
            Storable_File_Guard::Method_Type method =
                Storable_File_Guard::UPDATE_ACCESS,
            const char *name = "") {
    Numbers_Guard guard(object, f, redundant);
    guard.init(method);
    object.values = std::move(values);
    object.name = name;
    object.store(guard.peer());
    guard.release();
  }

  qel_test::TempDir dir;
};

TEST_F(Storable_Guard, AnAccessStoresAndAnotherObjectLoads) {
  for (bool redundant : {false, true}) {
    auto f = factory(false);
    Numbers first;
    save(first, f, redundant, {1, 2}, Storable_File_Guard::CREATE_FILE,
         "first");
    EXPECT_EQ(0, first.loads) << "creating never loads";
    EXPECT_EQ("2\n1\n2\n5\nfirst\n", qel_test::file_bytes(path()));

    Numbers second;
    Numbers_Guard guard(second, f, redundant);
    guard.init(Storable_File_Guard::READ_ACCESS);
    EXPECT_EQ(1, second.loads);
    EXPECT_EQ((std::vector<int>{1, 2}), second.values);
    EXPECT_EQ("first", second.name);
    guard.release();
    ASSERT_EQ(0, ::unlink(path().c_str()));
  }
}

// A damaged main file (letters where a number belongs) is restored from
// its backup, and a redundant access goes on under its lock.
TEST_F(Storable_Guard, ADamagedFileIsRestoredFromTheBackup) {
  for (bool redundant : {false, true}) {
    auto f = factory(true);
    Numbers writer;
    save(writer, f, redundant, {7}, Storable_File_Guard::CREATE_FILE);
    save(writer, f, redundant, {7, 8});
    EXPECT_EQ("2\n7\n8\n0\n\n", qel_test::file_bytes(path() + ".bak"));
    qel_test::put_file(path(), "2\nseven\n8\n0\n\n");

    qel_test::Quiet_Log log;
    Numbers reader;
    Numbers_Guard guard(reader, f, redundant);
    guard.init(Storable_File_Guard::READ_ACCESS);
    EXPECT_EQ((std::vector<int>{7, 8}), reader.values);
    ASSERT_EQ(3u, log.capture.texts.size()) << log.text();
    EXPECT_NE(std::string::npos,
              log.capture.texts[0].find(
                  ") ERROR: State badbit  encountered reading persistent "
                  "state from file\n" +
                  path() + "\n"));
    EXPECT_NE(std::string::npos, log.capture.texts[1].find(
                                     ") Attempting to restore from backup\n"));
    EXPECT_NE(
        std::string::npos,
        log.capture.texts[2].find(") The state was restored from backup.\n"));
    EXPECT_EQ(0u, log.capture.texts[0].find("ZOT: ("));
    // (Reading the file here would drop this process's record locks.)
    EXPECT_EQ(redundant, locked_for_others(path()))
        << "the restore must not leave the access unlocked";
    guard.release();
    EXPECT_EQ("2\n7\n8\n0\n\n", qel_test::file_bytes(path()));
    EXPECT_FALSE(locked_for_others(path()));
    ASSERT_EQ(0, ::unlink(path().c_str()));
    ASSERT_EQ(0, ::unlink((path() + ".bak").c_str()));
  }
}

TEST_F(Storable_Guard, WithoutAUsableBackupTheReadErrorReachesTheCaller) {
  const struct {
    const char *backup; // null: none
    const char *last_message;
  } cases[] = {
      {nullptr, "ERROR: Could not read backup file\n"},
      {"1\nbad\n", "ERROR: Unable to restore the state from backup.\n"}};
  for (const auto &c : cases) {
    auto f = factory(true);
    qel_test::put_file(path(), "x\n");
    if (c.backup != nullptr)
      qel_test::put_file(path() + ".bak", c.backup);
    qel_test::Quiet_Log log;
    Numbers reader;
    Numbers_Guard guard(reader, f, false);
    try {
      guard.init(Storable_File_Guard::READ_ACCESS);
      ADD_FAILURE() << "no read exception";
    } catch (const ZOT::Storable_Read_Exception &e) {
      EXPECT_EQ(Storable_Base::badbit, e.get_state());
      EXPECT_EQ(path(), e.get_file_name().c_str());
    }
    const std::string last = log.capture.last();
    EXPECT_EQ(0u, last.find("ZOT: (")) << last;
    EXPECT_NE(std::string::npos, last.find(c.last_message)) << last;
    EXPECT_FALSE(reader.loaded);
  }
}

TEST_F(Storable_Guard, BadMethodsAndMissingFilesRaiseSystemExceptions) {
  auto f = factory(false);
  Numbers object;
  Numbers_Guard guard(object, f, true);
  errno = 0;
  try {
    guard.init(static_cast<Storable_File_Guard::Method_Type>(4));
    ADD_FAILURE() << "no exception";
  } catch (const CORBA::PERSIST_STORE &e) {
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(0u, e.minor());
    EXPECT_EQ(CORBA::COMPLETED_NO, e.completed());
  }
  qel_test::Quiet_Log log;
  for (bool redundant : {false, true}) {
    Numbers_Guard reader(object, f, redundant);
    EXPECT_THROW(reader.init(Storable_File_Guard::READ_ACCESS),
                 CORBA::PERSIST_STORE);
    reader.release(); // not open: nothing to do
  }
}

// Creating the file under a redundant guard never loads what was there.
TEST_F(Storable_Guard, ARedundantCreationNeverLoads) {
  auto f = factory(false);
  qel_test::put_file(path(), "1\n5\n0\n\n");
  Numbers object;
  save(object, f, true, {6}, Storable_File_Guard::CREATE_FILE);
  EXPECT_EQ(0, object.loads);
  EXPECT_EQ("1\n6\n0\n\n", qel_test::file_bytes(path()));
}

// A non-redundant guard reads a loaded object from memory: the file is not
// even opened.
TEST_F(Storable_Guard, ALoneProcessReadsALoadedObjectFromMemory) {
  auto f = factory(false);
  Numbers object;
  save(object, f, false, {4}, Storable_File_Guard::CREATE_FILE);
  object.loaded = true;
  ASSERT_EQ(0, ::unlink(path().c_str()));
  Numbers_Guard guard(object, f, false);
  guard.init(Storable_File_Guard::READ_ACCESS);
  EXPECT_EQ(0, object.loads);
  guard.release();
}

// An update that stores less than the file held leaves exactly its own
// records, in the file and in the backup; an update that writes nothing
// keeps the file.
TEST_F(Storable_Guard, AShorterStateLeavesNoOldRecords) {
  for (bool redundant : {false, true}) {
    auto f = factory(true);
    Numbers object;
    save(object, f, redundant, {1, 2, 3, 4}, Storable_File_Guard::CREATE_FILE,
         "a name that is long");
    save(object, f, redundant, {9});
    EXPECT_EQ("1\n9\n0\n\n", qel_test::file_bytes(path()));
    EXPECT_EQ("1\n9\n0\n\n", qel_test::file_bytes(path() + ".bak"));
    {
      Numbers_Guard guard(object, f, redundant);
      guard.init(Storable_File_Guard::UPDATE_ACCESS);
      guard.release();
    }
    EXPECT_EQ("1\n9\n0\n\n", qel_test::file_bytes(path()));
    ASSERT_EQ(0, ::unlink(path().c_str()));
    ASSERT_EQ(0, ::unlink((path() + ".bak").c_str()));
  }
}

// `count` numbers of six digits from `first`; a thousand make a state of
// 7,008 bytes.
std::vector<int> counting(int first, int count = 1000) {
  std::vector<int> values(static_cast<size_t>(count));
  for (int &v : values)
    v = first++;
  return values;
}

// An update access in a child that dies (SIGXFSZ) when a write reaches
// `limit` bytes into a file: while it writes the state, or in_backup, with
// the state written out whole, while it makes the backup.
int killed_update(ZOT::Storable_FlatFileFactory &f, std::vector<int> values,
                  rlim_t limit, bool in_backup) {
  return qel_test::run_in_child([&] {
    Numbers object;
    Numbers_Guard guard(object, f, false);
    guard.init(Storable_File_Guard::UPDATE_ACCESS);
    object.values = std::move(values);
    if (!in_backup)
      qel_test::die_at_file_size(limit);
    object.store(guard.peer());
    guard.peer().flush();
    qel_test::die_at_file_size(limit);
    guard.release();
    return 0;
  });
}

// The file is rewritten in place and its backup is read only when a read
// fails: an update killed while it writes leaves the new state's first
// records before the old state's last ones, which load without an error.
TEST_F(Storable_Guard, AnUpdateKilledWhileWritingCanLoadAsAMixOfTwoStates) {
  auto f = factory(true);
  Numbers writer;
  save(writer, f, false, counting(100000), Storable_File_Guard::CREATE_FILE);
  save(writer, f, false, counting(100000));
  const std::string backup = qel_test::file_bytes(path() + ".bak");
  ASSERT_EQ(128 + SIGXFSZ, killed_update(f, counting(300000), 5000, false));
  EXPECT_EQ(backup, qel_test::file_bytes(path() + ".bak"));

  qel_test::Quiet_Log log;
  Numbers reader;
  Numbers_Guard guard(reader, f, false);
  guard.init(Storable_File_Guard::READ_ACCESS);
  ASSERT_EQ(1000u, reader.values.size());
  EXPECT_EQ(300000, reader.values.front());
  EXPECT_EQ(100999, reader.values.back());
  EXPECT_TRUE(log.capture.texts.empty()) << log.text();
}

// The backup is made by emptying the ".bak" file and copying into it: an
// update killed while it copies leaves a partial backup, and when a later
// update is killed while it writes, no complete copy is left. The restore
// puts the partial backup in place of the file, and the load fails.
TEST_F(Storable_Guard, KillsInABackupAndALaterWriteLeaveNoCompleteCopy) {
  auto f = factory(true);
  Numbers writer;
  save(writer, f, false, counting(100000), Storable_File_Guard::CREATE_FILE);
  save(writer, f, false, counting(100000));
  ASSERT_EQ(128 + SIGXFSZ, killed_update(f, counting(200000), 3000, true));
  const std::string state = qel_test::file_bytes(path());
  const std::string backup = qel_test::file_bytes(path() + ".bak");
  EXPECT_EQ(7008u, state.size());
  EXPECT_EQ(state.substr(0, 3000), backup);
  ASSERT_EQ(128 + SIGXFSZ,
            killed_update(f, counting(300000, 900), 5000, false));

  qel_test::Quiet_Log log;
  Numbers reader;
  Numbers_Guard guard(reader, f, false);
  EXPECT_THROW(guard.init(Storable_File_Guard::READ_ACCESS),
               ZOT::Storable_Read_Exception);
  EXPECT_NE(std::string::npos,
            log.text().find("Unable to restore the state from backup"));
  EXPECT_EQ(backup, qel_test::file_bytes(path()));
}

// A change made in the same second as the object's recorded file time is
// seen: file times are compared with their fraction of a second.
TEST_F(Storable_Guard, AChangeWithinTheSameSecondIsReloaded) {
  auto f = factory(false);
  Numbers writer;
  save(writer, f, true, {1}, Storable_File_Guard::CREATE_FILE);
  const auto set_time = [&](long nsec) {
    const struct timespec times[2] = {{1000000, 0}, {1000000, nsec}};
    return ::utimensat(AT_FDCWD, path().c_str(), times, 0);
  };
  ASSERT_EQ(0, set_time(100));
  struct stat st;
  ASSERT_EQ(0, ::stat(path().c_str(), &st));
  if (st.st_mtim.tv_nsec != 100)
    GTEST_SKIP() << "the file system keeps whole seconds only";

  for (bool exact : {true, false}) {
    Numbers object;
    const auto read = [&] {
      Numbers_Guard guard(object, f, true, exact);
      guard.init(Storable_File_Guard::READ_ACCESS);
      guard.release();
    };
    qel_test::put_file(path(), "1\n1\n0\n\n");
    ASSERT_EQ(0, set_time(100));
    read();
    EXPECT_EQ((std::vector<int>{1}), object.values);
    // Another process's update within the same second.
    qel_test::put_file(path(), "1\n2\n0\n\n");
    ASSERT_EQ(0, set_time(200));
    read();
    EXPECT_EQ((std::vector<int>{2}), object.values);
    EXPECT_EQ(2, object.loads);
    // Unchanged: a guard that keeps the fraction does not reload, one that
    // keeps whole seconds cannot tell and reloads.
    read();
    EXPECT_EQ(exact ? 2 : 3, object.loads);
  }
}

// Another process that holds a redundant access of `method` to the
// object's file, with `work` done inside it, until finish().
class Other_Process {
public:
  template <class F>
  Other_Process(ZOT::Storable_FlatFileFactory &f,
                Storable_File_Guard::Method_Type method, F work) {
    pid_ = qel_test::spawn([&] {
      Numbers theirs;
      Numbers_Guard guard(theirs, f, true);
      guard.init(method);
      QEL_CHILD_CHECK(work(theirs, guard));
      holding_.put(1);
      QEL_CHILD_CHECK(go_.get() == 1);
      guard.release();
      return 0;
    });
  }
  // Whether the access is held.
  bool holding() { return pid_ != -1 && holding_.get() == 1; }
  ~Other_Process() { finish(); }
  // Ends the access and the process; its exit status.
  int finish() {
    if (pid_ == -1)
      return -1;
    go_.put(1);
    const int status = qel_test::wait_child(pid_);
    pid_ = -1;
    return status;
  }

private:
  qel_test::Channel holding_, go_;
  pid_t pid_ = -1;
};

// A writer in another process holds a redundant update access: this
// process's update waits for it and then reloads what it wrote.
TEST_F(Storable_Guard, AWriterInAnotherProcessHoldsOffThisOne) {
  auto f = factory(false);
  Numbers mine;
  save(mine, f, true, {1}, Storable_File_Guard::CREATE_FILE);
  Other_Process writer(f, Storable_File_Guard::UPDATE_ACCESS,
                       [](Numbers &theirs, Numbers_Guard &guard) {
                         if (theirs.values != std::vector<int>{1})
                           return false;
                         theirs.values = {2, 3};
                         theirs.store(guard.peer());
                         return true;
                       });
  ASSERT_TRUE(writer.holding());
  auto update = std::async(std::launch::async, [&] {
    Numbers_Guard guard(mine, f, true);
    guard.init(Storable_File_Guard::UPDATE_ACCESS);
    const std::vector<int> seen = mine.values;
    guard.release();
    return seen;
  });
  EXPECT_EQ(std::future_status::timeout,
            update.wait_for(std::chrono::milliseconds(200)))
      << "the update did not wait for the other process's lock";
  const int status = writer.finish();
  ASSERT_EQ(std::future_status::ready,
            update.wait_for(std::chrono::seconds(60)));
  EXPECT_EQ((std::vector<int>{2, 3}), update.get());
  EXPECT_EQ(0, status);
}

// Readers in two processes hold their locks at the same time.
TEST_F(Storable_Guard, ReadersInTwoProcessesShareTheFile) {
  auto f = factory(false);
  Numbers mine;
  save(mine, f, true, {5}, Storable_File_Guard::CREATE_FILE);
  Other_Process reader(f, Storable_File_Guard::READ_ACCESS,
                       [](Numbers &, Numbers_Guard &) { return true; });
  ASSERT_TRUE(reader.holding());
  Numbers other;
  auto read = std::async(std::launch::async, [&] {
    Numbers_Guard guard(other, f, true);
    guard.init(Storable_File_Guard::READ_ACCESS);
    guard.release();
    return other.values;
  });
  const bool shared =
      read.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_EQ(0, reader.finish());
  EXPECT_TRUE(shared);
  EXPECT_EQ((std::vector<int>{5}), read.get());
}

} // namespace
