// Log categories: ids, per-thread records bound to each thread's logger,
// the category gate, and the framework's own category.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "qel/Log_Category.h"
#include "qel/Log_Msg.h"
#include "support/Child_Process.h"
#include "support/Log_Capture.h"

namespace {

using qel_test::Log_Capture;
using qel_test::Logger_State;

// An id stays 0 until the category's first per_thr_obj() call. Using second before first shows
// that ids follow the order of use, not of construction: second ends up with the lower id.
TEST(Log_Category_Test, IdIsGivenOnFirstUseAndUnique) {
  QEL_Log_Category first("first");
  QEL_Log_Category second("second");
  EXPECT_STREQ("first", first.name());
  EXPECT_EQ(0u, first.id());
  EXPECT_EQ(0u, second.id());
  ASSERT_NE(nullptr, second.per_thr_obj());
  ASSERT_NE(nullptr, first.per_thr_obj());
  EXPECT_NE(0u, first.id());
  EXPECT_LT(second.id(), first.id());
  const unsigned int id = first.id();
  // A first call from another thread goes through the record set-up again, but the category must
  // keep the id it already has.
  std::thread t([&] { first.per_thr_obj(); });
  t.join();
  EXPECT_EQ(id, first.id());
}

TEST(Log_Category_Test, EachThreadHasItsOwnRecordBoundToItsLogger) {
  QEL_Log_Category category("threads");
  QEL_Log_Category_TSS *mine = category.per_thr_obj();
  ASSERT_NE(nullptr, mine);
  EXPECT_EQ(mine, category.per_thr_obj());
  EXPECT_EQ(&category, mine->category());
  EXPECT_EQ(QEL_Log_Msg::instance(), mine->logger());
  EXPECT_EQ(0u, mine->priority_mask());
  EXPECT_EQ(QEL_Log_Msg::ALL_PRIORITIES, category.priority_mask());

  // The comparison with QEL_Log_Msg::instance() has to run inside the new thread, since that call
  // answers for the calling thread. The outcome is carried out in bound, which is read after
  // join().
  for (int i = 0; i < 4; ++i) {
    bool bound = false;
    std::thread t([&] {
      QEL_Log_Category_TSS *theirs = category.per_thr_obj();
      bound = theirs != nullptr && theirs != mine &&
              theirs == category.per_thr_obj() &&
              theirs->logger() == QEL_Log_Msg::instance() &&
              theirs->logger() != mine->logger();
    });
    t.join();
    EXPECT_TRUE(bound);
  }
}

TEST(Log_Category_Test, GateTakesTheCategoryOrTheRecordMask) {
  Log_Capture capture;
  Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  QEL_Log_Category category("gate");
  QEL_Log_Category_TSS *record = category.per_thr_obj();
  ASSERT_NE(nullptr, record);

  // The record's own mask is still 0, so LM_DEBUG is in neither mask and log() returns 0 without
  // reaching the callback.
  category.priority_mask(LM_ERROR);
  EXPECT_EQ(0, record->log(LM_DEBUG, "category says no"));
  EXPECT_TRUE(capture.texts.empty());
  EXPECT_FALSE(record->log_priority_enabled(LM_DEBUG));

  // Setting the record mask returns the old one, 0. LM_DEBUG now passes although the category
  // still holds LM_ERROR alone, and LM_ERROR below passes although the record holds LM_DEBUG
  // alone: one matching mask is enough.
  EXPECT_EQ(0u, record->priority_mask(LM_DEBUG));
  EXPECT_TRUE(record->log_priority_enabled(LM_DEBUG));
  record->log(LM_DEBUG, "record says yes %d", 1);
  EXPECT_EQ("record says yes 1", capture.last());

  record->log(LM_ERROR, "category says yes");
  EXPECT_EQ("category says yes", capture.last());
  EXPECT_EQ(unsigned(LM_ERROR), capture.types.back());
}

TEST(Log_Category_Test, GatedMessageDropsItsSourcePosition) {
  Log_Capture capture;
  Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  QEL_Log_Category category("position");
  category.priority_mask(LM_ERROR);
  QEL_Log_Category_TSS *record = category.per_thr_obj();
  ASSERT_NE(nullptr, record);

  record->logger()->conditional_set("kept.cpp", 1, 0, 0);
  record->log(LM_ERROR, "%N:%l");
  ASSERT_EQ("kept.cpp:1", capture.last());

  // The gated call has to discard this position. If it stayed, the next emitted record would print
  // stale.cpp:2 instead of the last position really used, kept.cpp:1.
  record->logger()->conditional_set("stale.cpp", 2, 0, 0);
  EXPECT_EQ(0, record->log(LM_INFO, "gated"));
  record->log(LM_ERROR, "%N:%l");
  EXPECT_EQ("kept.cpp:1", capture.last());
}

TEST(Log_Category_Test, FrameworkCategoryIsQEL) {
  QEL_Log_Category &lib = QEL_Log_Category::qel_lib();
  EXPECT_EQ(&lib, &QEL_Log_Category::qel_lib());
  EXPECT_STREQ("QEL", lib.name());
  QEL_Log_Category_TSS *record = lib.per_thr_obj();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(&lib, record->category());
  EXPECT_NE(0u, lib.id());
}

TEST(Log_Category_Test, RecordFollowsAReplacedLogger) {
  // A child process takes the close() and the flag changes, so the test program keeps its own
  // logger. The exit code tells which step failed.
  const pid_t pid = qel_test::spawn([] {
    QEL_Log_Category category("replaced");
    if (category.per_thr_obj() == nullptr)
      return 1;
    QEL_Log_Msg::close();
    QEL_Log_Category_TSS *record = category.per_thr_obj();
    if (record == nullptr || record->logger() != QEL_Log_Msg::instance())
      return 2;
    Log_Capture capture;
    record->logger()->msg_callback(&capture);
    QEL_Log_Msg::clr_flags(~0UL);
    QEL_Log_Msg::set_flags(QEL_Log_Msg::CALLBACK);
    record->log(LM_INFO, "after close");
    record->logger()->msg_callback(nullptr);
    return capture.last() == "after close" ? 0 : 3;
  });
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

} // namespace
