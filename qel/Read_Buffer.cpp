#include "qel/Read_Buffer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qel/Allocator.h"
#include "qel/Log_Macros.h"

namespace {

const size_t chunk_size = 8192;

// The characters of a record beyond its last chunk, in one block that
// grows by doubling. Records of any length are gathered this way without
// recursion, and the caller's buffer is still allocated once, with the
// final size.
class Spill {
public:
  Spill() = default;
  ~Spill() { std::free(data_); }
  Spill(const Spill &) = delete;
  Spill &operator=(const Spill &) = delete;

  // 0, or -1 when the block cannot grow (what it holds stays).
  int append(const char *text, size_t length) {
    if (capacity_ - size_ < length) {
      size_t capacity = capacity_ == 0 ? 4 * chunk_size : capacity_;
      while (capacity - size_ < length) {
        if (capacity > SIZE_MAX / 2)
          return -1;
        capacity *= 2;
      }
      char *grown = static_cast<char *>(std::realloc(data_, capacity));
      if (grown == nullptr)
        return -1;
      data_ = grown;
      capacity_ = capacity;
    }
    std::memcpy(data_ + size_, text, length);
    size_ += length;
    return 0;
  }

  const char *data() const { return data_; }
  size_t size() const { return size_; }

private:
  char *data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Fills `chunk` from the locked stream until it is full, the terminator
// has been stored or the input ends (`ended` tells the last two); counts
// and replaces the search characters. The number of characters stored.
size_t fill(FILE *stream, char *chunk, int terminator, int search, int replace,
            size_t &replaced, bool &ended) {
  size_t length = 0;
  ended = false;
  while (length < chunk_size) {
    const int c = getc_unlocked(stream);
    if (c == EOF) {
      ended = true;
      break;
    }
    char stored = static_cast<char>(c);
    if (c == search) {
      ++replaced;
      if (replace >= 0)
        stored = static_cast<char>(replace);
    }
    chunk[length++] = stored;
    if (c == terminator) {
      ended = true;
      break;
    }
  }
  return length;
}

// Holds the stream's own lock for a scope, so each character costs no lock.
class Stream_Lock {
public:
  explicit Stream_Lock(FILE *stream) : stream_(stream) { flockfile(stream); }
  ~Stream_Lock() { funlockfile(stream_); }
  Stream_Lock(const Stream_Lock &) = delete;
  Stream_Lock &operator=(const Stream_Lock &) = delete;

private:
  FILE *stream_;
};

} // namespace

QEL_Read_Buffer::QEL_Read_Buffer(FILE *stream, bool close_on_delete,
                                 QEL_Allocator *allocator)
    : stream_(stream), close_on_delete_(close_on_delete),
      allocator_(allocator != nullptr ? allocator : QEL_Allocator::instance()) {
}

QEL_Read_Buffer::QEL_Read_Buffer(int handle, bool close_on_delete,
                                 QEL_Allocator *allocator)
    : stream_(::fdopen(handle, "r")), close_on_delete_(close_on_delete),
      allocator_(allocator != nullptr ? allocator : QEL_Allocator::instance()) {
  if (stream_ == nullptr)
    QELIB_LOG(LM_ERROR, "%p\n", "QEL_Read_Buffer::QEL_Read_Buffer");
}

QEL_Read_Buffer::~QEL_Read_Buffer() {
  if (close_on_delete_ && stream_ != nullptr)
    std::fclose(stream_);
}

char *QEL_Read_Buffer::read(int terminator, int search, int replace) {
  size_ = 0;
  replaced_ = 0;
  if (stream_ == nullptr || allocator_ == nullptr) {
    errno = EINVAL;
    return nullptr;
  }

  char chunk[chunk_size];
  size_t length = 0;
  Spill spill;
  bool spill_failed = false;
  {
    Stream_Lock lock(stream_);
    bool ended = false;
    for (;;) {
      length =
          fill(stream_, chunk, terminator, search, replace, replaced_, ended);
      size_ += length;
      if (ended)
        break;
      // A record that cannot be kept is still read to its end, so that the
      // next read starts at the next record.
      if (!spill_failed && spill.append(chunk, length) != 0)
        spill_failed = true;
    }
  }

  if (size_ == 0)
    return nullptr;
  char *record = spill_failed
                     ? nullptr
                     : static_cast<char *>(allocator_->malloc(size_ + 1));
  if (record == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (spill.size() > 0)
    std::memcpy(record, spill.data(), spill.size());
  std::memcpy(record + spill.size(), chunk, length);
  record[size_] = '\0';
  return record;
}
