#include "qel/Framework_Repository.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/DLL_Manager.h"
#include "qel/Framework_Component_T.h"
#include "support/Fresh_Process.h"
#include "support/Stderr_Capture.h"

namespace {

using qel_test::stderr_of;

// Every component deletion, in order, by component name.
std::vector<std::string> deleted;

class Test_Component : public QEL_Framework_Component {
public:
  Test_Component(const void *object, const char *dll_name, const char *name)
      : QEL_Framework_Component(object, dll_name, name) {}
  void close_singleton() override {}
  ~Test_Component() override { deleted.push_back(name()); }
};

// A stand-in singleton class that counts how often it is closed.
struct Fake_Singleton {
  static int closed;
  static void close_singleton() { ++closed; }
};
int Fake_Singleton::closed = 0;

class Framework_Repository_Test : public ::testing::Test {
protected:
  void SetUp() override { deleted.clear(); }

  // A component named "c<i>" standing for objects_[i].
  Test_Component *component(int i, const char *dll = "QEL") {
    const std::string name = "c" + std::to_string(i);
    return new Test_Component(&objects_[i], dll, name.c_str());
  }

  int objects_[16] = {};
};

TEST_F(Framework_Repository_Test, ComponentCopiesItsNames) {
  char dll[] = "libX";
  char name[] = "X_Service";
  Test_Component c(&objects_[0], dll, name);
  dll[0] = name[0] = '?';
  EXPECT_STREQ("libX", c.dll_name());
  EXPECT_STREQ("X_Service", c.name());
  EXPECT_EQ(&objects_[0], c.object());

  Test_Component unnamed(&objects_[1], nullptr, nullptr);
  EXPECT_STREQ("", unnamed.dll_name());
  EXPECT_STREQ("", unnamed.name());
}

TEST_F(Framework_Repository_Test,
       TemplateClosesTheSingletonAndAgainWhenDeleted) {
  Fake_Singleton::closed = 0;
  Fake_Singleton s;
  auto *c = new QEL_Framework_Component_T<Fake_Singleton>(&s, "QEL", "Fake");
  c->close_singleton();
  EXPECT_EQ(1, Fake_Singleton::closed);
  delete c;
  EXPECT_EQ(2, Fake_Singleton::closed);
}

TEST_F(Framework_Repository_Test, DuplicateObjectIsRefusedWithItsMessage) {
  int status = -1;
  const std::string err = stderr_of(
      [this] {
        QEL_Framework_Repository repo(4);
        if (repo.register_component(component(0)) != 0)
          return 1;
        Test_Component *again = new Test_Component(&objects_[0], "QEL", "dup");
        const int result = repo.register_component(again);
        delete again;
        return result == -1 && repo.current_size() == 1 ? 0 : 2;
      },
      &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("AFR::register_component: error, compenent already registered\n",
            err);
}

TEST_F(Framework_Repository_Test, FullRepositoryRefusesSilently) {
  QEL_Framework_Repository repo(2);
  EXPECT_EQ(2, repo.total_size());
  EXPECT_EQ(0, repo.register_component(component(0)));
  EXPECT_EQ(0, repo.register_component(component(1)));
  Test_Component *extra = component(2);
  EXPECT_EQ(-1, repo.register_component(extra));
  EXPECT_EQ(2, repo.current_size());
  delete extra; // the caller kept it
  EXPECT_EQ(-1, repo.register_component(nullptr));
}

TEST_F(Framework_Repository_Test, FullAt1024) {
  QEL_Framework_Repository repo;
  for (int i = 0; i < 1024; ++i)
    ASSERT_EQ(0, repo.register_component(new Test_Component(
                     reinterpret_cast<char *>(&objects_[0]) + i, "QEL", "c")));
  Test_Component extra(&objects_[1], "QEL", "extra");
  EXPECT_EQ(-1, repo.register_component(&extra));
}

TEST_F(Framework_Repository_Test, CloseDeletesNewestFirst) {
  QEL_Framework_Repository repo(8);
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(0, repo.register_component(component(i)));
  EXPECT_EQ(0, repo.close());
  EXPECT_EQ((std::vector<std::string>{"c3", "c2", "c1", "c0"}), deleted);
  EXPECT_EQ(0, repo.current_size());

  // Closed: nothing is found (and, shutting down, no lock is taken), and
  // nothing can be registered.
  EXPECT_EQ(-1, repo.remove_dll_components("QEL"));
  Test_Component late(&objects_[9], "QEL", "late");
  EXPECT_EQ(-1, repo.register_component(&late));
  EXPECT_EQ(0, repo.close());
}

TEST_F(Framework_Repository_Test, RemoveComponentDeletesTheFirstOfThatName) {
  QEL_Framework_Repository repo(8);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(0, repo.register_component(component(i)));
  EXPECT_EQ(0, repo.remove_component("c1"));
  EXPECT_EQ((std::vector<std::string>{"c1"}), deleted);
  EXPECT_EQ(2, repo.current_size());
  EXPECT_EQ(-1, repo.remove_component("c1"));
  EXPECT_EQ(-1, repo.remove_component(nullptr));

  repo.close();
  EXPECT_EQ((std::vector<std::string>{"c1", "c2", "c0"}), deleted);
}

TEST_F(Framework_Repository_Test, RemoveDllComponentsCompactsOneRunOnly) {
  QEL_Framework_Repository repo(5);
  const char *dlls[] = {"A", "B", "A", "B", "A"};
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(0, repo.register_component(component(i, dlls[i])));

  EXPECT_EQ(0, repo.remove_dll_components("B"));
  EXPECT_EQ((std::vector<std::string>{"c1", "c3"}), deleted);
  // Entry 1's hole is closed; the one that was at 3 moved to 2 and stays:
  // [c0, c2, -, c4].
  EXPECT_EQ(4, repo.current_size());

  // So only one more fits.
  EXPECT_EQ(0, repo.register_component(component(5, "C")));
  Test_Component extra(&objects_[6], "C", "extra");
  EXPECT_EQ(-1, repo.register_component(&extra));

  // [-, c2, -, c4, c5]: removing c0 closes the leading run only.
  EXPECT_EQ(0, repo.remove_component("c0"));
  EXPECT_EQ(4, repo.current_size());
  // Every removal compacts, even one that finds nothing: [c2, c4, c5].
  EXPECT_EQ(-1, repo.remove_dll_components("none"));
  EXPECT_EQ(3, repo.current_size());

  deleted.clear();
  repo.close();
  EXPECT_EQ((std::vector<std::string>{"c5", "c4", "c2"}), deleted);
}

// The first instance() of the process makes the repository with its size:
// no test before may have made one.
TEST_F(Framework_Repository_Test,
       ProcessRepositoryAndLibraryManagerSingletons) {
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  int status = -1;
  stderr_of(
      [] {
        QEL_DLL_Manager *dlls = QEL_DLL_Manager::instance();
        if (dlls == nullptr || QEL_DLL_Manager::instance() != dlls)
          return 1;
        QEL_Framework_Repository *repo = QEL_Framework_Repository::instance(3);
        if (repo == nullptr || QEL_Framework_Repository::instance() != repo ||
            repo->total_size() != 3)
          return 2;
        Fake_Singleton::closed = 0;
        static Fake_Singleton s;
        if (repo->register_component(
                new QEL_Framework_Component_T<Fake_Singleton>(&s, "QEL",
                                                              "Fake")) != 0)
          return 3;
        // Closing the repository deletes the component, which closes its
        // singleton once, and takes the library manager with it.
        QEL_Framework_Repository::close_singleton();
        if (Fake_Singleton::closed != 1)
          return 4;
        // The process is not shutting down: a new one can be made.
        QEL_Framework_Repository *again = QEL_Framework_Repository::instance();
        if (again == nullptr || again->total_size() != 1024)
          return 5;
        QEL_Framework_Repository::close_singleton();
        QEL_DLL_Manager::close_singleton();
        return 0;
      },
      &status);
  EXPECT_EQ(0, status);
}

} // namespace
