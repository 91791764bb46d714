/*
 * Checks how a reader cuts a stream or file handle into terminated records while swapping one byte
 * value for another. Known bytes go in through an in-memory stream or a pipe, and the size and
 * replacement count are compared after a read because they describe the latest one. A returned
 * record belongs to the caller and goes back to the reader's allocator.
 */
#include "qel/Read_Buffer.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/Counting_Allocator.h"
#include "support/Log_Capture.h"

namespace {

// A stream over the bytes of `text`.
class Memory_Stream {
public:
  // The stream reads straight out of text_, so this copy must stay in place until the destructor
  // has called fclose.
  explicit Memory_Stream(const std::string &text) : text_(text) {
    stream_ =
        ::fmemopen(text_.empty() ? nullptr : &text_[0], text_.size(), "r");
  }
  ~Memory_Stream() {
    if (stream_ != nullptr)
      std::fclose(stream_);
  }
  FILE *get() const { return stream_; }

private:
  std::string text_;
  FILE *stream_;
};

// The next record as a string ("<null>" for none), given back to `alloc`.
std::string next(QEL_Read_Buffer &reader, int terminator, int search,
                 int replace) {
  char *record = reader.read(terminator, search, replace);
  if (record == nullptr)
    return "<null>";
  std::string out(record, reader.size());
  EXPECT_EQ('\0', record[reader.size()]);
  reader.alloc()->free(record);
  return out;
}

TEST(Read_Buffer, RecordsWithReplacements) {
  Memory_Stream stream("ab\ncd");
  QEL_Read_Buffer reader(stream.get());
  // The first record is a, b and the newline: size 3 with the newline counted, one replacement.
  // The second ends with the input, so it has size 2, and the count starts again at 0.
  EXPECT_EQ("aX\n", next(reader, '\n', 'b', 'X'));
  EXPECT_EQ(3u, reader.size());
  EXPECT_EQ(1u, reader.replaced());
  EXPECT_EQ("cd", next(reader, '\n', 'b', 'X'));
  EXPECT_EQ(2u, reader.size());
  EXPECT_EQ(0u, reader.replaced());
  EXPECT_EQ("<null>", next(reader, '\n', 'b', 'X'));
  EXPECT_EQ(0u, reader.size());
}

TEST(Read_Buffer, TerminatorAlsoSearchedAndNegativeReplacement) {
  Memory_Stream stream("a;b;;c");
  QEL_Read_Buffer reader(stream.get());
  // The terminator is recognised as read, so its replacement still ends
  // the record.
  EXPECT_EQ("a,", next(reader, ';', ';', ','));
  EXPECT_EQ(1u, reader.replaced());
  // Counted but kept.
  EXPECT_EQ("b;", next(reader, ';', ';', -1));
  EXPECT_EQ(1u, reader.replaced());
  // Two terminators in a row give a record holding just the second one, not a null.
  EXPECT_EQ(";", next(reader, ';', 'x', 'y'));
  // Without a terminator the record runs to the end of the input.
  EXPECT_EQ("C", next(reader, EOF, 'c', 'C'));
}

// Records around the size of the reader's chunk, and far beyond it.
TEST(Read_Buffer, RecordsOfAnyLength) {
  for (size_t length : {8191u, 8192u, 8193u, 20000u, 16384u, 100000u}) {
    std::string text(length, 'q');
    // The letters repeat every 182 bytes, and 8192 is 45 * 182 + 2, so chunks joined in the wrong
    // order would not match.
    for (size_t i = 0; i < length; i += 7)
      text[i] = static_cast<char>('a' + i % 26);
    for (bool terminated : {false, true}) {
      const std::string input = terminated ? text + "\nrest" : text;
      Memory_Stream stream(input);
      QEL_Read_Buffer reader(stream.get());
      // A search value of -2 equals no byte and differs from EOF, so the record must come back
      // unchanged.
      EXPECT_EQ(terminated ? text + "\n" : text, next(reader, '\n', -2, -1))
          << length;
      EXPECT_EQ(length + (terminated ? 1 : 0), reader.size());
      EXPECT_EQ(terminated ? "rest" : "<null>", next(reader, '\n', -2, -1));
    }
  }
}

// 64 MiB in one record: gathered without recursion, every 'b' replaced.
TEST(Read_Buffer, SixtyFourMebibyteRecord) {
  const size_t length = size_t(64) << 20;
  std::string text(length, 'a');
  size_t bs = 0;
  for (size_t i = 0; i < length; i += 1000, ++bs)
    text[i] = 'b';
  // The last index, 67108863, is not a multiple of 1000, so the newline overwrites no 'b' and bs
  // stays exact.
  text.back() = '\n';
  Memory_Stream stream(text + "tail");
  QEL_Read_Buffer reader(stream.get());
  char *record = reader.read('\n', 'b', 'X');
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(length, reader.size());
  EXPECT_EQ(bs, reader.replaced());
  EXPECT_EQ('\0', record[length]);
  size_t mismatches = 0;
  // Mismatches are counted and checked once, as an expectation per byte would run 67 million
  // times.
  for (size_t i = 0; i < length; ++i) {
    const char expected = text[i] == 'b' ? 'X' : text[i];
    mismatches += record[i] != expected;
  }
  EXPECT_EQ(0u, mismatches);
  reader.alloc()->free(record);
  EXPECT_EQ("tail", next(reader, '\n', 'b', 'X'));
}

TEST(Read_Buffer, BuffersComeFromTheReadersAllocator) {
  qel_test::Counting_Allocator allocator;
  const std::string long_record(30000, 'z');
  Memory_Stream stream("one\n" + long_record + "\nthree\n");
  {
    QEL_Read_Buffer reader(stream.get(), false, &allocator);
    EXPECT_EQ(&allocator, reader.alloc());
    char *record = reader.read('\n', 0, -1);
    ASSERT_NE(nullptr, record);
    // The record is the single block still out: the reader holds on to nothing else between reads.
    EXPECT_EQ(1u, allocator.outstanding());
    allocator.free(record);

    // The record that cannot be stored is lost, not split.
    allocator.fail_after(0);
    errno = 0;
    EXPECT_EQ(nullptr, reader.read('\n', 0, -1));
    EXPECT_EQ(ENOMEM, errno);
    allocator.fail_after(-1);
    // Getting the third line here shows that the failed read still consumed all 30000 bytes and
    // their newline.
    EXPECT_EQ("three\n", next(reader, '\n', 0, -1));
  }
  EXPECT_EQ(0u, allocator.outstanding());
  EXPECT_EQ(0u, allocator.foreign_frees());
}

TEST(Read_Buffer, OverAHandle) {
  int fd[2];
  ASSERT_EQ(0, ::pipe(fd));
  // Nine bytes fit in the pipe without a reader, and closing the write end afterwards lets the
  // third read see end of input.
  ASSERT_EQ(9, ::write(fd[1], "line\nend\n", 9));
  ::close(fd[1]);
  {
    QEL_Read_Buffer reader(fd[0], true);
    EXPECT_EQ("line\n", next(reader, '\n', 'x', 'y'));
    EXPECT_EQ("end\n", next(reader, '\n', 'x', 'y'));
    EXPECT_EQ("<null>", next(reader, '\n', 'x', 'y'));
  }
  // Closed with the reader.
  EXPECT_EQ(-1, ::close(fd[0]));
  EXPECT_EQ(EBADF, errno);

  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  // A bad handle is reported by one log message at construction, and later by read() as null with
  // EINVAL.
  QEL_Read_Buffer broken(-1, true);
  EXPECT_EQ(1u, capture.texts.size());
  errno = 0;
  EXPECT_EQ(nullptr, broken.read('\n', 0, -1));
  EXPECT_EQ(EINVAL, errno);
}

} // namespace
