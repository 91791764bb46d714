#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "qel/Obstack_T.h"
#include "support/Child_Process.h"
#include "support/Counting_Allocator.h"
#include "support/Log_Capture.h"

namespace {

std::string grow_all(QEL_Obstack &ob, const char *text) {
  for (const char *p = text; *p != '\0'; ++p)
    EXPECT_NE(nullptr, ob.grow(*p));
  return ob.freeze();
}

TEST(Obstack, SmallChunksMoveTheNextObjectToANewChunk) {
  QEL_Obstack ob(4);
  char *first = ob.grow('a');
  ob.grow('b');
  ob.grow('c');
  EXPECT_STREQ("abc", ob.freeze());
  char *next = ob.grow('d');
  ASSERT_NE(nullptr, next);
  // Not after the first object: the first chunk is full.
  EXPECT_NE(first + 4, next);
  EXPECT_STREQ("abc", first);
  EXPECT_STREQ("d", ob.freeze());
}

TEST(Obstack, CopyThenReleaseReusesTheFirstChunk) {
  QEL_Obstack ob(16);
  char *first = ob.copy("0123456789", 10);
  ASSERT_NE(nullptr, first);
  EXPECT_STREQ("0123456789", first);
  ob.release();
  char *again = ob.copy("xyz", 3);
  EXPECT_EQ(first, again);
  EXPECT_STREQ("xyz", first);
}

TEST(Obstack, UnwindMakesTheNextObjectStartThere) {
  QEL_Obstack ob(64);
  ob.copy("one", 3);
  char *two = ob.copy("two", 3);
  ob.copy("three", 5);
  ob.unwind(two);
  EXPECT_EQ(two, ob.copy("four", 4));
  EXPECT_STREQ("four", two);
}

TEST(Obstack, UnwindToAnObjectOfAnEarlierChunk) {
  QEL_Obstack ob(8);
  char *early = ob.copy("abcdef", 6);
  ob.copy("ghijkl", 6); // a second chunk
  ob.unwind(early);
  EXPECT_EQ(early, ob.copy("Z", 1));
  // A null object is ignored.
  ob.unwind(nullptr);
}

TEST(Obstack, UnwindingToAnUnknownObjectEndsTheProcess) {
  const pid_t pid = qel_test::spawn([] {
    qel_test::Quiet_Log log;
    QEL_Obstack ob(16);
    char elsewhere[4];
    ob.unwind(elsewhere);
    return 0; // not reached
  });
  ASSERT_NE(-1, pid);
  EXPECT_NE(0, qel_test::wait_child(pid));
}

TEST(Obstack, ARequestLargerThanTwiceTheChunkGetsAChunkThatFits) {
  QEL_Obstack ob(4);
  const std::string big(1000, 'x');
  char *s = ob.copy(big.data(), big.size());
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(big, s);
  // The object under construction moves whole to a chunk that holds it.
  ob.grow('a');
  ob.grow('b');
  const std::string more(300, 'y');
  ASSERT_EQ(0, ob.request(more.size()));
  for (char c : more)
    ob.grow_fast(c);
  EXPECT_EQ("ab" + more, std::string(ob.freeze()));
  EXPECT_EQ(big, s);
}

TEST(Obstack, AReusedChunkTooSmallForTheObjectIsNotOverrun) {
  QEL_Obstack ob(8);
  ob.copy("1234567", 7);
  ob.copy("abcdefg", 7); // second chunk of 8 (size doubles to 16 later)
  ob.release();
  // Grows an object in the first chunk until it must move: the small
  // second chunk cannot take it, so a larger one is put in between.
  const std::string text(40, 'q');
  EXPECT_EQ(text, grow_all(ob, text.c_str()));
}

TEST(Obstack, ChunksComeFromAndGoBackToTheAllocator) {
  qel_test::Counting_Allocator alloc;
  {
    QEL_Obstack ob(8, &alloc);
    ob.copy("abcdefghijklmnop", 16);
    EXPECT_GE(alloc.allocations(), 2u);
  }
  EXPECT_EQ(alloc.allocations(), alloc.frees());
}

TEST(Obstack, AnAllocatorWithoutMemoryGivesNullAndENOMEM) {
  qel_test::Counting_Allocator alloc;
  alloc.fail_after(1);
  QEL_Obstack ob(4, &alloc);
  ASSERT_NE(nullptr, ob.copy("abc", 3));
  errno = 0;
  EXPECT_EQ(nullptr, ob.copy("defghij", 7));
  EXPECT_EQ(ENOMEM, errno);
}

} // namespace
