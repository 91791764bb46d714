/*
 * Runs one access of an object to its file, from choosing the mode to closing. init_no_load turns
 * the method into access flags and a stream, reload opens the file and decides whether the object
 * must be read, and release ends the access. The flags steer both later steps, and closed_ tells
 * release whether there is anything to end. Redundant guards compare file times under a lock,
 * whereas the others read an existing file only until the object is loaded.
 */
#include "zot/persistence/Storable_File_Guard.h"

#include <cerrno>

#include "zot/types/Debug.h"
#include "zot/types/SystemException.h"

namespace ZOT {

namespace {

// Nanoseconds count only when the seconds are equal: 10 s + 5 ns is later than 10 s, but 9 s + 999
// ns is not.
bool later(const timespec &a, const timespec &b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

} // namespace

Storable_File_Guard::Storable_File_Guard(bool redundant, bool use_backup)
    : redundant_(redundant), use_backup_(use_backup) {}

Storable_File_Guard::~Storable_File_Guard() = default;

timespec Storable_File_Guard::get_object_time_exact() {
  timespec t{};
  t.tv_sec = get_object_time();
  return t;
}

void Storable_File_Guard::set_object_time_exact(const timespec &time) {
  const time_t seconds = time.tv_sec;
  set_object_time(seconds);
}

bool Storable_File_Guard::object_obsolete() {
  return later(stream_->last_changed_exact(), get_object_time_exact());
}

void Storable_File_Guard::mark_object_current() {
  set_object_time_exact(stream_->last_changed_exact());
}

void Storable_File_Guard::init_no_load(Method_Type method) {
  rwflags_ = 0;
  const char *mode;
  switch (method) {
  case READ_FILE:
  case READ_ACCESS:
    mode = "r";
    rwflags_ = READ;
    break;
  case CREATE_FILE:
    mode = "wc";
    rwflags_ = WRITE | CREATE;
    break;
  case UPDATE_ACCESS:
    mode = "rw";
    rwflags_ = READ | WRITE;
    break;
  default:
    errno = EINVAL;
    ZOTLIB_TRACE(0, LM_DEBUG, "(%P|%t) Storable_File_Guard:Invalid flags\n");
    throw CORBA::PERSIST_STORE();
  }
  stream_.reset(open_stream(mode));
  // No file is opened yet, so null here means the stream could not be made, not that the file is
  // absent.
  if (stream_ == nullptr)
    throw CORBA::PERSIST_STORE();
}

void Storable_File_Guard::init(Method_Type method) {
  init_no_load(method);
  reload();
}

void Storable_File_Guard::reload() {
  if (stream_ == nullptr)
    throw CORBA::PERSIST_STORE();
  if (redundant_)
    reload_redundant();
  else
    reload_alone();
}

void Storable_File_Guard::reload_redundant() {
  if (stream_->open() != 0) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "(%P|%t) Storable_File_Guard::Open failed in redundant\n");
    throw CORBA::PERSIST_STORE();
  }
  if (stream_->flock(0, 0, 0) != 0) {
    stream_->close();
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "(%P|%t) Storable_File_Guard:flock failed in redundant\n");
    throw CORBA::INTERNAL();
  }
  // Cleared before loading, so that release() still unlocks and closes after load() throws.
  closed_ = false;
  if ((rwflags_ & CREATE) == 0 && object_obsolete()) {
    // The time is taken while the lock is held, so it belongs to the content load() is about to
    // read as long as other writers take the lock too.
    mark_object_current();
    load();
  }
}

void Storable_File_Guard::reload_alone() {
  // A loaded object needs no file for reading. The stream stays unopened here, and peer() has no
  // open file behind it.
  if (object_loaded() && (rwflags_ & WRITE) == 0)
    return;
  // Asked before open(), because create mode can make the file, and a file just created holds no
  // state to load.
  const bool existed = stream_->exists();
  if (stream_->open() != 0) {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 "(%P|%t) Storable_File_Guard:Open failed in non-redundant\n");
    throw CORBA::PERSIST_STORE();
  }
  closed_ = false;
  if (existed && !object_loaded())
    load();
}

void Storable_File_Guard::load() {
  if (!use_backup_) {
    load_object();
    return;
  }
  try {
    load_object();
    return;
  } catch (const Storable_Read_Exception &first) {
    ZOTLIB_LOG(LM_ERROR,
               "ZOT: (%P|%t) ERROR: State %s encountered reading persistent "
               "state from file\n%s\n",
               Storable_Base::state_as_string(first.get_state()).c_str(),
               first.get_file_name().c_str());
    // The first load_object may have set part of the object before it threw, so an implementation
    // must be able to run again over a partly loaded object. A second read failure goes to the
    // caller, with no further attempt.
    if (stream_->restore_backup() != 0) {
      ZOTLIB_LOG(LM_ERROR, "ZOT: (%P|%t) ERROR: Could not read backup file\n");
      throw;
    }
  }
  ZOTLIB_LOG(LM_INFO, "ZOT: (%P|%t) Attempting to restore from backup\n");
  try {
    load_object();
  } catch (const Storable_Read_Exception &) {
    ZOTLIB_LOG(LM_ERROR, "ZOT: (%P|%t) ERROR: Unable to restore the state from "
                         "backup.\n");
    throw;
  }
  ZOTLIB_LOG(LM_INFO, "ZOT: (%P|%t) The state was restored from backup.\n");
}

void Storable_File_Guard::release() {
  if (closed_)
    return;
  // Only updates pass: UPDATE_ACCESS has flags 1 | 2 = 3, while CREATE_FILE has 1 | 4 = 5 and is
  // left out by its CREATE bit.
  if (use_backup_ && (rwflags_ & WRITE) != 0 && (rwflags_ & CREATE) == 0)
    stream_->create_backup();
  if (redundant_) {
    if ((rwflags_ & WRITE) != 0) {
      stream_->flush();
      stream_->sync();
      // Recorded after the flush, so this guard's own write does not look like another process's
      // change at the next access, and before the unlock, so a change made by the next lock holder
      // is not taken as already seen.
      mark_object_current();
    }
    stream_->funlock(0, 0, 0);
  }
  stream_->close();
  closed_ = true;
}

} // namespace ZOT
