/*
 * Checks how a module owns its two tasks: what it builds when given none, what close() and
 * destruction delete, and how it names itself. Noting_Task writes into flags held by the test, so
 * a deletion can be seen after the task is gone. The policy test runs one body over a table that
 * pairs the policy stored at construction with the one passed to close(), looking once after
 * close() and again after the module's scope has ended.
 */
#include "qel/Module_T.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

typedef QEL_Module<QEL_MT_SYNCH> Module;
typedef QEL_Task<QEL_MT_SYNCH> Task;
typedef QEL_Thru_Task<QEL_MT_SYNCH> Thru_Task;

// Notes the close flags it hears and its own end.
class Noting_Task : public Task {
public:
  // The task keeps references and writes through them until its destructor, so both variables must
  // outlive it. The constructor leaves them as they are, so the caller sets the starting values.
  Noting_Task(bool &gone, unsigned long &closed_with)
      : gone_(gone), closed_with_(closed_with) {}
  ~Noting_Task() override { gone_ = true; }
  int close(unsigned long flags) override {
    closed_with_ = flags;
    return 0;
  }

private:
  bool &gone_;
  unsigned long &closed_with_;
};

TEST(Module, WithoutTasksItMakesPassThroughTasksWiredToItself) {
  Module module("plain");
  ASSERT_NE(nullptr, dynamic_cast<Thru_Task *>(module.reader()));
  ASSERT_NE(nullptr, dynamic_cast<Thru_Task *>(module.writer()));
  EXPECT_TRUE(module.reader()->is_reader());
  EXPECT_TRUE(module.writer()->is_writer());
  EXPECT_EQ(&module, module.reader()->module());
  EXPECT_EQ(&module, module.writer()->module());
  EXPECT_EQ(module.writer(), module.reader()->sibling());
  EXPECT_EQ(module.reader(), module.writer()->sibling());
  EXPECT_EQ(Module::DELETE_BOTH, module.flags());
  EXPECT_STREQ("plain", module.name());
  // Closing with the stored policy deletes them (the leak checker sees to
  // it); the slots are empty afterwards.
  EXPECT_EQ(0, module.close(Module::DELETE_BOTH));
  EXPECT_EQ(nullptr, module.reader());
  EXPECT_EQ(nullptr, module.writer());
}

struct Policy_Case {
  const char *name;
  int stored;
  int close_with;
  // Deleted by close(); what the module owns and did not delete it keeps
  // (and deletes when destroyed), the rest it lets go.
  bool writer_deleted;
  // A task is deleted by close() if both policies name it, kept if just the stored one does, and
  // let go if the stored one does not. WriterOnly stores the writer and closes with both: the
  // writer is deleted, and the reader is neither deleted nor kept.
  bool reader_deleted;
  bool writer_kept;
  bool reader_kept;
};

class Policy_Test : public ::testing::TestWithParam<Policy_Case> {};

TEST_P(Policy_Test, CloseDeletesWhatThePolicyNames) {
  const Policy_Case &c = GetParam();
  bool writer_gone = false, reader_gone = false;
  // Starting at 99 makes the later check for 1 prove that close() really reached the task.
  unsigned long writer_flags = 99, reader_flags = 99;
  Noting_Task *writer = new Noting_Task(writer_gone, writer_flags);
  Noting_Task *reader = new Noting_Task(reader_gone, reader_flags);
  {
    Module module("m", writer, reader, nullptr, c.stored);
    EXPECT_EQ(0, module.close(c.close_with));
    // Both tasks heard module_closed(), which is close(1).
    EXPECT_EQ(1ul, writer_flags);
    EXPECT_EQ(1ul, reader_flags);
    EXPECT_EQ(c.writer_deleted, writer_gone);
    EXPECT_EQ(c.reader_deleted, reader_gone);
    EXPECT_EQ(c.writer_kept, module.writer() == writer);
    EXPECT_EQ(c.reader_kept, module.reader() == reader);
  }
  // By now the module's destructor has run. In ClosedWithNone close() deleted nothing but kept
  // both tasks, so false || true expects them gone here; in StoredNone both are still alive and
  // the test has to delete them.
  EXPECT_EQ(c.writer_deleted || c.writer_kept, writer_gone);
  EXPECT_EQ(c.reader_deleted || c.reader_kept, reader_gone);
  if (!writer_gone)
    delete writer;
  if (!reader_gone)
    delete reader;
}

INSTANTIATE_TEST_SUITE_P(
    Module, Policy_Test,
    ::testing::Values(
        Policy_Case{"Both", Module::DELETE_BOTH, Module::DELETE_BOTH, true,
                    true, false, false},
        Policy_Case{"WriterOnly", Module::DELETE_WRITER, Module::DELETE_BOTH,
                    true, false, false, false},
        Policy_Case{"ClosedWithNone", Module::DELETE_BOTH, Module::DELETE_NONE,
                    false, false, true, true},
        Policy_Case{"StoredNone", Module::DELETE_NONE, Module::DELETE_BOTH,
                    false, false, false, false}),
    [](const ::testing::TestParamInfo<Policy_Case> &info) {
      return std::string(info.param.name);
    });

TEST(Module, DestroyingItClosesWithTheStoredPolicy) {
  bool writer_gone = false, reader_gone = false;
  unsigned long flags = 0;
  {
    Module module("m", new Noting_Task(writer_gone, flags),
                  new Noting_Task(reader_gone, flags), nullptr,
                  Module::DELETE_BOTH);
  }
  EXPECT_TRUE(writer_gone);
  EXPECT_TRUE(reader_gone);
}

TEST(Module, NamesAreCutAt4095Characters) {
  const std::string long_name(5000, 'n');
  Module module(long_name.c_str());
  EXPECT_EQ(4095u, std::strlen(module.name()));
  module.name(nullptr);
  EXPECT_STREQ("", module.name());
}

TEST(Module, APassThroughTaskDescribesItselfByItsModulesName) {
  Module module("described");
  char *heap = nullptr;
  // A null pointer makes info() allocate the text, which the caller releases with free(). The
  // result is the length without the terminator, 9 for "described".
  EXPECT_EQ(9, module.writer()->info(&heap, 100));
  ASSERT_NE(nullptr, heap);
  EXPECT_STREQ("described", heap);
  std::free(heap);

  char small[5];
  char *into = small;
  // A buffer that is supplied gets cut text: 5 bytes hold "desc" and the terminator, while the
  // result is still the full length of 9.
  EXPECT_EQ(9, module.reader()->info(&into, sizeof small));
  EXPECT_STREQ("desc", small);

  // Without a module there is no name to copy, so info() writes an empty string and returns 0.
  Thru_Task loose;
  into = small;
  EXPECT_EQ(0, loose.info(&into, sizeof small));
  EXPECT_STREQ("", small);
  EXPECT_EQ(-1, loose.svc());
  EXPECT_EQ(nullptr, loose.sibling());
}

} // namespace
