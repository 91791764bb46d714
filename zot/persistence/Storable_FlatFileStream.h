#ifndef ZOT_STORABLE_FLATFILESTREAM_H
#define ZOT_STORABLE_FLATFILESTREAM_H

// A storable object's state in a plain text file, read and written with
// standard I/O, shared between processes with POSIX record locks, with a
// ".bak" copy beside it.
//
// Records, each ending in a line feed:
//   int            "%d\n"
//   unsigned int   "%u\n"
//   string         its length "%d\n", then exactly that many bytes (line
//                  feeds, NULs and blanks included) and a line feed
//   CDR stream     the length of all its blocks "%u\n", then the raw bytes
//                  (read back with operator>>(unsigned&) and read())
// A number is read from one line of at most 8191 characters; one empty
// line before it is skipped. It is read as sscanf reads it: a last line
// cut short reads as a shorter number, text after the number is ignored
// and a number beyond the type's range is not refused. A string's length
// and closing line feed are checked.
//
// The file is rewritten in place: an access that wrote something has the
// file cut where its last write ended before the backup is made, the data
// is synced or the file is closed, so a shorter state leaves no old tail.
// Nothing makes a change atomic: while a write goes on the file holds the
// new records followed by the rest of the old ones, and create_backup
// empties the ".bak" file and copies this one into it, so a process
// killed in either can leave that file part new and part old, or partial.
// The backup is never synced.

#include <fcntl.h>
#include <cstdio>

#include "zot/persistence/Storable_Base.h"

namespace ZOT {

class Storable_FlatFileStream : public Storable_Base {
public:
  // Opens nothing. `mode` is made of 'r' (read), 'w' (write) and 'c'
  // (create a missing file).
  Storable_FlatFileStream(const QEL_String_Base<char> &file, const char *mode,
                          bool use_backup = use_backup_default,
                          bool retry_on_ebadf = retry_on_ebadf_default);
  ~Storable_FlatFileStream() override;

  int create_backup() override;
  bool exists() override;
  int open() override;
  int close() override;
  int flock(int whence, int start, int len) override;
  int funlock(int whence, int start, int len) override;
  time_t last_changed() override;
  void rewind() override;
  bool flush() override;
  int sync() override;
  Storable_Base &operator<<(const QEL_String_Base<char> &) override;
  Storable_Base &operator>>(QEL_String_Base<char> &) override;
  Storable_Base &operator<<(int) override;
  Storable_Base &operator>>(int &) override;
  Storable_Base &operator<<(unsigned int) override;
  Storable_Base &operator>>(unsigned int &) override;
  Storable_Base &operator<<(const ZOT_OutputCDR &) override;
  int write(unsigned int size, const char *bytes) override;
  int read(unsigned int size, char *bytes) override;
  int restore_backup() override;
  int do_remove() override;
  void remove_backup() override;
  timespec last_changed_exact() override;

  // close() and open(). A record lock held before is taken again, so the
  // file is never left unlocked while its user believes it holds it.
  virtual int reopen();

  QEL_String_Base<char> backup_file_name() const;
  const QEL_String_Base<char> &path() const { return file_; }
  const QEL_String_Base<char> &mode() const { return mode_; }

private:
  // fcntl with the lock record set to `type` over (whence, start, len).
  int lock_call(int command, short type, int whence, int start, int len);
  // Runs attempt() once more after a reopen when it failed with EBADF and
  // the stream retries on stale handles.
  template <class F> int with_retry(F attempt);
  // Flushes and cuts the file where the last write ended, when something
  // was written since the file was opened or last cut.
  int trim_tail();
  // Notes where the write that just succeeded ended.
  void wrote();
  // ORs `found` into the state; throws when the state is not good.
  void check_read(Storable_State found);
  [[noreturn]] void fail_write();
  // One number line converted with `conversion`.
  template <class T> Storable_State read_number(const char *conversion, T &v);
  // The bytes between the read position and the end of the file; -1 when
  // unknown.
  long long bytes_left();
  // Whether the mode is exactly "r": such a stream takes read locks.
  bool read_only() const;

  struct flock lock_;
  bool locked_ = false;
  int fd_ = -1;
  FILE *fl_ = nullptr;
  QEL_String_Base<char> file_;
  QEL_String_Base<char> mode_;
  // Where the last write ended; -1 when nothing was written since the
  // file was opened or cut there.
  long long write_end_ = -1;
};

} // namespace ZOT

#endif // ZOT_STORABLE_FLATFILESTREAM_H
