#include "qel/Dump.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "support/Child_Process.h"

namespace {

using namespace qel_test;

// What dump_objects() reported, and how many dumpers were deleted.
struct Log {
  std::vector<int> dumped;
  int deleted = 0;
};

class Recording_Dumper : public QEL_Dumpable {
public:
  Recording_Dumper(const int *object, Log &log)
      : QEL_Dumpable(object), object_(object), log_(log) {}
  ~Recording_Dumper() override { ++log_.deleted; }
  void dump() const override { log_.dumped.push_back(*object_); }

private:
  const int *object_;
  Log &log_;
};

TEST(ODB, InstanceIsOne) {
  QEL_ODB *odb = QEL_ODB::instance();
  ASSERT_NE(nullptr, odb);
  EXPECT_EQ(odb, QEL_ODB::instance());
}

TEST(ODB, SameAddressReusesItsEntryAndRemovedEntriesAreSkipped) {
  QEL_ODB *odb = QEL_ODB::instance();
  ASSERT_NE(nullptr, odb);
  int objects[3] = {10, 20, 30};
  Log log;

  for (int &o : objects)
    ASSERT_EQ(0, odb->register_object(new Recording_Dumper(&o, log)));
  // A second dumper for the same object replaces the first in place.
  ASSERT_EQ(0, odb->register_object(new Recording_Dumper(&objects[0], log)));
  EXPECT_EQ(1, log.deleted);
  // Registering the dumper already held deletes nothing.
  auto *again = new Recording_Dumper(&objects[1], log);
  ASSERT_EQ(0, odb->register_object(again));
  ASSERT_EQ(0, odb->register_object(again));
  EXPECT_EQ(2, log.deleted);

  odb->dump_objects();
  EXPECT_EQ((std::vector<int>{10, 20, 30}), log.dumped);

  ASSERT_EQ(0, odb->remove_object(&objects[1]));
  EXPECT_EQ(3, log.deleted);
  log.dumped.clear();
  odb->dump_objects();
  EXPECT_EQ((std::vector<int>{10, 30}), log.dumped);

  errno = 0;
  EXPECT_EQ(-1, odb->remove_object(&objects[1]));
  EXPECT_EQ(ENOENT, errno);

  // A removed object registered again gets a new entry at the end.
  ASSERT_EQ(0, odb->register_object(new Recording_Dumper(&objects[1], log)));
  log.dumped.clear();
  odb->dump_objects();
  EXPECT_EQ((std::vector<int>{10, 30, 20}), log.dumped);

  for (int &o : objects)
    ASSERT_EQ(0, odb->remove_object(&o));
  EXPECT_EQ(6, log.deleted);
}

TEST(ODB, BadArgumentsAreRefused) {
  QEL_ODB *odb = QEL_ODB::instance();
  ASSERT_NE(nullptr, odb);
  Log log;
  errno = 0;
  EXPECT_EQ(-1, odb->register_object(nullptr));
  EXPECT_EQ(EINVAL, errno);
  Recording_Dumper nowhere(nullptr, log);
  errno = 0;
  EXPECT_EQ(-1, odb->register_object(&nowhere));
  EXPECT_EQ(EINVAL, errno);
  errno = 0;
  EXPECT_EQ(-1, odb->remove_object(nullptr));
  EXPECT_EQ(EINVAL, errno);
}

// Fills the process's table for good, so it runs in a child.
TEST(ODB, FullTableRefusesWithENOSPCAndLeavesTheDumperToTheCaller) {
  const pid_t pid = spawn([] {
    QEL_ODB *odb = QEL_ODB::instance();
    if (odb == nullptr)
      return 1;
    static int objects[QEL_ODB::MAX_TABLE_SIZE + 1];
    Log log;
    // Entries other tests of this process left behind count too, so fill
    // until refused.
    int registered = 0;
    for (;; ++registered) {
      if (registered > QEL_ODB::MAX_TABLE_SIZE)
        return 2;
      auto *dumper = new Recording_Dumper(&objects[registered], log);
      errno = 0;
      if (odb->register_object(dumper) == 0)
        continue;
      // Refused: the dumper is still the caller's.
      const bool refused_cleanly = errno == ENOSPC && log.deleted == 0;
      delete dumper;
      if (!refused_cleanly)
        return 3;
      break;
    }
    if (registered < QEL_ODB::MAX_TABLE_SIZE - 100)
      return 4;
    // An object already registered still gets its entry back.
    if (odb->register_object(new Recording_Dumper(&objects[5], log)) != 0 ||
        log.deleted != 2)
      return 5;
    // A freed entry is not reused for a new address: the table stays full.
    if (odb->remove_object(&objects[7]) != 0)
      return 6;
    Recording_Dumper extra(&objects[registered], log);
    errno = 0;
    if (odb->register_object(&extra) != -1 || errno != ENOSPC)
      return 7;
    return 0;
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, wait_child(pid));
}

} // namespace
