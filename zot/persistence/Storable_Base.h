#ifndef ZOT_STORABLE_BASE_H
#define ZOT_STORABLE_BASE_H

// The stream through which a storable object's state is kept in a file of
// its own, and the errors such a stream reports.
//
// A stream carries an error state that only grows: a failed read ORs in
// what went wrong, and from then on every read throws
// Storable_Read_Exception until the state is cleared (restoring the
// backup does that). Writes throw Storable_Write_Exception when the data
// could not be handed to the file.

#include <ctime>

#include "qel/String_Base.h"

class ZOT_OutputCDR;

namespace ZOT {

class Storable_Base {
public:
  // Bits kept in one integer; goodbit is the absence of all of them.
  enum Storable_State { goodbit = 0, badbit = 1, eofbit = 2, failbit = 4 };

  // Defaults for the users of the factories (both false at load).
  static bool use_backup_default;
  static bool retry_on_ebadf_default;

  Storable_Base(bool use_backup, bool retry_on_ebadf);
  virtual ~Storable_Base();
  Storable_Base(const Storable_Base &) = delete;
  Storable_Base &operator=(const Storable_Base &) = delete;

  // A copy of the file beside it; -1 when it could not be made.
  virtual int create_backup() = 0;
  virtual bool exists() = 0;
  virtual int open() = 0;
  virtual int close() = 0;
  // Blocking record lock over (whence, start, len); 0 or -1.
  virtual int flock(int whence, int start, int len) = 0;
  virtual int funlock(int whence, int start, int len) = 0;
  // The file's modification time in whole seconds; throws
  // Storable_Exception when it cannot be had.
  virtual time_t last_changed() = 0;
  virtual void rewind() = 0;
  // True when the flush failed.
  virtual bool flush() = 0;
  virtual int sync() = 0;
  virtual Storable_Base &operator<<(const QEL_String_Base<char> &) = 0;
  virtual Storable_Base &operator>>(QEL_String_Base<char> &) = 0;
  virtual Storable_Base &operator<<(int) = 0;
  virtual Storable_Base &operator>>(int &) = 0;
  virtual Storable_Base &operator<<(unsigned int) = 0;
  virtual Storable_Base &operator>>(unsigned int &) = 0;
  virtual Storable_Base &operator<<(const ZOT_OutputCDR &) = 0;
  // One item of `size` raw bytes: 1 when it went through, else 0.
  virtual int write(unsigned int size, const char *bytes) = 0;
  virtual int read(unsigned int size, char *bytes) = 0;
  // Puts the backup's content in place of the file's and clears the
  // error state; -1 when there is no backup or it could not be copied.
  virtual int restore_backup() = 0;
  virtual int do_remove() = 0;
  virtual void remove_backup() = 0;
  // The modification time at the file system's own resolution (down to
  // nanoseconds where it keeps them). A stream that knows only seconds
  // answers last_changed() with no fraction.
  virtual timespec last_changed_exact();

  bool use_backup() const { return use_backup_; }
  bool retry_on_ebadf() const { return retry_on_ebadf_; }
  // Deletes the backup (when backups are on) and the file; do_remove's
  // result.
  int remove();

  Storable_State rdstate() const { return state_; }
  bool good() const { return state_ == goodbit; }
  // ORs `state` into the error state.
  void setstate(Storable_State state) {
    state_ = static_cast<Storable_State>(state_ | state);
  }
  // Replaces the error state.
  void clear(Storable_State state = goodbit) { state_ = state; }

  // "goodbit", or the pieces "badbit ", "eofbit " and "failbit" of the
  // bits set, each seven characters long.
  static QEL_String_Base<char> state_as_string(Storable_State state);

protected:
  bool use_backup_;
  bool retry_on_ebadf_;

private:
  Storable_State state_ = goodbit;
};

// A stream's error, naming the file. None of these is a CORBA exception:
// the services that store objects decide what their clients see.
class Storable_Exception {
public:
  explicit Storable_Exception(const QEL_String_Base<char> &file_name);
  virtual ~Storable_Exception();
  const QEL_String_Base<char> &get_file_name() const { return file_name_; }

private:
  QEL_String_Base<char> file_name_;
};

// A failed read, with the stream's accumulated error state.
class Storable_Read_Exception : public Storable_Exception {
public:
  Storable_Read_Exception(Storable_Base::Storable_State state,
                          const QEL_String_Base<char> &file_name);
  Storable_Base::Storable_State get_state() const { return state_; }

private:
  Storable_Base::Storable_State state_;
};

// A failed write, with the stream's error state.
class Storable_Write_Exception : public Storable_Exception {
public:
  Storable_Write_Exception(Storable_Base::Storable_State state,
                           const QEL_String_Base<char> &file_name);
  Storable_Base::Storable_State get_state() const { return state_; }

private:
  Storable_Base::Storable_State state_;
};

} // namespace ZOT

#endif // ZOT_STORABLE_BASE_H
