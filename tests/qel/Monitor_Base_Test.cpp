/*
 * Checks the statistics, lists, constraints and reference counts of monitor points, and the
 * registry that holds points by name. A point starts with one reference owned by its creator, and
 * the tests follow that count through adding, looking up and removing until the last release
 * deletes the object. Misuse, such as asking a group for an average, is reported through the log
 * and not by a return value, so many tests compare the captured text exactly, including the order
 * of the messages.
 */
#include "qel/Monitor_Base.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Monitor_Control_Action.h"
#include "qel/Monitor_Point_Registry.h"
#include "qel/Monitor_Size.h"
#include "support/Log_Capture.h"

namespace {

using namespace QEL::Monitor_Control;
using namespace QEL::Monitor_Control::Monitor_Control_Types;

// A point that notes its deletion.
class Recording_Point : public Monitor_Base {
public:
  // The flag is cleared here and set by the destructor, so it must outlive the point, and two
  // points that are alive together need a flag each.
  Recording_Point(const char *name, bool &deleted,
                  Information_Type type = IT_NUMERIC_1)
      : Monitor_Base(name, type), deleted_(deleted) {
    deleted_ = false;
  }
  ~Recording_Point() override { deleted_ = true; }

private:
  bool &deleted_;
};

class Counting_Action : public Control_Action {
public:
  explicit Counting_Action(bool &deleted) : deleted_(deleted) {
    deleted_ = false;
  }
  ~Counting_Action() override { deleted_ = true; }
  void perform(const char *) override {}

private:
  bool &deleted_;
};

// Deletes a point at the end of a scope through its count.
struct Point_Ref {
  // Owns one reference, which the destructor gives back. A copy would give back the same reference
  // a second time, so objects are built in place and not passed around.
  Monitor_Base *p;
  ~Point_Ref() { p->remove_ref(); }
  Monitor_Base *operator->() const { return p; }
};

NameList names_of(std::vector<const char *> texts) {
  NameList list;
  for (const char *t : texts)
    list.push_back(QEL_String_Base<char>(t));
  return list;
}

struct Stats {
  size_t count;
  double sum_of_squares, average, minimum, maximum, last;
};

// A braced list is evaluated from left to right, so the getters run in the order written. The
// expected log texts rely on it: reordering these calls would reorder the messages of the group
// case.
Stats stats_of(const Monitor_Base &p) {
  return Stats{p.count(),          p.sum_of_squares(), p.average(),
               p.minimum_sample(), p.maximum_sample(), p.last_sample()};
}

TEST(Monitor_Base, StatisticsOfEachKindOfPoint) {
  // For the samples 2, -1 and 5 the squares add up to 4 + 1 + 25 = 30 and the average is 6 / 3 =
  // 2. The counter is given 5.0 three times but ends at 3, because it counts the calls and ignores
  // the amounts.
  const struct {
    const char *what;
    Information_Type type;
    std::vector<double> samples;
    Stats expected;
    const char *log;
  } cases[] = {
      {"counter",
       IT_COUNTER,
       {5.0, 5.0, 5.0},
       {3, 0, 0, 0, 3, 3},
       "sum_of_squares: counter is wrong monitor type\n"
       "average: counter is wrong monitor type\n"},
      {"numeric", IT_NUMERIC_1, {2, -1, 5}, {3, 30, 2, -1, 5, 5}, ""},
      {"numeric2", IT_NUMERIC_2, {2, -1, 5}, {3, 30, 2, -1, 5, 5}, ""},
      // The maximum starts at 0 and is not seeded by the first sample.
      {"negative", IT_NUMERIC_3, {-3}, {1, 9, -3, -3, 0, -3}, ""},
      {"group",
       IT_GROUP,
       {1, 2},
       {0, 0, 0, 0, 0, 0},
       "count: group is a monitor group\n"
       "sum_of_squares: group is wrong monitor type\n"
       "average: group is wrong monitor type\n"
       "minimum_sample: group is wrong monitor type\n"
       "maximum_sample: group is wrong monitor type\n"
       "last_sample: group is wrong monitor type\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh capture per case keeps messages of one case out of the next. It is declared before
    // the point and therefore outlives it.
    qel_test::Quiet_Log quiet;
    Point_Ref p{new Monitor_Base(c.what, c.type)};
    for (double x : c.samples)
      p->receive(x);
    const Stats s = stats_of(*p.p);
    EXPECT_EQ(c.expected.count, s.count);
    EXPECT_DOUBLE_EQ(c.expected.sum_of_squares, s.sum_of_squares);
    EXPECT_DOUBLE_EQ(c.expected.average, s.average);
    EXPECT_DOUBLE_EQ(c.expected.minimum, s.minimum);
    EXPECT_DOUBLE_EQ(c.expected.maximum, s.maximum);
    EXPECT_DOUBLE_EQ(c.expected.last, s.last);
    EXPECT_EQ(c.log, quiet.text());
    for (unsigned long type : quiet.capture.types)
      EXPECT_EQ(unsigned(LM_ERROR), type);
  }
}

TEST(Monitor_Base, ClearStartsAfresh) {
  Point_Ref p{new Size_Monitor("sizes")};
  p->receive(2.0);
  // An unsigned sample adds to the same sum as a double one: 2 + 7 = 9.
  p->receive(7u);
  Monitor_Base::Data data;
  p->retrieve(data);
  EXPECT_EQ(2u, data.index_);
  EXPECT_DOUBLE_EQ(9, data.sum_);
  EXPECT_NE(0, data.timestamp_.sec());

  p->clear();
  p->retrieve(data);
  EXPECT_EQ(0u, data.index_);
  EXPECT_FALSE(data.minimum_set_);
  EXPECT_EQ(QEL_Time_Value::zero, data.timestamp_);
  // The first sample after clear() has to seed the minimum again. Were minimum_set_ still true, 4
  // would be compared with an old minimum and would not replace a smaller one.
  p->receive(4.0);
  EXPECT_DOUBLE_EQ(4, p->minimum_sample());
  EXPECT_DOUBLE_EQ(4, p->maximum_sample());
}

TEST(Monitor_Base, ListPointsHoldTheLastList) {
  qel_test::Quiet_Log quiet;
  Point_Ref list{new Monitor_Base("names", IT_LIST)};
  list->receive(names_of({"a", "b", "c"}));
  // A new list replaces the old one. The count is then 1, the length of the current list, and not
  // 2 for the calls or 4 for all names received.
  list->receive(names_of({"only"}));
  EXPECT_EQ(1u, list->count());
  NameList got = list->get_list();
  ASSERT_EQ(1u, got.size());
  EXPECT_STREQ("only", got[0].c_str());

  // A number sent to a list point is logged and dropped, and the stored list stays as it was.
  list->receive(1.0);
  EXPECT_EQ("receive: can't store numeric value - names is a string type "
            "monitor\n",
            quiet.text());
  EXPECT_EQ(1u, list->count());

  // The record of retrieve_and_clear keeps copies of its own.
  Monitor_Base::Data data(IT_LIST);
  list->retrieve_and_clear(data);
  ASSERT_EQ(1u, data.list_.size());
  EXPECT_STREQ("only", data.list_[0]);
  // The caller owns the strings in the record and frees them with delete[].
  delete[] data.list_[0];
  EXPECT_EQ(0u, list->count());
  EXPECT_EQ(0u, list->get_list().size());

  // Forgets the message checked above, so that the last comparison sees just those of the numeric
  // point.
  quiet.capture.texts.clear();
  Point_Ref number{new Monitor_Base("number", IT_NUMERIC_1)};
  number->receive(names_of({"x"}));
  EXPECT_EQ(0u, number->get_list().size());
  EXPECT_EQ("receive: can't store string values - number is a numeric type "
            "monitor\n"
            "get_list: number is not a list monitor type\n",
            quiet.text());
}

TEST(Monitor_Base, ConstraintIdsAreUniqueAcrossPoints) {
  bool action_deleted = false;
  Counting_Action *action = new Counting_Action(action_deleted);
  Point_Ref one{new Monitor_Base("one", IT_NUMERIC_1)};
  Point_Ref two{new Monitor_Base("two", IT_NUMERIC_1)};
  // The ids come from one sequence shared by all points, so the three calls give a, a + 1 and a +
  // 2 although they alternate between points. The test compares differences and not fixed values,
  // since other tests in the same process may have drawn ids before.
  const long a = one->add_constraint("value > 1");
  const long b = two->add_constraint("value > 2", action);
  // A null expression is accepted and takes an id like any other, which is why this point holds
  // two constraints below.
  const long c = one->add_constraint(nullptr);
  EXPECT_EQ(a + 1, b);
  EXPECT_EQ(b + 1, c);
  EXPECT_EQ(2, action->refcount());
  ASSERT_EQ(1u, two->constraints().size());
  EXPECT_STREQ("value > 2", two->constraints().begin()->second.expr.c_str());

  // An id is looked up in the point it is asked of, so the wrong point returns null and changes
  // nothing.
  EXPECT_EQ(nullptr, one->remove_constraint(b));
  // The returned pointer carries no reference. The count drops from 2 to 1 here, so the action
  // survives just because the test still holds its own.
  EXPECT_EQ(action, two->remove_constraint(b));
  EXPECT_EQ(nullptr, two->remove_constraint(b));
  // The point's reference went with the constraint.
  EXPECT_EQ(1, action->refcount());
  EXPECT_EQ(2u, one->constraints().size());
  action->remove_ref();
  EXPECT_TRUE(action_deleted);
}

TEST(Monitor_Point_Registry, HoldsOneReferencePerPoint) {
  qel_test::Quiet_Log quiet;
  Monitor_Point_Registry &registry = *Monitor_Point_Registry::instance();
  bool first_deleted = false, second_deleted = false;
  Monitor_Base *first = new Recording_Point("registry.point", first_deleted);
  Monitor_Base *second = new Recording_Point("registry.point", second_deleted);

  // Adding takes a reference, 1 to 2. The second point has the same name, so it is refused and its
  // count stays at 1.
  EXPECT_TRUE(registry.add(first));
  EXPECT_EQ(2, first->refcount());
  EXPECT_FALSE(registry.add(second));
  EXPECT_EQ(1, second->refcount());
  EXPECT_FALSE(registry.add(nullptr));
  EXPECT_EQ("registry add: null type\n", quiet.text());

  // A lookup hands out a reference of its own, 2 to 3, which the caller must release or the point
  // would never be deleted.
  Monitor_Base *got = registry.get(QEL_String_Base<char>("registry.point"));
  EXPECT_EQ(first, got);
  EXPECT_EQ(3, first->refcount());
  got->remove_ref();
  bool listed = false;
  NameList names = registry.names();
  for (size_t i = 0; i < names.size(); ++i)
    listed = listed || std::strcmp("registry.point", names[i].c_str()) == 0;
  EXPECT_TRUE(listed);

  // The creator lets go; the registry's reference keeps the point.
  first->remove_ref();
  EXPECT_FALSE(first_deleted);
  // The registry now holds the last reference, so removing the name deletes the point at once.
  EXPECT_TRUE(registry.remove("registry.point"));
  EXPECT_TRUE(first_deleted);
  errno = 0;
  EXPECT_FALSE(registry.remove("registry.point"));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(nullptr, registry.get(QEL_String_Base<char>("registry.point")));

  second->remove_ref();
  EXPECT_TRUE(second_deleted);
}

TEST(Monitor_Base, RegistrationWithoutTheAdminServiceIsRefused) {
  qel_test::Quiet_Log quiet;
  Point_Ref p{new Monitor_Base("unregistered", IT_NUMERIC_1)};
  // Needs a configuration in which the admin service is not loaded; a test that left it behind
  // would change the outcome. The failure takes no reference and leaves no entry in the registry.
  p->add_to_registry();
  EXPECT_EQ("monitor point unregistered registration failed\n", quiet.text());
  EXPECT_EQ(1, p->refcount());
  EXPECT_EQ(nullptr, Monitor_Point_Registry::instance()->get(
                         QEL_String_Base<char>("unregistered")));
}

} // namespace
