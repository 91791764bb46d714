// Loading shared libraries by name: records shared by reference count,
// unload policies, symbols, and the clean-up of what a library registered.
// The libraries are real ones built for these tests.
#include "qel/DLL.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Test_Paths.h"
#include "Recorder.h"
#include "qel/DLL_Manager.h"
#include "qel/Framework_Component.h"
#include "qel/Framework_Repository.h"
#include "support/Library_Mapped.h"
#include "support/Child_Process.h"
#include "support/Sanitizers.h"

namespace {

// A fixture library by the name the tests open it with (a path without
// "lib" and ".so"), and the file that name resolves to.
std::string fixture(const char *name) {
  return std::string(QEL_FIXTURE_DIR) + "/" + name;
}
std::string fixture_file(const char *name) {
  return std::string(QEL_FIXTURE_DIR) + "/lib" + name + ".so";
}

using qel_test::mapped;

QEL_DLL_Manager &manager() {
  return *QEL_DLL_Manager::instance();
}

// The reference count of the record of that name, read through one more
// reference that is given back at once (as the policy says, so a library
// that was unloaded is unloaded again).
int refcount_of(const std::string &name) {
  QEL_DLL_Handle *record = manager().open_dll(name.c_str(), RTLD_LAZY, nullptr);
  if (record == nullptr)
    return -1;
  const int count = record->refcount() - 1;
  manager().close_dll(name.c_str());
  return count;
}

// Runs body() in a forked child (the manager's policy and the set of mapped
// libraries are the process's) and gives its exit status: 0 when every
// check held, else the number of the first that failed.
template <class F> int in_child(F body) {
  const pid_t pid = qel_test::spawn(body);
  return pid == -1 ? -1 : qel_test::wait_child(pid);
}

TEST(DLL_Names, CandidatesFollowTheShapeOfTheName) {
  struct Case {
    const char *name;
    std::vector<std::string> candidates;
  };
  const Case cases[] = {
      {"ZOT_PI", {"libZOT_PI.so", "ZOT_PI.so", "ZOT_PI"}},
      {"./x/svc.so", {"./x/svc.so"}},
      {"libx.so.6", {"libx.so.6"}},
      {"/opt/lib/foo",
       {"/opt/lib/libfoo.so", "/opt/lib/foo.so", "/opt/lib/foo"}},
      // A dot in a directory is no extension.
      {"./x.d/svc", {"./x.d/libsvc.so", "./x.d/svc.so", "./x.d/svc"}},
      {"dir/", {"dir/"}},
      {"", {}},
  };
  for (const Case &c : cases) {
    QEL_DLL_Handle::Names names;
    ASSERT_EQ(0, QEL_DLL_Handle::get_dll_names(c.name, names)) << c.name;
    std::vector<std::string> got(names.name, names.name + names.count);
    EXPECT_EQ(c.candidates, got) << c.name;
  }
}

TEST(DLL, TwoOpensShareOneRecordAndTheLastCloseUnloads) {
  const std::string name = fixture("qel_fx_plain");
  const std::string file = fixture_file("qel_fx_plain");
  ASSERT_FALSE(mapped(file));
  const int records = manager().current_size();

  QEL_DLL first;
  QEL_DLL second;
  ASSERT_EQ(0, first.open(name.c_str())) << first.error();
  ASSERT_EQ(0, second.open(name.c_str()));
  // Opening the name already held adds no reference.
  ASSERT_EQ(0, first.open(name.c_str()));
  EXPECT_EQ(2, refcount_of(name));
  EXPECT_EQ(records + 1, manager().current_size());
  EXPECT_EQ(first.get_handle(), second.get_handle());

  auto answer =
      reinterpret_cast<int (*)()>(second.symbol("qel_fx_plain_answer"));
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(42, answer());
  EXPECT_EQ(nullptr, second.error());

  EXPECT_EQ(0, first.close());
  EXPECT_TRUE(mapped(file));
  EXPECT_EQ(1, refcount_of(name));
  EXPECT_EQ(42, answer());

  // The plain library has no policy of its own, and the manager's default
  // does not keep libraries: the last reference unloads it.
  EXPECT_EQ(0, second.close());
  EXPECT_FALSE(mapped(file));
  EXPECT_EQ(nullptr, second.get_handle());
  EXPECT_EQ(nullptr, second.symbol("qel_fx_plain_answer"));
  EXPECT_NE(nullptr, second.error());

  // The record stays for the next open, which loads the library again.
  QEL_DLL again(name.c_str());
  EXPECT_EQ(nullptr, again.error());
  EXPECT_TRUE(mapped(file));
  EXPECT_EQ(records + 1, manager().current_size());
}

TEST(DLL, MissingLibraryNamesEveryFileTriedAndRegistersNothing) {
  const int records = manager().current_size();
  QEL_DLL dll;
  EXPECT_EQ(-1, dll.open("qel_fx_missing", RTLD_LAZY | RTLD_GLOBAL));
  ASSERT_NE(nullptr, dll.error());
  const std::string error = dll.error();
  for (const char *candidate :
       {"libqel_fx_missing.so", "qel_fx_missing.so", "qel_fx_missing:"})
    EXPECT_NE(std::string::npos, error.find(candidate)) << error;
  EXPECT_EQ(records, manager().current_size());
  EXPECT_EQ(nullptr, dll.get_handle());

  // A failure is reported the same way when the handle is made with a name.
  QEL_DLL made("./qel_fx_missing.so");
  ASSERT_NE(nullptr, made.error());
  EXPECT_NE(std::string::npos,
            std::string(made.error()).find("./qel_fx_missing.so"));

  EXPECT_EQ(-1, dll.open(nullptr));
  EXPECT_NE(nullptr, dll.error());
}

TEST(DLL, MissingSymbolIsNullWithTheLoadersText) {
  QEL_DLL dll(fixture("qel_fx_plain").c_str());
  ASSERT_EQ(nullptr, dll.error());
  EXPECT_EQ(nullptr, dll.symbol("qel_fx_no_such_symbol"));
  ASSERT_NE(nullptr, dll.error());
  EXPECT_NE(std::string::npos,
            std::string(dll.error()).find("qel_fx_no_such_symbol"));
  EXPECT_NE(nullptr, dll.symbol("qel_fx_plain_answer"));
  EXPECT_EQ(nullptr, dll.error());
}

TEST(DLL, CopiesHoldTheirOwnReference) {
  const std::string name = fixture("qel_fx_plain");
  const std::string file = fixture_file("qel_fx_plain");
  QEL_DLL original(name.c_str());
  QEL_DLL copy(original);
  EXPECT_STREQ(name.c_str(), copy.dll_name());
  EXPECT_EQ(2, refcount_of(name));

  QEL_DLL assigned;
  assigned = copy;
  EXPECT_EQ(3, refcount_of(name));
  original.close();
  copy.close();
  EXPECT_TRUE(mapped(file));

  // Assigning an empty handle gives the last reference back.
  assigned = QEL_DLL();
  EXPECT_EQ(nullptr, assigned.dll_name());
  EXPECT_FALSE(mapped(file));

  // A handle that does not close on destruction keeps its reference.
  { QEL_DLL keeper(name.c_str(), RTLD_LAZY, false); }
  EXPECT_TRUE(mapped(file));
  EXPECT_EQ(1, refcount_of(name));
  EXPECT_EQ(0, manager().close_dll(name.c_str()));
  EXPECT_FALSE(mapped(file));
}

TEST(DLL, TakingOverTheLastReferenceDetachesTheLoaderHandle) {
  const std::string file = fixture_file("qel_fx_plain");
  QEL_DLL dll(fixture("qel_fx_plain").c_str());
  void *handle = dll.get_handle(true);
  ASSERT_NE(nullptr, handle);
  EXPECT_EQ(nullptr, dll.get_handle(true)); // nothing left to take over
  EXPECT_EQ(0, dll.close());
  // The record no longer unloads it: the caller does.
  EXPECT_TRUE(mapped(file));
  EXPECT_EQ(0, ::dlclose(handle));
  EXPECT_FALSE(mapped(file));
}

TEST(DLL, AdoptedLoaderHandleIsClosedWithTheRecord) {
  const std::string file = fixture_file("qel_fx_plain");
  void *handle = ::dlopen(file.c_str(), RTLD_LAZY);
  ASSERT_NE(nullptr, handle);
  {
    QEL_DLL dll;
    ASSERT_EQ(0, dll.set_handle(handle));
    ASSERT_NE(nullptr, dll.dll_name());
    EXPECT_EQ(handle, dll.get_handle());
    EXPECT_NE(nullptr, dll.symbol("qel_fx_plain_answer"));
  }
  EXPECT_FALSE(mapped(file));

  QEL_DLL none;
  EXPECT_EQ(-1, none.set_handle(nullptr));
}

TEST(DLL, LazyLibraryStaysUntilThePolicyStopsKeepingIt) {
  EXPECT_EQ(0, in_child([] {
              const std::string file = fixture_file("qel_fx_lazy");
              QEL_DLL dll(fixture("qel_fx_lazy").c_str());
              if (dll.error() != nullptr)
                return 1;
              dll.close();
              // Its own policy keeps it at no reference.
              if (!mapped(file) || refcount_of(fixture("qel_fx_lazy")) != 0)
                return 2;
              // Still asking the libraries: nothing changes.
              manager().unload_policy(QEL_DLL_Manager::UNLOAD_ASK_LIBRARY);
              if (!mapped(file))
                return 3;
              manager().unload_policy(0);
              if (mapped(file))
                return 4;
              // Under policy 0 even a lazy library goes with its last
              // reference.
              if (dll.open(fixture("qel_fx_lazy").c_str()) != 0 ||
                  !mapped(file))
                return 5;
              dll.close();
              return mapped(file) ? 6 : 0;
            }));
}

TEST(DLL, ManagerLazyPolicyKeepsLibrariesWithoutOneOfTheirOwn) {
  EXPECT_EQ(0, in_child([] {
              const std::string file = fixture_file("qel_fx_plain");
              manager().unload_policy(QEL_DLL_Manager::UNLOAD_ASK_LIBRARY |
                                      QEL_DLL_Manager::UNLOAD_LAZY);
              QEL_DLL dll(fixture("qel_fx_plain").c_str());
              dll.close();
              if (!mapped(file))
                return 1;
              manager().unload_policy(QEL_DLL_Manager::UNLOAD_ASK_LIBRARY);
              return mapped(file) ? 2 : 0;
            }));
}

// The loader's lookup through a library handle also searches what the
// library depends on: through any library linked against the framework it
// finds the framework's own policy (keep loaded). Only a library's own
// policy counts, so such a library still unloads.
TEST(DLL, OnlyALibrarysOwnUnloadPolicyCounts) {
  const std::string file = fixture_file("qel_fx_counted");
  qel_fx_clear();
  QEL_DLL dll(fixture("qel_fx_counted").c_str());
  ASSERT_EQ(nullptr, dll.error());
  EXPECT_STREQ("counted:load ", qel_fx_events());

  EXPECT_NE(nullptr, dll.symbol("_get_dll_unload_policy"));
  QEL_DLL_Handle *record =
      manager().open_dll(fixture("qel_fx_counted").c_str(), RTLD_LAZY, nullptr);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(nullptr, record->own_symbol("_get_dll_unload_policy"));
  EXPECT_NE(nullptr, record->own_symbol("qel_fx_counted_answer"));
  EXPECT_EQ(0, manager().close_dll(fixture("qel_fx_counted").c_str()));

  QEL_DLL lazy(fixture("qel_fx_lazy").c_str());
  EXPECT_NE(nullptr, lazy.symbol("_get_dll_unload_policy"));

  EXPECT_EQ(0, dll.close());
  EXPECT_FALSE(mapped(file));
  EXPECT_STREQ("counted:load counted:unload ", qel_fx_events());

  // Loaded again, its initialisers run again.
  ASSERT_EQ(0, dll.open(fixture("qel_fx_counted").c_str()));
  EXPECT_STREQ("counted:load counted:unload counted:load ", qel_fx_events());
}

class Recorded_Component : public QEL_Framework_Component {
public:
  Recorded_Component(const void *object, const char *dll_name, const char *name,
                     std::vector<std::string> &deleted)
      : QEL_Framework_Component(object, dll_name, name), deleted_(deleted) {}
  void close_singleton() override {}
  ~Recorded_Component() override { deleted_.push_back(name()); }

private:
  std::vector<std::string> &deleted_;
};

TEST(DLL, UnloadingALibraryDeletesTheComponentsItRegistered) {
  const std::string name = fixture("qel_fx_plain");
  QEL_Framework_Repository *repository = QEL_Framework_Repository::instance();
  ASSERT_NE(nullptr, repository);
  std::vector<std::string> deleted;
  int objects[3];
  ASSERT_EQ(0, repository->register_component(new Recorded_Component(
                   &objects[0], name.c_str(), "first", deleted)));
  ASSERT_EQ(0, repository->register_component(new Recorded_Component(
                   &objects[1], "elsewhere", "other", deleted)));
  ASSERT_EQ(0, repository->register_component(new Recorded_Component(
                   &objects[2], name.c_str(), "second", deleted)));

  QEL_DLL first(name.c_str());
  QEL_DLL second(name.c_str());
  first.close();
  EXPECT_TRUE(deleted.empty());
  second.close();
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), deleted);

  EXPECT_EQ(0, repository->remove_component("other"));
  EXPECT_EQ((std::vector<std::string>{"first", "second", "other"}), deleted);
}

// Whether a sanitizer runtime stands between libQEL and the loader.
constexpr bool loader_intercepted = QEL_TEST_ASAN || QEL_TEST_TSAN;

TEST(DLL, AddOnLoadsByBareNameFromBesideTheFramework) {
  // libQEL's RUNPATH names its own directory, where the add-ons are; the
  // loader searches the RUNPATH of the object that calls it. A sanitizer's
  // interposed dlopen makes its own runtime that caller, whose RUNPATH
  // names nothing.
  if (loader_intercepted)
    GTEST_SKIP() << "dlopen is interposed by the sanitizer runtime";
  QEL_DLL dll("ZOT_PI", RTLD_LAZY | RTLD_GLOBAL);
  ASSERT_EQ(nullptr, dll.error()) << dll.error();
  link_map *map = nullptr;
  ASSERT_EQ(0, ::dlinfo(dll.get_handle(), RTLD_DI_LINKMAP, &map));
  EXPECT_EQ(std::string(QEL_TEST_LIB_DIR) + "/libZOT_PI.so", map->l_name);
}

TEST(DLL, ConcurrentFirstOpensMakeOneRecord) {
  const std::string name = fixture("qel_fx_plain");
  const std::string file = fixture_file("qel_fx_plain");
  const int records = manager().current_size();
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // All start together, so that first opens meet.
      ++ready;
      while (ready.load() < 4)
        std::this_thread::yield();
      for (int i = 0; i < 200; ++i) {
        QEL_DLL dll;
        if (dll.open(name.c_str()) != 0 ||
            dll.symbol("qel_fx_plain_answer") == nullptr)
          ++failures;
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_LE(manager().current_size(), records + 1);
  EXPECT_EQ(0, refcount_of(name));
  EXPECT_FALSE(mapped(file));
}

} // namespace
