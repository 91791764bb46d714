#include "qel/Allocator.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Child_Process.h"
#include "support/Counting_Allocator.h"

// Requests the heap cannot serve must come back as null, also under the
// sanitizers, whose allocators otherwise end the program.
extern "C" const char *__asan_default_options() {
  return "allocator_may_return_null=1";
}
extern "C" const char *__tsan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

bool filled(const void *p, size_t n, char c) {
  const char *bytes = static_cast<const char *>(p);
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] != c)
      return false;
  return true;
}

const size_t huge = SIZE_MAX / 2 + 1;

// Every name, sync and protect operation and remove, called on `a`; the
// results and errno values go to `results` and `errnos`.
void call_unsupported(QEL_Allocator &a, std::vector<int> &results,
                      std::vector<int> &errnos) {
  void *p = nullptr;
  char byte;
  auto record = [&](int r) {
    int e = errno;
    results.push_back(r);
    errnos.push_back(e);
    errno = 0;
  };
  errno = 0;
  record(a.remove());
  record(a.bind("x", &byte, 1));
  record(a.trybind("x", p));
  record(a.find("x", p));
  record(a.find("x"));
  record(a.unbind("x"));
  record(a.unbind("x", p));
  record(a.sync(-1, 0));
  record(a.sync(&byte, 1, 0));
  record(a.protect(-1, 0));
  record(a.protect(&byte, 1, 0));
}

TEST(New_Allocator, MallocOfZeroIsNullAndLeavesErrnoAlone) {
  QEL_New_Allocator a;
  errno = EDOM;
  EXPECT_EQ(nullptr, a.malloc(0));
  EXPECT_EQ(EDOM, errno);
}

TEST(New_Allocator, CallocOfZeroIsAValidBlock) {
  QEL_New_Allocator a;
  void *p = a.calloc(0, 'x');
  EXPECT_NE(nullptr, p);
  a.free(p);
  void *q = a.calloc(0, 8, 'x');
  EXPECT_NE(nullptr, q);
  a.free(q);
}

TEST(New_Allocator, HandsOutWritableAndFilledBlocks) {
  QEL_New_Allocator a;
  char *p = static_cast<char *>(a.malloc(100));
  ASSERT_NE(nullptr, p);
  std::memset(p, 1, 100);
  a.free(p);

  void *q = a.calloc(33, '\x5a');
  ASSERT_NE(nullptr, q);
  EXPECT_TRUE(filled(q, 33, '\x5a'));
  a.free(q);

  void *r = a.calloc(7, 9, '\x7f');
  ASSERT_NE(nullptr, r);
  EXPECT_TRUE(filled(r, 63, '\x7f'));
  a.free(r);

  a.free(nullptr);
}

// An allocator that wraps both calloc forms sees one call per request.
TEST(New_Allocator, AnArrayCallocIsOneRequestToADerivedAllocator) {
  qel_test::Counting_Allocator a;
  void *p = a.calloc(3, 4, 'x');
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(1u, a.allocations());
  a.free(p);
  EXPECT_EQ(0u, a.outstanding());
  // With one allocation left, the array request is served.
  a.fail_after(1);
  p = a.calloc(2, 2, 'y');
  EXPECT_NE(nullptr, p);
  a.free(p);
}

TEST(New_Allocator, RefusesWhatCannotBeHadWithENOMEM) {
  QEL_New_Allocator a;
  errno = 0;
  EXPECT_EQ(nullptr, a.malloc(SIZE_MAX));
  EXPECT_EQ(ENOMEM, errno);
  errno = 0;
  EXPECT_EQ(nullptr, a.calloc(SIZE_MAX, '\0'));
  EXPECT_EQ(ENOMEM, errno);
  // The product wraps to a small number: it must not be served.
  errno = 0;
  EXPECT_EQ(nullptr, a.calloc(huge, 2, '\0'));
  EXPECT_EQ(ENOMEM, errno);
}

TEST(New_Allocator, NameSyncAndProtectAreNotSupported) {
  QEL_New_Allocator a;
  std::vector<int> results, errnos;
  call_unsupported(a, results, errnos);
  EXPECT_EQ(std::vector<int>(results.size(), -1), results);
  EXPECT_EQ(std::vector<int>(errnos.size(), EOPNOTSUPP), errnos);
}

TEST(Static_Allocator, HandsOutAdjacentUnalignedPiecesUntilFull) {
  char buffer[100];
  QEL_Static_Allocator_Base a(buffer, sizeof buffer);
  EXPECT_EQ(buffer, a.malloc(3));
  EXPECT_EQ(buffer + 3, a.malloc(57));
  EXPECT_EQ(buffer + 60, a.malloc(40));
  errno = 0;
  EXPECT_EQ(nullptr, a.malloc(1));
  EXPECT_EQ(ENOMEM, errno);
  // Freeing gives nothing back.
  a.free(buffer + 60);
  errno = 0;
  EXPECT_EQ(nullptr, a.malloc(1));
  EXPECT_EQ(ENOMEM, errno);
}

TEST(Static_Allocator, CallocFillsAndRefusesOversizedOrWrappingRequests) {
  char buffer[100];
  std::memset(buffer, 0, sizeof buffer);
  QEL_Static_Allocator_Base a(buffer, sizeof buffer);
  EXPECT_EQ(buffer, a.calloc(10, '\x11'));
  EXPECT_EQ(buffer + 10, a.calloc(5, 6, '\x22'));
  EXPECT_TRUE(filled(buffer, 10, '\x11'));
  EXPECT_TRUE(filled(buffer + 10, 30, '\x22'));

  struct Case {
    size_t n_elem, elem_size;
  };
  for (const Case &c : {Case{61, 1}, Case{huge, 2}, Case{SIZE_MAX, 1}}) {
    SCOPED_TRACE(c.n_elem);
    errno = 0;
    EXPECT_EQ(nullptr, a.calloc(c.n_elem, c.elem_size, '\x33'));
    EXPECT_EQ(ENOMEM, errno);
  }
  // A refused request takes nothing: the rest is still there.
  EXPECT_EQ(buffer + 40, a.malloc(60));
  EXPECT_TRUE(filled(buffer + 40, 60, '\0'));
}

TEST(Static_Allocator, WithoutABufferHandsOutNothing) {
  QEL_Static_Allocator_Base a(nullptr, 100);
  errno = 0;
  EXPECT_EQ(nullptr, a.malloc(1));
  EXPECT_EQ(ENOMEM, errno);
}

TEST(Static_Allocator, NameSyncAndProtectFailWithoutErrno) {
  char buffer[8];
  QEL_Static_Allocator_Base a(buffer, sizeof buffer);
  std::vector<int> results, errnos;
  call_unsupported(a, results, errnos);
  EXPECT_EQ(std::vector<int>(results.size(), -1), results);
  EXPECT_EQ(std::vector<int>(errnos.size(), 0), errnos);
}

// The default allocator is process-wide: each case runs in a child whose
// exit status is the number of the first check that failed.

TEST(Default_Allocator, IsTheHeapAllocatorMadeOnceEvenUnderARace) {
  pid_t pid = qel_test::spawn([] {
    const int n = 8;
    std::vector<QEL_Allocator *> seen(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&seen, i] { seen[i] = QEL_Allocator::instance(); });
    for (std::thread &t : threads)
      t.join();
    if (seen[0] == nullptr ||
        dynamic_cast<QEL_New_Allocator *>(seen[0]) == nullptr)
      return 1;
    for (QEL_Allocator *a : seen)
      if (a != seen[0])
        return 2;
    if (QEL_Allocator::instance() != seen[0])
      return 3;
    // The default is usable as the heap it is.
    void *p = seen[0]->malloc(16);
    if (p == nullptr)
      return 4;
    seen[0]->free(p);
    return 0;
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

TEST(Default_Allocator, ReplacingGivesBackThePreviousAndCloseKeepsIt) {
  pid_t pid = qel_test::spawn([] {
    qel_test::Counting_Allocator mine;
    QEL_Allocator *builtin = QEL_Allocator::instance();
    if (QEL_Allocator::instance(&mine) != builtin)
      return 1;
    if (QEL_Allocator::instance() != &mine)
      return 2;
    // The caller owns what it installed: shut-down must not delete it.
    QEL_Allocator::close_singleton();
    if (QEL_Allocator::instance() != &mine)
      return 3;
    void *p = mine.malloc(8);
    if (p == nullptr || mine.outstanding() != 1)
      return 4;
    mine.free(p);
    // Putting the built-in default back works the same way.
    if (QEL_Allocator::instance(builtin) != &mine)
      return 5;
    if (QEL_Allocator::instance() != builtin)
      return 6;
    return 0;
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

TEST(Default_Allocator, ClearingItMakesTheSameBuiltInAgain) {
  pid_t pid = qel_test::spawn([] {
    // Before any use there is no previous default.
    if (QEL_Allocator::instance(nullptr) != nullptr)
      return 1;
    QEL_Allocator *builtin = QEL_Allocator::instance();
    if (builtin == nullptr)
      return 2;
    if (QEL_Allocator::instance(nullptr) != builtin)
      return 3;
    if (QEL_Allocator::instance() != builtin)
      return 4;
    return 0;
  });
  ASSERT_NE(-1, pid);
  EXPECT_EQ(0, qel_test::wait_child(pid));
}

} // namespace
