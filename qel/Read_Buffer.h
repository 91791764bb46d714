#ifndef QEL_READ_BUFFER_H
#define QEL_READ_BUFFER_H

// Reads one whole record of any length from a C stream, up to a terminator
// character, into one buffer from an allocator, optionally replacing one
// character by another on the way.

#include <cstddef>
#include <cstdio>

class QEL_Allocator;

class QEL_Read_Buffer {
public:
  // Reads from `stream`, which is closed with the reader when
  // `close_on_delete` is set. A null allocator means the process-wide one.
  explicit QEL_Read_Buffer(FILE *stream, bool close_on_delete = false,
                           QEL_Allocator *allocator = nullptr);
  // Reads from a stream opened over `handle`; when that fails the reader
  // has no stream and reads nothing (EINVAL).
  explicit QEL_Read_Buffer(int handle, bool close_on_delete = false,
                           QEL_Allocator *allocator = nullptr);
  ~QEL_Read_Buffer();

  QEL_Read_Buffer(const QEL_Read_Buffer &) = delete;
  QEL_Read_Buffer &operator=(const QEL_Read_Buffer &) = delete;

  // The next record: every character up to and including `terminator`, or
  // up to the end of input, followed by a NUL, in a buffer from the
  // reader's allocator that the caller gives back to it. Each character
  // equal to `search` is counted in replaced() and, when `replace` is not
  // negative, stored as `replace` (the terminator is recognised as read).
  // Null with size() 0 at the end of input; null with ENOMEM when the
  // buffer cannot be had (the characters read are lost).
  char *read(int terminator = EOF, int search = '\n', int replace = '\0');

  // The length of the last record, terminator included.
  size_t size() const { return size_; }
  // How many search characters the last record held.
  size_t replaced() const { return replaced_; }
  QEL_Allocator *alloc() const { return allocator_; }

  void dump() const {}

private:
  size_t size_ = 0;
  size_t replaced_ = 0;
  FILE *stream_;
  bool close_on_delete_;
  QEL_Allocator *allocator_;
};

#endif
