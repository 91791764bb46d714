/*
 * Keeps an object's state in one text file through a stdio stream (fl_) laid over a descriptor
 * (fd_), the two opened and closed together. Records go through the stream, while locking, fstat,
 * fsync and ftruncate use the descriptor and see only flushed data. Successful writes move
 * write_end_, where trim_tail later cuts the file. Failed record operators set state bits and
 * throw, whereas write and read just return a count. Calls failing with EBADF may run once more
 * after reopen.
 */
#include "zot/persistence/Storable_FlatFileStream.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "qel/Message_Block.h"
#include "qel/OS_Errno.h"
#include "zot/types/Debug.h"
#include "zot/cdr/OutputCDR.h"

namespace ZOT {

namespace {

constexpr size_t copy_block = 8192;
constexpr size_t line_size = 8192;

// Copies what is left of `from` into `to` in blocks. An empty or unreadable
// source fails: a backup must never stand for a file with nothing in it.
int copy_file(FILE *from, FILE *to) {
  // A 20000-byte source goes out as blocks of 8192, 8192 and 3616 bytes; the next fread returns 0
  // and ends the loop.
  char buffer[copy_block];
  size_t n = std::fread(buffer, 1, sizeof buffer, from);
  if (n == 0) {
    ZOTLIB_LOG(LM_ERROR, "ZOT: (%P|%t) ERROR: could not read from file\n");
    if (std::ferror(from))
      ZOTLIB_LOG(LM_ERROR, "(%P|%t) handle = %d, %p\n", ::fileno(from),
                 "QEL_OS::fread");
    return -1;
  }
  do {
    if (std::fwrite(buffer, 1, n, to) != n)
      return -1;
    n = std::fread(buffer, 1, sizeof buffer, from);
  } while (n > 0);
  // A source that broke off half-way is not copied whole.
  return std::ferror(from) ? -1 : 0;
}

bool has(const QEL_String_Base<char> &mode, char letter) {
  return std::memchr(mode.c_str(), letter, mode.length()) != nullptr;
}

} // namespace

Storable_FlatFileStream::Storable_FlatFileStream(
    const QEL_String_Base<char> &file, const char *mode, bool use_backup,
    bool retry_on_ebadf)
    : Storable_Base(use_backup, retry_on_ebadf), lock_(),
      file_(file.c_str(), file.length(), file.allocator(), true), mode_(mode) {}

Storable_FlatFileStream::~Storable_FlatFileStream() {
  if (fl_ != nullptr)
    close();
}

// The attempt must leave its cause in errno. If open fails inside reopen, fd_ is -1, so the second
// attempt fails with EBADF again and that result is returned.
template <class F> int Storable_FlatFileStream::with_retry(F attempt) {
  int attempts = retry_on_ebadf_ ? 2 : 1;
  for (;;) {
    const int result = attempt();
    if (result == 0 || errno != EBADF || --attempts == 0)
      return result;
    reopen();
  }
}

// "r" gives O_RDONLY, "rw" O_RDWR and "w" O_WRONLY, with a matching stdio mode. There is no
// O_TRUNC, and fdopen does not truncate even for "w", so old contents stay until overwritten or
// cut by trim_tail.
int Storable_FlatFileStream::open() {
  if (fl_ != nullptr)
    close();
  int flags;
  const char *fdmode;
  if (!has(mode_, 'r')) {
    flags = O_WRONLY;
    fdmode = "w";
  } else if (has(mode_, 'w')) {
    flags = O_RDWR;
    fdmode = "w+";
  } else {
    flags = O_RDONLY;
    fdmode = "r";
  }
  if (has(mode_, 'c'))
    flags |= O_CREAT;
  const char *path = file_.c_str();
  fd_ = QEL_OS::restart_on_eintr(
      [&] { return ::open(path, flags | O_CLOEXEC, 0666); });
  if (fd_ == -1) {
    ZOTLIB_LOG(LM_ERROR,
               "(%P|%t) Storable_FFS::open Cannot open file %s for mode %s: "
               "%p\n",
               path, mode_.c_str(), "QEL_OS::flock_init");
    return -1;
  }
  // A mark left from an earlier opening would make trim_tail cut this one at the wrong place.
  locked_ = false;
  write_end_ = -1;
  for (int attempts = retry_on_ebadf_ ? 2 : 1; attempts > 0; --attempts) {
    fl_ = ::fdopen(fd_, fdmode);
    if (fl_ != nullptr)
      return 0;
    ZOTLIB_TRACE(0, LM_ERROR,
                 "(%P|%t) Storable_FFS::open Cannot open file %s for mode %s: "
                 "%p\n",
                 path, mode_.c_str(), "QEL_OS::fdopen");
    if (errno != EBADF)
      break;
  }
  {
    QEL_Errno_Guard keep;
    ::close(fd_);
  }
  fd_ = -1;
  return -1;
}

int Storable_FlatFileStream::close() {
  if (fl_ == nullptr)
    return 0;
  // The order matters: data is written out and the tail cut while a held lock still keeps others
  // away, and unlocking needs the descriptor that fclose closes. Offset 0 with length 0 covers the
  // whole file.
  std::fflush(fl_);
  trim_tail();
  if (fd_ != -1)
    lock_call(F_SETLK, F_UNLCK, 0, 0, 0);
  std::fclose(fl_);
  fl_ = nullptr;
  fd_ = -1;
  locked_ = false;
  return 0;
}

int Storable_FlatFileStream::reopen() {
  ZOTLIB_TRACE(0, LM_DEBUG,
               "ZOT (%P|%t) Storable_FlatFileStream::reopen,  handle = %d\n",
               fd_);
  const bool relock = locked_;
  // Copied first because close runs lock_call, which overwrites lock_ with an unlock of the whole
  // file.
  const struct flock held = lock_;
  close();
  if (open() != 0)
    return -1;
  if (!relock)
    return 0;
  // Closing dropped the lock; without it the rest of the access would run
  // beside other processes.
  if (lock_call(F_SETLKW, read_only() ? F_RDLCK : F_WRLCK, held.l_whence,
                static_cast<int>(held.l_start),
                static_cast<int>(held.l_len)) != 0)
    return -1;
  locked_ = true;
  return 0;
}

int Storable_FlatFileStream::lock_call(int command, short type, int whence,
                                       int start, int len) {
  lock_.l_type = type;
  lock_.l_whence = static_cast<short>(whence);
  lock_.l_start = start;
  lock_.l_len = len;
  lock_.l_pid = 0;
  return QEL_OS::restart_on_eintr(
      [&] { return ::fcntl(fd_, command, &lock_); });
}

bool Storable_FlatFileStream::read_only() const {
  return mode_.length() == 1 && mode_.c_str()[0] == 'r';
}

int Storable_FlatFileStream::flock(int whence, int start, int len) {
  const bool read_only = this->read_only();
  const int result = with_retry([&] {
    const int r =
        lock_call(F_SETLKW, read_only ? F_RDLCK : F_WRLCK, whence, start, len);
    if (r != 0)
      ZOTLIB_TRACE(
          0, LM_ERROR,
          "ZOT (%P|%t) - Storable_FlatFileStream::flock, File %C, %p\n",
          file_.c_str(), read_only ? "rdlock" : "wrlock");
    return r;
  });
  if (result == 0)
    locked_ = true;
  return result;
}

int Storable_FlatFileStream::funlock(int whence, int start, int len) {
  // Releasing never waits, so F_SETLK is enough. If a reopen takes a held lock again, the second
  // attempt then releases it.
  const int result = with_retry([&] {
    const int r = lock_call(F_SETLK, F_UNLCK, whence, start, len);
    if (r != 0)
      ZOTLIB_TRACE(
          0, LM_ERROR,
          "ZOT (%P|%t) - Storable_FlatFileStream::flock, File %C, %p\n",
          file_.c_str(), "unlock");
    return r;
  });
  if (result == 0)
    locked_ = false;
  return result;
}

timespec Storable_FlatFileStream::last_changed_exact() {
  struct stat st;
  int result;
  // An open stream asks about the file it holds, even if the name now leads elsewhere. Writes
  // still buffered have not changed the time yet.
  if (fd_ != -1) {
    result = with_retry([&] {
      const int r = ::fstat(fd_, &st);
      if (r != 0)
        ZOTLIB_TRACE(
            0, LM_ERROR,
            "ZOT (%P|%t) - Storable_FlatFileStream::last_changed, File "
            "%C, handle %d,  %p\n",
            file_.c_str(), fd_, "fstat");
      return r;
    });
  } else {
    result = ::stat(file_.c_str(), &st);
  }
  if (result != 0) {
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - Storable_FlatFileStream::last_changed, Error "
               "getting file information for %C, handle %d, %p\n",
               file_.c_str(), fd_, "fstat");
    throw Storable_Exception(file_);
  }
  return st.st_mtim;
}

time_t Storable_FlatFileStream::last_changed() {
  // Drops the nanoseconds: changes at 100.2 and 100.9 seconds both give 100.
  return last_changed_exact().tv_sec;
}

bool Storable_FlatFileStream::exists() {
  return ::access(file_.c_str(), F_OK) == 0;
}

int Storable_FlatFileStream::do_remove() {
  return ::unlink(file_.c_str());
}

void Storable_FlatFileStream::rewind() {
  if (fl_ != nullptr)
    ::rewind(fl_);
}

bool Storable_FlatFileStream::flush() {
  // True means that flushing failed; a stream that is not open gives false.
  return fl_ != nullptr && std::fflush(fl_) != 0;
}

int Storable_FlatFileStream::sync() {
  trim_tail();
  return ::fsync(fd_);
}

// If a 100-byte state is rewritten in 60 bytes, the last 40 go. The mark is dropped only after the
// cut succeeded, so after a failure a later call can try again.
int Storable_FlatFileStream::trim_tail() {
  if (write_end_ < 0 || fl_ == nullptr || fd_ == -1)
    return 0;
  // Data that did not reach the file must not be stood in for by the
  // zeros a cut beyond its end would add.
  if (std::fflush(fl_) != 0)
    return -1;
  const off_t end = static_cast<off_t>(write_end_);
  if (QEL_OS::restart_on_eintr([&] { return ::ftruncate(fd_, end); }) != 0)
    return -1;
  write_end_ = -1;
  return 0;
}

void Storable_FlatFileStream::wrote() {
  // ftello counts buffered bytes too: "42\n" written at the start gives 3. The mark follows the
  // latest write, not the furthest, so a shorter state written after a rewind moves it back.
  const long long end = ::ftello(fl_);
  if (end >= 0)
    write_end_ = end;
}

void Storable_FlatFileStream::fail_write() {
  setstate(badbit);
  throw Storable_Write_Exception(rdstate(), file_);
}

void Storable_FlatFileStream::check_read(Storable_State found) {
  setstate(found);
  if (!good())
    throw Storable_Read_Exception(rdstate(), file_);
}

// Reads a whole line because the "\n" in the conversion, given to fscanf, would also swallow
// blanks that start a string's bytes. "\n17\n" gives 17, two empty lines give eofbit, and "abc\n"
// gives badbit.
template <class T>
Storable_Base::Storable_State
Storable_FlatFileStream::read_number(const char *conversion, T &v) {
  if (fl_ == nullptr)
    return badbit;
  char line[line_size];
  for (int lines = 0; lines < 2; ++lines) {
    if (std::fgets(line, sizeof line, fl_) == nullptr)
      return std::feof(fl_) ? eofbit : badbit;
    if (std::strcmp(line, "\n") != 0)
      break;
  }
  const int converted = std::sscanf(line, conversion, &v);
  if (converted == EOF)
    return eofbit;
  return converted == 1 ? goodbit : badbit;
}

Storable_Base &Storable_FlatFileStream::operator<<(int value) {
  if (fl_ == nullptr || std::fprintf(fl_, "%d\n", value) < 0)
    fail_write();
  wrote();
  return *this;
}

Storable_Base &Storable_FlatFileStream::operator<<(unsigned int value) {
  if (fl_ == nullptr || std::fprintf(fl_, "%u\n", value) < 0)
    fail_write();
  wrote();
  return *this;
}

Storable_Base &Storable_FlatFileStream::operator>>(int &value) {
  check_read(read_number("%d\n", value));
  return *this;
}

Storable_Base &Storable_FlatFileStream::operator>>(unsigned int &value) {
  check_read(read_number("%u\n", value));
  return *this;
}

// The bytes go out as they are, so a string holding line feeds, NULs or
// leading blanks reads back unchanged.
Storable_Base &
Storable_FlatFileStream::operator<<(const QEL_String_Base<char> &str) {
  // INT_MAX itself is refused because the reading operator refuses it. "ab" goes out as "2\nab\n"
  // and an empty string as "0\n\n".
  const size_t length = str.length();
  if (fl_ == nullptr || length >= static_cast<size_t>(INT_MAX) ||
      std::fprintf(fl_, "%d\n", static_cast<int>(length)) < 0 ||
      std::fwrite(str.c_str(), 1, length, fl_) != length ||
      std::fputc('\n', fl_) == EOF)
    fail_write();
  wrote();
  return *this;
}

long long Storable_FlatFileStream::bytes_left() {
  struct stat st;
  const long long at = ::ftello(fl_);
  if (at < 0 || ::fstat(fd_, &st) != 0)
    return -1;
  return static_cast<long long>(st.st_size) - at;
}

// The length line, exactly that many bytes, then one line feed. A length
// beyond the end of the file is a damaged file, not a reason to allocate.
Storable_Base &Storable_FlatFileStream::operator>>(QEL_String_Base<char> &str) {
  // For "5\nhello\n" the length line leaves 6 bytes, so 5 passes, while 900 is refused before the
  // allocation. str is touched only after the closing line feed was read, so damaged data leaves
  // it unchanged.
  int length = 0;
  Storable_State found = read_number("%d\n", length);
  if (found == goodbit &&
      (length < 0 || length == INT_MAX || length > bytes_left()))
    found = badbit;
  std::unique_ptr<char[]> text;
  if (found == goodbit && length > 0) {
    text.reset(new (std::nothrow) char[static_cast<size_t>(length)]);
    const size_t wanted = static_cast<size_t>(length);
    if (text == nullptr)
      found = badbit;
    else if (std::fread(text.get(), 1, wanted, fl_) != wanted)
      found = std::feof(fl_) ? eofbit : badbit;
  }
  if (found == goodbit) {
    const int end = std::fgetc(fl_);
    if (end != '\n')
      found = end == EOF && std::feof(fl_) ? eofbit : badbit;
  }
  if (found == goodbit &&
      str.set(text.get(), static_cast<size_t>(length), true) != 0)
    found = badbit;
  check_read(found);
  return *this;
}

Storable_Base &Storable_FlatFileStream::operator<<(const ZOT_OutputCDR &cdr) {
  // The length has to precede the data, so the chain is walked twice: blocks of 8 and 4 bytes give
  // "12\n" and 12 raw bytes.
  size_t total = 0;
  for (const QEL_Message_Block *mb = cdr.begin(); mb != nullptr;
       mb = mb->cont())
    total += mb->length();
  if (total > UINT_MAX)
    fail_write();
  *this << static_cast<unsigned int>(total);
  // A block that did not go out is data lost: the stream is bad.
  for (const QEL_Message_Block *mb = cdr.begin(); mb != nullptr;
       mb = mb->cont()) {
    const size_t n = mb->length();
    if (n > 0 && std::fwrite(mb->rd_ptr(), 1, n, fl_) != n)
      fail_write();
  }
  // The length line set the mark at its own end; without moving it, trim_tail would cut the raw
  // bytes off.
  wrote();
  return *this;
}

int Storable_FlatFileStream::write(unsigned int size, const char *bytes) {
  if (fl_ == nullptr)
    return 0;
  // The block is one item, so the result is 1 for all of it, else 0. Failure sets no state bit and
  // throws nothing: the caller must check.
  const int items = static_cast<int>(std::fwrite(bytes, size, 1, fl_));
  if (items == 1)
    wrote();
  return items;
}

int Storable_FlatFileStream::read(unsigned int size, char *bytes) {
  if (fl_ == nullptr)
    return 0;
  return static_cast<int>(std::fread(bytes, size, 1, fl_));
}

QEL_String_Base<char> Storable_FlatFileStream::backup_file_name() const {
  QEL_String_Base<char> name(file_);
  name += ".bak";
  return name;
}

int Storable_FlatFileStream::create_backup() {
  if (fl_ == nullptr)
    return 0;
  // The backup must not keep a tail the new state left behind.
  trim_tail();
  const QEL_String_Base<char> backup = backup_file_name();
  int attempts = retry_on_ebadf_ ? 2 : 1;
  for (;;) {
    errno = 0;
    ::rewind(fl_);
    if (errno != 0 && errno != EBADF)
      return -1;
    int result = -1;
    if (errno == 0) {
      if (FILE *target = std::fopen(backup.c_str(), "w")) {
        result = copy_file(fl_, target);
        QEL_Errno_Guard keep;
        // fclose writes out the last buffered bytes, so a full disk may show only here.
        if (std::fclose(target) != 0)
          result = -1;
      }
    }
    if (result == 0)
      return 0;
    if (errno == EBADF && --attempts > 0) {
      reopen();
      continue;
    }
    ZOTLIB_LOG(LM_ERROR,
               "ZOT: (%P|%t) Storable_FlatFileStream::create_backup Unable to "
               "create backup of file %s\n",
               file_.c_str());
    return -1;
  }
}

void Storable_FlatFileStream::remove_backup() {
  const QEL_String_Base<char> backup = backup_file_name();
  if (::access(backup.c_str(), F_OK) == 0)
    ::unlink(backup.c_str());
}

int Storable_FlatFileStream::restore_backup() {
  const QEL_String_Base<char> backup = backup_file_name();
  if (::access(backup.c_str(), F_OK) != 0)
    return -1;
  // The letter stays in mode_, so an "r" stream becomes read-write and takes write locks from here
  // on. An open descriptor cannot change its access mode, hence the reopen.
  if (!has(mode_, 'w'))
    mode_ += "w";
  if (reopen() != 0)
    return -1;
  FILE *source = std::fopen(backup.c_str(), "r");
  if (source == nullptr)
    return -1;
  ::rewind(fl_);
  // An empty backup fails in copy_file before anything is written. These writes bypass wrote, so
  // trim_tail has no mark for them and the cut is made below: 100 bytes restored from 60 end at
  // 60.
  int result = copy_file(source, fl_);
  std::fclose(source);
  if (std::fflush(fl_) != 0)
    result = -1;
  // The file now ends where the backup does, not where a longer damaged
  // state ended.
  const long long end = ::ftello(fl_);
  if (result == 0 && end >= 0 && ::ftruncate(fd_, static_cast<off_t>(end)) != 0)
    result = -1;
  // Bits left by earlier failed reads would make check_read throw even on good data. The position
  // is at the end, so reading the restored state needs a rewind first.
  clear(goodbit);
  return result;
}

} // namespace ZOT
