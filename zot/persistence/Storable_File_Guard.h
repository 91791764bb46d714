#ifndef ZOT_STORABLE_FILE_GUARD_H
#define ZOT_STORABLE_FILE_GUARD_H

// One access of a storable object to its file. A concrete guard says how
// its object keeps its file time, loads itself and opens its stream; this
// base opens the file (and, between redundant processes, locks the whole
// of it) for the access, reloads the object when the file changed since
// it was last read, and at the end of the access writes the backup, syncs,
// unlocks and closes.
//
//   guard.init(Storable_File_Guard::UPDATE_ACCESS);  // open, lock, reload
//   guard.peer() << ...;                             // write the state
//   guard.release();                                 // backup, sync, unlock
//
// Open and bad-method failures raise CORBA::PERSIST_STORE, a failed lock
// CORBA::INTERNAL; read errors surface as Storable_Read_Exception.
//
// With backups on, load() turns to the backup only when load_object throws
// Storable_Read_Exception: a file a killed access left half written whose
// records still read loads as a mix of the old and the new state. Only a
// redundant guard's write access syncs the file.

#include <ctime>
#include <memory>

#include "zot/persistence/Storable_Base.h"

namespace ZOT {

class Storable_File_Guard {
public:
  // Mode text and access bits of each method: "r" read, "wc" write and
  // create, "r" read, "rw" read and write.
  // A fixed underlying type: a caller's value outside the list is refused
  // (PERSIST_STORE), and must be representable to be checked.
  enum Method_Type : int { READ_FILE, CREATE_FILE, READ_ACCESS, UPDATE_ACCESS };

  Storable_File_Guard(bool redundant, bool use_backup);
  // Deletes the stream, which closes the file; does not release().
  virtual ~Storable_File_Guard();
  Storable_File_Guard(const Storable_File_Guard &) = delete;
  Storable_File_Guard &operator=(const Storable_File_Guard &) = delete;

  // init_no_load, then reload.
  void init(Method_Type method);
  // Makes the stream for `method` without opening it.
  void init_no_load(Method_Type method);
  // Opens the file for the access (locked when redundant) and loads the
  // object when it is stale.
  void reload();
  // load_object, restoring from the backup once when it fails to read and
  // backups are on.
  void load();
  // Ends the access; nothing when the file is not open.
  void release();
  // The stream, made by init_no_load.
  Storable_Base &peer() { return *stream_; }

  // Whether the file changed after the object's recorded file time,
  // compared at the file system's full resolution.
  virtual bool object_obsolete();
  // Records the file's time as the object's.
  virtual void mark_object_current();

protected:
  // The file time of the object's state as last recorded, and recording
  // it.
  virtual time_t get_object_time() = 0;
  virtual void set_object_time(const time_t &time) = 0;
  // Reads the object's state from peer().
  virtual void load_object() = 0;
  // Whether the object's state was read from its file already.
  virtual bool object_loaded() = 0;
  // A new stream on the object's file with the given mode.
  virtual Storable_Base *open_stream(const char *mode) = 0;

  // The recorded file time with its fraction of a second. Two changes in
  // one second differ only there, so a guard whose object keeps the
  // fraction sees a change another process made in the second it last
  // read. These defaults keep whole seconds only: the file then counts as
  // changed whenever its time has a fraction, and the object reloads.
  virtual timespec get_object_time_exact();
  virtual void set_object_time_exact(const timespec &time);

  bool redundant() const { return redundant_; }

private:
  enum { WRITE = 1, READ = 2, CREATE = 4 };

  void reload_redundant();
  void reload_alone();

  std::unique_ptr<Storable_Base> stream_;
  bool redundant_;
  bool closed_ = true;
  int rwflags_ = 0;
  bool use_backup_;
};

} // namespace ZOT

#endif // ZOT_STORABLE_FILE_GUARD_H
