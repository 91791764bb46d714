// One holder shared by Anys in several threads: its count is the only
// state they share, so copies made, assigned and dropped concurrently must
// free it exactly once, after the last of them.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Any_Values.h"
#include "zot/any_typecode/Any.h"

namespace {

TEST(Any_Threads, CopiesInSeveralThreadsShareOneHolder) {
  CORBA::TypeCode_var const point(zot_test::point_tc());
  zot_test::Point value;
  value.z = 7;
  auto *const source = new CORBA::Any;
  zot_test::insert(*source, value, point.in());
  const zot_test::Point *held = nullptr;
  ASSERT_TRUE(zot_test::extract(*source, held, point.in()));

  std::vector<CORBA::Any> kept(4);
  std::vector<int> failures(kept.size(), 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kept.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        CORBA::Any copy(*source);
        const zot_test::Point *p = nullptr;
        if (!zot_test::extract(copy, p, point.in()) || p != held)
          ++failures[t];
        CORBA::Any other;
        other = copy;
        other <<= CORBA::Long(i);
      }
      kept[t] = *source;
    });
  for (auto &th : threads)
    th.join();
  // The last references are now the kept copies.
  delete source;
  for (size_t t = 0; t < kept.size(); ++t) {
    EXPECT_EQ(0, failures[t]);
    const zot_test::Point *p = nullptr;
    ASSERT_TRUE(zot_test::extract(kept[t], p, point.in()));
    EXPECT_EQ(7, p->z);
  }
}

} // namespace
