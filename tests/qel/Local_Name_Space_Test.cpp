// The local name space: bindings in a memory-mapped file shared by the
// processes (and threads) that open it.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qel/Local_Name_Space.h"
#include "support/Child_Process.h"
#include "support/Flipped_Bytes.h"
#include "support/Log_Capture.h"
#include "support/Storable_Files.h"
#include "support/Temp_Dir.h"

extern char **environ;

namespace {

using qel_test::TempDir;

QEL_NS_WString w(const char *text) {
  return QEL_NS_WString(text);
}

std::string narrow(const QEL_NS_WString &s) {
  std::unique_ptr<char[]> n(s.char_rep());
  return n ? n.get() : "";
}

// Starts the peer program on <dir>/<database>; its standard input reads
// from `input` when that is given. The process id, or -1.
pid_t start_peer(const std::string &dir, const std::string &database,
                 std::vector<std::string> args, int input = -1) {
  std::vector<std::string> all = {QEL_NAME_SPACE_PEER, dir, database};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : all)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input != -1)
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, QEL_NAME_SPACE_PEER, &actions, nullptr, argv.data(),
                  environ) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int run_peer(const std::string &dir, const std::string &database,
             std::vector<std::string> args) {
  const pid_t pid = start_peer(dir, database, args);
  return pid == -1 ? -1 : qel_test::wait_child(pid);
}

// A scratch directory that is also the current one: the allocator's lock
// file lands there.
class Local_Name_Space_Test : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_NE(nullptr, ::getcwd(cwd_, sizeof cwd_));
    ASSERT_EQ(0, ::chdir(dir_.path().c_str()));
    options_.namespace_dir(dir_.path().c_str());
    options_.database("db");
  }
  void TearDown() override { ASSERT_EQ(0, ::chdir(cwd_)); }

  template <class SPACE> std::unique_ptr<SPACE> open_space() {
    std::unique_ptr<SPACE> space(new SPACE);
    EXPECT_EQ(0, space->open(QEL_Naming_Context::PROC_LOCAL, &options_));
    return space;
  }

  TempDir dir_;
  char cwd_[4096];
  QEL_Name_Options options_;
};

template <class SPACE> void check_result_codes(SPACE &space) {
  EXPECT_EQ(0, space.bind(w("alpha"), w("one"), "number"));
  EXPECT_EQ(1, space.bind(w("alpha"), w("uno"), "other"));
  QEL_NS_WString value;
  char *type = nullptr;
  ASSERT_EQ(0, space.resolve(w("alpha"), value, type));
  EXPECT_EQ("one", narrow(value));
  EXPECT_STREQ("number", type);
  delete[] type;

  EXPECT_EQ(1, space.rebind(w("alpha"), w("eins"), "number"));
  ASSERT_EQ(0, space.resolve(w("alpha"), value, type));
  EXPECT_EQ("eins", narrow(value));
  delete[] type;
  EXPECT_EQ(0, space.rebind(w("beta"), w("eins"), "letter"));
  EXPECT_EQ(0, space.bind(w("gamma"), w(""), nullptr));

  errno = 0;
  EXPECT_EQ(-1, space.unbind(w("delta")));
  EXPECT_EQ(ENOENT, errno);
  errno = 0;
  EXPECT_EQ(-1, space.resolve(w("delta"), value, type));
  EXPECT_EQ(ENOENT, errno);

  QEL_WString_Set names;
  EXPECT_EQ(1, space.list_names(names, w("zz")));
  EXPECT_EQ(0u, names.size());
  QEL_BINDING_SET entries;
  EXPECT_EQ(0, space.list_name_entries(entries, w("zz")));
  EXPECT_EQ(0u, entries.size());
  EXPECT_EQ(0, space.list_names(names, w("a")));
  EXPECT_EQ(3u, names.size()); // alpha, beta, gamma

  QEL_WString_Set values, types;
  EXPECT_EQ(0, space.list_values(values, w("")));
  EXPECT_EQ(2u, values.size()); // "eins" once, ""
  EXPECT_EQ(0, space.list_types(types, w("")));
  EXPECT_EQ(3u, types.size()); // number, letter, ""
  QEL_WString_Set some_types;
  EXPECT_EQ(0, space.list_types(some_types, w("umb")));
  EXPECT_EQ(1u, some_types.size());
  EXPECT_EQ(0, space.list_type_entries(entries, w("lett")));
  ASSERT_EQ(1u, entries.size());
  QEL_BINDING_SET by_value;
  EXPECT_EQ(0, space.list_value_entries(by_value, w("ein")));
  EXPECT_EQ(2u, by_value.size());

  EXPECT_EQ(0, space.unbind(w("alpha")));
  EXPECT_EQ(-1, space.resolve(w("alpha"), value, type));
}

TEST_F(Local_Name_Space_Test, ResultCodesOverTheFullPool) {
  check_result_codes(*open_space<QEL_LOCAL_NAME_SPACE>());
}

TEST_F(Local_Name_Space_Test, ResultCodesOverTheLitePool) {
  check_result_codes(*open_space<QEL_LITE_LOCAL_NAME_SPACE>());
}

TEST_F(Local_Name_Space_Test, ReopeningKeepsBindingsAndLockFiles) {
  {
    auto space = open_space<QEL_LOCAL_NAME_SPACE>();
    for (int i = 0; i < 100; ++i)
      ASSERT_EQ(0, space->bind(w(("n" + std::to_string(i)).c_str()),
                               w(("v" + std::to_string(i)).c_str()), "t"));
  }
  // Others may still hold the locks: their files stay.
  EXPECT_TRUE(qel_test::exists(dir_.file("db")));
  EXPECT_TRUE(qel_test::exists(dir_.file("name_space_db")));
  EXPECT_TRUE(qel_test::exists(dir_.file("backing_store_db")));
  auto space = open_space<QEL_LOCAL_NAME_SPACE>();
  QEL_WString_Set names;
  EXPECT_EQ(0, space->list_names(names, w("")));
  EXPECT_EQ(100u, names.size());
  QEL_NS_WString value;
  char *type = nullptr;
  ASSERT_EQ(0, space->resolve(w("n42"), value, type));
  EXPECT_EQ("v42", narrow(value));
  delete[] type;
}

TEST_F(Local_Name_Space_Test, OverlongPathsAreRefused) {
  // dir + database + 2 beyond 4350: refused before anything is made.
  std::string dir = dir_.path() + "/" + std::string(200, 'd');
  options_.namespace_dir(dir.c_str());
  options_.database(std::string(4349 - dir.size(), 'x').c_str());
  QEL_LOCAL_NAME_SPACE too_long;
  errno = 0;
  EXPECT_EQ(-1, too_long.open(QEL_Naming_Context::PROC_LOCAL, &options_));
  EXPECT_EQ(ENAMETOOLONG, errno);
  EXPECT_EQ(0u, dir_.entries().size());

  // 4348 passes that check; Linux refuses the path itself.
  dir = dir_.path() + "/" + std::string(4348 - dir_.path().size() - 3, 'd');
  options_.namespace_dir(dir.c_str());
  options_.database("db");
  qel_test::Quiet_Log log;
  QEL_LOCAL_NAME_SPACE at_limit;
  errno = 0;
  EXPECT_EQ(-1, at_limit.open(QEL_Naming_Context::PROC_LOCAL, &options_));
  EXPECT_EQ(ENAMETOOLONG, errno);
  EXPECT_NE(std::string::npos, log.text().find("Allocator::Allocator\n"));
}

TEST_F(Local_Name_Space_Test, FileOfAnotherLayoutIsRefused) {
  {
    auto space = open_space<QEL_LOCAL_NAME_SPACE>();
    ASSERT_EQ(0, space->bind(w("a"), w("b"), "t"));
  }
  {
    // Plant a different stamp where the map is stored.
    const QEL_MMAP_Memory_Pool_Options pool_options;
    QEL_Allocator_Adapter<
        QEL_Malloc<QEL_MMAP_Memory_Pool, QEL_RW_Process_Mutex>>
        alloc(dir_.file("db").c_str(), "lock", &pool_options);
    void *map = nullptr;
    ASSERT_EQ(0, alloc.alloc().bad()) << errno;
    ASSERT_EQ(0, alloc.find("Name Server Map", map));
    *static_cast<uint64_t *>(map) ^= 1;
  }
  qel_test::Quiet_Log log;
  QEL_LOCAL_NAME_SPACE space;
  errno = 0;
  EXPECT_EQ(-1, space.open(QEL_Naming_Context::PROC_LOCAL, &options_));
  EXPECT_EQ(EINVAL, errno);
  QEL_NS_WString value;
  char *type = nullptr;
  EXPECT_EQ(-1, space.resolve(w("a"), value, type));
}

// The file holds absolute pointers that steer this process's writes:
// files others could have planted are refused, and left as they are.
TEST_F(Local_Name_Space_Test, PlantedFilesAreRefused) {
  { open_space<QEL_LOCAL_NAME_SPACE>(); }
  ASSERT_EQ(0, ::chmod(dir_.file("db").c_str(), 0666));
  qel_test::Quiet_Log log;
  {
    QEL_LOCAL_NAME_SPACE space;
    EXPECT_EQ(-1, space.open(QEL_Naming_Context::PROC_LOCAL, &options_));
  }
  ASSERT_EQ(0, ::chmod(dir_.file("db").c_str(), 0644));

  // A link in place of the name-space lock is not followed.
  const std::string target = dir_.file("target");
  ASSERT_EQ(0, ::unlink(dir_.file("name_space_db").c_str()));
  ASSERT_EQ(0, ::symlink(target.c_str(), dir_.file("name_space_db").c_str()));
  QEL_LOCAL_NAME_SPACE space;
  errno = 0;
  EXPECT_EQ(-1, space.open(QEL_Naming_Context::PROC_LOCAL, &options_));
  EXPECT_EQ(ELOOP, errno);
  EXPECT_FALSE(qel_test::exists(target));
}

// The allocator over a name-space file, and the map it holds, for a child
// that damages the file from the inside.
typedef QEL_Allocator_Adapter<
    QEL_Malloc<QEL_MMAP_Memory_Pool, QEL_RW_Process_Mutex>>
    Name_Space_File;
typedef QEL_Name_Space_Map::ENTRY Stored_Binding;

// A change to a name-space file: of its bytes, or made through a mapping
// of it (`map` is the stored map, `pool` the file's allocator).
struct Name_Space_Damage {
  const char *what;
  std::function<void(std::string &image)> bytes;
  std::function<void(Name_Space_File &pool, QEL_Name_Space_Map &map)> inside;
};

const Name_Space_Damage name_space_damages[] = {
    {"cut to 100 octets", [](std::string &image) { image.resize(100); },
     nullptr},
    {"cut to 4096 octets", [](std::string &image) { image.resize(4096); },
     nullptr},
    {"cut to half its size",
     [](std::string &image) { image.resize(image.size() / 2); }, nullptr},
    {"zeroes after the control block",
     [](std::string &image) {
       image.replace(288, std::string::npos, image.size() - 288, '\0');
     },
     nullptr},
    {"the 8 octets at offset 8 overwritten",
     [](std::string &image) { image.replace(8, 8, 8, 'A'); }, nullptr},
    {"a binding linked to itself", nullptr,
     [](Name_Space_File &, QEL_Name_Space_Map &map) {
       Stored_Binding &e = *map.begin();
       e.next_ = &e;
     }},
    {"a binding whose back link is wrong", nullptr,
     [](Name_Space_File &, QEL_Name_Space_Map &map) {
       Stored_Binding &e = *map.begin();
       e.prev_ = &e;
     }},
    {"a name kept outside the file", nullptr,
     [](Name_Space_File &, QEL_Name_Space_Map &map) {
       static const QEL_NS_String outside(w("outside"));
       map.begin()->ext_id_ = outside;
     }},
    {"a type kept outside the file", nullptr,
     [](Name_Space_File &, QEL_Name_Space_Map &map) {
       Stored_Binding &e = *map.begin();
       e.int_id_ = QEL_NS_Internal(e.int_id_.value(), "outside");
     }},
    {"a type that runs to the file's end", nullptr,
     [](Name_Space_File &pool, QEL_Name_Space_Map &map) {
       const QEL_MMAP_Memory_Pool &mapped = pool.alloc().memory_pool();
       char *last =
           static_cast<char *>(mapped.base_addr()) + mapped.mmap().size() - 1;
       *last = 'x';
       Stored_Binding &e = *map.begin();
       e.int_id_ = QEL_NS_Internal(e.int_id_.value(), last);
     }},
    {"a binding moved to another bucket", nullptr,
     [](Name_Space_File &, QEL_Name_Space_Map &map) {
       // The last character counts most in the hash's low bits.
       Stored_Binding &e = *map.begin();
       const size_t last = e.ext_id_.len() / sizeof(wchar_t) - 2;
       const_cast<wchar_t *>(e.ext_id_.fast_rep())[last] ^= 1;
     }},
    {"the map under another name", nullptr,
     [](Name_Space_File &pool, QEL_Name_Space_Map &) {
       pool.alloc().control_block()->name_head_.get()->name_.get()[0] ^= 1;
     }},
};

// A name-space file of 50 bindings, damaged in many ways: every opening is
// refused with errno set and leaves the file as it was.
class Damaged_Name_Space_Test : public Local_Name_Space_Test {
protected:
  static constexpr int bindings = 50;

  void SetUp() override {
    Local_Name_Space_Test::SetUp();
    auto space = open_space<QEL_LOCAL_NAME_SPACE>();
    for (int i = 0; i < bindings; ++i)
      ASSERT_EQ(0, space->bind(name(i), w(("v" + std::to_string(i)).c_str()),
                               i % 2 ? "odd" : "even"));
    path_ = dir_.file("db");
    intact_ = qel_test::file_bytes(path_);
  }

  static QEL_NS_WString name(int i) {
    return w(("n" + std::to_string(i)).c_str());
  }

  void damage(const Name_Space_Damage &d) {
    qel_test::put_file(path_, intact_);
    if (d.bytes) {
      std::string image = intact_;
      d.bytes(image);
      qel_test::put_file(path_, image);
      return;
    }
    ASSERT_EQ(0, qel_test::run_in_child([&] {
                const QEL_MMAP_Memory_Pool_Options options;
                Name_Space_File pool(path_.c_str(), "edit-lock", &options);
                void *stored = nullptr;
                QEL_CHILD_CHECK(pool.alloc().bad() == 0);
                QEL_CHILD_CHECK(pool.find("Name Server Map", stored) == 0);
                // The map follows its 8-octet layout stamp.
                d.inside(pool, *reinterpret_cast<QEL_Name_Space_Map *>(
                                   static_cast<char *>(stored) + 8));
                return 0;
              }));
  }

  // Opens the name space and, when that works, reads every binding and
  // list: how many names it lists, or minus the errno of a refusal.
  int open_and_read() {
    QEL_LOCAL_NAME_SPACE space;
    errno = 0;
    if (space.open(QEL_Naming_Context::PROC_LOCAL, &options_) != 0)
      return -errno;
    for (int i = 0; i < bindings; ++i) {
      QEL_NS_WString value;
      char *type = nullptr;
      if (space.resolve(name(i), value, type) == 0)
        delete[] type;
    }
    QEL_WString_Set names, values, types;
    QEL_BINDING_SET entries;
    space.list_names(names, w(""));
    space.list_values(values, w("v"));
    space.list_types(types, w(""));
    space.list_type_entries(entries, w("dd"));
    return static_cast<int>(names.size());
  }

  // The same in a child: a crash or a hang there fails the case. The
  // child's status (128 + signal when one ended it); `result` is what
  // open_and_read gave.
  int open_and_read_in_child(int &result) {
    qel_test::Channel answer;
    const int status = qel_test::run_in_child([&] {
      answer.put(open_and_read());
      return 0;
    });
    result = answer.get();
    return status;
  }

  std::string path_;
  std::string intact_;
};

TEST_F(Damaged_Name_Space_Test, DamagedFilesAreRefusedUntouched) {
  qel_test::Quiet_Log log;
  int result = 0;
  EXPECT_EQ(0, open_and_read_in_child(result));
  EXPECT_EQ(bindings, result) << "the intact file";
  for (const Name_Space_Damage &d : name_space_damages) {
    SCOPED_TRACE(d.what);
    damage(d);
    const std::string damaged = qel_test::file_bytes(path_);
    ASSERT_TRUE(damaged != intact_);
    EXPECT_EQ(0, open_and_read_in_child(result)) << "128 + signal";
    EXPECT_TRUE(result == -EINVAL || result == -EFAULT) << result;
    EXPECT_TRUE(damaged == qel_test::file_bytes(path_))
        << "the file was written";
  }
}

// Seeded flips of a few octets: a file refused keeps its bytes; one opened
// answers every lookup and list, and not as an empty name space. All
// trials run in one child, so that a crash or a hang fails the test.
TEST_F(Damaged_Name_Space_Test, RandomFlipsNeitherCrashNorHang) {
  qel_test::Quiet_Log log;
  EXPECT_EQ(0, qel_test::run_in_child([&] {
              std::mt19937 random(4711);
              int refused = 0;
              for (int trial = 0; trial < 200; ++trial) {
                const std::string image =
                    qel_test::flipped_bytes(intact_, random);
                qel_test::put_file(path_, image);
                const int result = open_and_read();
                QEL_CHILD_CHECK(result != 0);
                if (result < 0) {
                  ++refused;
                  QEL_CHILD_CHECK(image == qel_test::file_bytes(path_));
                }
              }
              QEL_CHILD_CHECK(refused > 0);
              return 0;
            }));
}

TEST_F(Local_Name_Space_Test, AnotherProcessSeesBindingsAndGrowth) {
  auto space = open_space<QEL_LOCAL_NAME_SPACE>();
  ASSERT_EQ(0, space->bind(w("first"), w("1"), "t"));
  EXPECT_EQ(0, run_peer(dir_.path(), "db", {"check", "first", "1"}));

  // The peer maps the file now; then this process grows it.
  int pipe_fd[2];
  ASSERT_EQ(0, ::pipe(pipe_fd));
  const pid_t peer =
      start_peer(dir_.path(), "db", {"wait-check", "big99", "end"}, pipe_fd[0]);
  ::close(pipe_fd[0]);
  ASSERT_NE(-1, peer);
  // Let the peer open the file before it grows (it maps what is there).
  ASSERT_EQ(0, run_peer(dir_.path(), "db", {"check", "first", "1"}));
  const std::string big(20000, 'x');
  for (int i = 0; i < 99; ++i)
    ASSERT_EQ(0, space->bind(w(("big" + std::to_string(i)).c_str()),
                             w(big.c_str()), "t"));
  ASSERT_EQ(0, space->bind(w("big99"), w("end"), "t"));
  ASSERT_EQ(1, ::write(pipe_fd[1], "g", 1));
  ::close(pipe_fd[1]);
  EXPECT_EQ(0, qel_test::wait_child(peer));
}

TEST_F(Local_Name_Space_Test, ConcurrentBindersLoseNothing) {
  auto space = open_space<QEL_LOCAL_NAME_SPACE>();
  const pid_t peer = start_peer(dir_.path(), "db", {"bind", "p", "300"});
  ASSERT_NE(-1, peer);
  auto binder = [&space](const char *prefix) {
    for (int i = 0; i < 300; ++i)
      EXPECT_EQ(
          0, space->bind(w((prefix + std::to_string(i)).c_str()), w("v"), "t"));
  };
  std::thread other(binder, "t");
  binder("m");
  other.join();
  EXPECT_EQ(0, qel_test::wait_child(peer));
  QEL_WString_Set names;
  EXPECT_EQ(0, space->list_names(names, w("")));
  EXPECT_EQ(900u, names.size());
}

} // namespace
