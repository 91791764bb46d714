// The service repository: slots that never shift, finalised records that
// hide their name, two-pass finalisation newest first, the iterator.
#include "qel/Service_Repository.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qel/DLL.h"
#include "qel/Service_Type.h"
#include "qel/Service_Type_Impl.h"
#include "qel/Svc_Conf_Tokens.h"
#include "support/Child_Process.h"

namespace {

// Shared by the recording implementations of all tests. Repositories finalise what they still hold
// when they go out of scope, so a test clears this before it reads it.
std::vector<std::string> events;

std::string joined() {
  std::string all;
  for (const std::string &e : events)
    all += (all.empty() ? "" : " ") + e;
  return all;
}

// A type implementation that records its steps as "<label>:<step>".
class Recording_Impl : public QEL_Service_Type_Impl {
public:
  // The base gets no object and no destroy function, only DELETE_SELF, so finalising concerns the
  // implementation alone. The label is kept apart from the record's name so that two records both
  // named "a" can be told apart, as "a" and "a2".
  Recording_Impl(const char *label, int type)
      : QEL_Service_Type_Impl(nullptr, label, DELETE_SELF, nullptr, type),
        label_(label) {}
  int suspend() const override { return note("suspend"); }
  int resume() const override { return note("resume"); }
  int init(int, char *[]) const override { return note("init"); }
  // The step is noted before the base runs: with DELETE_SELF the base's fini may delete this
  // object, and label_ with it.
  int fini() const override {
    note("fini");
    return QEL_Service_Type_Impl::fini();
  }
  int info(char **, size_t) const override { return 0; }

private:
  int note(const char *step) const {
    events.push_back(label_ + ":" + step);
    return 0;
  }
  std::string label_;
};

// Gives a heap record that the repository owns once it is inserted. With active false the record
// starts suspended without a "suspend" event being noted.
QEL_Service_Type *record(const char *name, const char *label, int type,
                         bool active = true) {
  return new QEL_Service_Type(name, new Recording_Impl(label, type), QEL_DLL(),
                              active);
}

struct Step {
  char op; // '+' insert, '-' remove, 'f' fini, 's' suspend
  const char *name = nullptr;
  const char *label = nullptr;
  int type = 0;
};

// One scenario, run on a fresh repository; the string in what labels its failures.
struct Case {
  const char *what;
  std::vector<Step> steps;
  const char *events; // what the steps recorded
  const char *probe;  // a name looked up afterwards
  int probe_result;   // find(probe) with suspended services ignored
  size_t slots;       // current_size afterwards
};

// In the first case the slots hold m1, a, s, m2, b. The first pass goes down from the top and
// takes b, s, a; the second takes m2, m1. In the replacement case a2 takes over slot 0, below b,
// so b is finalised before it although a2 arrived later. Finalised and emptied slots still count
// in current_size.
TEST(Service_Repository, ShadowingAndTwoPassFinalisation) {
  const Case cases[] = {
      {"services and streams newest first, then modules newest first",
       {{'+', "m1", "m1", MODULE_T},
        {'+', "a", "a", SVC_OBJ_T},
        {'+', "s", "s", STREAM_T},
        {'+', "m2", "m2", MODULE_T},
        {'+', "b", "b", SVC_OBJ_T},
        {'f'}},
       "b:fini s:fini a:fini m2:fini m1:fini",
       "a",
       -1,
       5},
      {"a finalised record hides a namesake that arrives later",
       {{'+', "a", "a", SVC_OBJ_T}, {'f'}, {'+', "a", "a2", SVC_OBJ_T}, {'f'}},
       "a:fini a2:fini",
       "a",
       -1,
       2},
      {"a live namesake is replaced in its slot and finalised at once",
       {{'+', "a", "a", SVC_OBJ_T},
        {'+', "b", "b", SVC_OBJ_T},
        {'+', "a", "a2", SVC_OBJ_T},
        {'f'}},
       "a:fini b:fini a2:fini",
       "a",
       -1,
       2},
      {"a removed service leaves its slot empty",
       {{'+', "a", "a", SVC_OBJ_T},
        {'+', "b", "b", SVC_OBJ_T},
        {'-', "a"},
        {'+', "c", "c", SVC_OBJ_T},
        {'f'}},
       "a:fini c:fini b:fini",
       "a",
       -1,
       3},
      {"a suspended service is found as -2",
       {{'+', "a", "a", SVC_OBJ_T}, {'s', "a"}},
       "a:suspend",
       "a",
       -2,
       1},
      {"removing or suspending an unknown name changes nothing",
       {{'+', "a", "a", SVC_OBJ_T}, {'-', "x"}, {'s', "x"}},
       "",
       "a",
       0,
       1},
  };

  for (const Case &c : cases) {
    events.clear();
    // Made with size 2, yet the first case inserts five records, so insertion must also work
    // beyond the starting size.
    QEL_Service_Repository repository(2);
    for (const Step &step : c.steps) {
      switch (step.op) {
      case '+':
        ASSERT_EQ(0,
                  repository.insert(record(step.name, step.label, step.type)))
            << c.what;
        break;
      case '-':
        // The result is left unchecked because one case names a service that is not there; the
        // events and the lookup afterwards show that nothing changed.
        repository.remove(step.name);
        break;
      case 's':
        repository.suspend(step.name);
        break;
      case 'f':
        EXPECT_EQ(0, repository.fini()) << c.what;
        break;
      }
    }
    // Compared while the repository still exists: its destructor would add a "fini" for records
    // that the steps left live.
    EXPECT_EQ(c.events, joined()) << c.what;
    QEL_Service_Type *found = nullptr;
    EXPECT_EQ(c.probe_result, repository.find(c.probe, &found)) << c.what;
    // Only -1 leaves the pointer null. A suspended service gives -2 and still hands out its
    // record.
    EXPECT_EQ(c.probe_result == -1, found == nullptr) << c.what;
    EXPECT_EQ(c.slots, repository.current_size()) << c.what;
  }
}

TEST(Service_Repository, LookupsSuspendResumeAndRemoval) {
  events.clear();
  QEL_Service_Repository repository(4);
  ASSERT_EQ(0, repository.insert(record("a", "a", SVC_OBJ_T)));
  ASSERT_EQ(0, repository.insert(record("b", "b", SVC_OBJ_T, false)));

  QEL_Service_Type *found = nullptr;
  EXPECT_EQ(-2, repository.find("b", &found));
  ASSERT_NE(nullptr, found);
  EXPECT_STREQ("b", found->name());
  // With the last argument false a suspended service counts as found, so the same lookup gives 0
  // instead of -2.
  EXPECT_EQ(0, repository.find("b", &found, false));
  EXPECT_EQ(-1, repository.find("B"));
  EXPECT_EQ(-1, repository.find(nullptr));

  EXPECT_EQ(0, repository.resume("b", &found));
  EXPECT_TRUE(found->active());
  EXPECT_EQ(0, repository.suspend("a"));
  EXPECT_EQ(-2, repository.find("a"));
  EXPECT_EQ("b:resume a:suspend", joined());

  // Taken out with an out-pointer, the record is the caller's.
  QEL_Service_Type *taken = nullptr;
  EXPECT_EQ(0, repository.remove("a", &taken));
  ASSERT_NE(nullptr, taken);
  EXPECT_EQ(-1, repository.find("a"));
  // Removal empties the slot but does not give it up, so the size stays 2 with one record left.
  EXPECT_EQ(2u, repository.current_size());
  // The removal itself finalised nothing; deleting the record does, which is where "a:fini" comes
  // from.
  delete taken;
  EXPECT_EQ("b:resume a:suspend a:fini", joined());
  EXPECT_EQ(-1, repository.remove("a"));
  EXPECT_EQ(-1, repository.insert(nullptr));
}

TEST(Service_Repository, CloseDeletesNewestFirstAndEmpties) {
  events.clear();
  {
    QEL_Service_Repository repository(1);
    repository.insert(record("a", "a", SVC_OBJ_T));
    repository.insert(record("m", "m", MODULE_T));
    repository.insert(record("b", "b", SVC_OBJ_T));
    repository.remove("m");
    // By now remove has already finalised m, as no out-pointer was given. Closing handles b, then
    // a, and unlike removal brings the size back to 0.
    EXPECT_EQ(0, repository.close());
    EXPECT_EQ("m:fini b:fini a:fini", joined());
    EXPECT_EQ(0u, repository.current_size());
    // Open again, it takes records as before.
    repository.insert(record("c", "c", SVC_OBJ_T));
    EXPECT_EQ(0, repository.find("c"));
  }
  // The destructor finalises c, the record inserted after the close.
  EXPECT_EQ("m:fini b:fini a:fini c:fini", joined());
}

TEST(Service_Repository, IteratorSkipsEmptySlotsAndOptionallySuspended) {
  events.clear();
  QEL_Service_Repository repository(4);
  repository.insert(record("a", "a", SVC_OBJ_T, false));
  repository.insert(record("b", "b", SVC_OBJ_T));
  repository.insert(record("c", "c", SVC_OBJ_T));
  repository.insert(record("d", "d", SVC_OBJ_T, false));
  repository.remove("c");

  // The loop ends when next gives 0, and advance moves on to the next record. Slot c is empty and
  // a and d are suspended, so the walk gives "abd", or "b" when suspended ones are ignored.
  auto walk = [&repository](bool ignore_suspended) {
    std::string names;
    QEL_Service_Repository_Iterator i(repository, ignore_suspended);
    for (QEL_Service_Type *r = nullptr; i.next(r) != 0; i.advance())
      names += r->name();
    return names;
  };
  EXPECT_EQ("abd", walk(false));
  EXPECT_EQ("b", walk(true));

  QEL_Service_Repository empty(0);
  QEL_Service_Repository_Iterator none(empty, false);
  QEL_Service_Type *r = nullptr;
  EXPECT_EQ(0, none.next(r));
  EXPECT_EQ(1, none.done());
  EXPECT_EQ(0, none.advance());
}

TEST(Service_Repository, ProcessRepositoryIsMadeOnceAndCanBeReplaced) {
  // Runs in a child because the process-wide repository is replaced here; the exit status tells
  // which check failed.
  const pid_t pid = qel_test::spawn([] {
    QEL_Service_Repository *made = QEL_Service_Repository::instance(8);
    if (made == nullptr || QEL_Service_Repository::instance() != made)
      return 1;
    QEL_Service_Repository mine(4);
    // Installed by the caller: the caller keeps both.
    if (QEL_Service_Repository::instance(&mine) != made ||
        QEL_Service_Repository::instance() != &mine)
      return 2;
    QEL_Service_Repository::close_singleton(); // not ours to delete
    if (QEL_Service_Repository::instance() != &mine)
      return 3;
    // The local repository must not stay installed once this function returns. After made is
    // deleted, installing null keeps the process from holding a dangling pointer.
    QEL_Service_Repository::instance(made);
    delete made;
    QEL_Service_Repository::instance(
        static_cast<QEL_Service_Repository *>(nullptr));
    return 0;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

// Each thread works on its own name. Even rounds remove the record again and odd ones leave it, so
// the last round, 199, leaves every name present. A removed name comes back in a new slot, so the
// repository grows far beyond 4 while other threads use it.
TEST(Service_Repository, OperationsFromManyThreads) {
  events.clear();
  QEL_Service_Repository repository(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&repository, t] {
      const std::string name = "svc" + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        // Uses a plain implementation rather than the recording one, whose unlocked push to events
        // would be a data race between the threads.
        QEL_Service_Type *r = new QEL_Service_Type(
            name.c_str(),
            new QEL_Service_Object_Type(nullptr, name.c_str(), DELETE_SELF,
                                        nullptr),
            QEL_DLL(), true);
        repository.insert(r);
        repository.find(name.c_str());
        if (i % 2 == 0)
          repository.remove(name.c_str());
      }
    });
  for (std::thread &t : threads)
    t.join();
  // Each name's slot was reused by replacement or appended after removal:
  // every name is still found once.
  for (int t = 0; t < 4; ++t)
    EXPECT_NE(-1, repository.find(("svc" + std::to_string(t)).c_str()));
}

} // namespace
