/*
 * Holds the part of a stream's behaviour that does not depend on the kind of file. Removal and the
 * exact time are built from virtual calls that a concrete stream supplies. The exceptions keep the
 * file name and error state they were thrown with, so clearing the stream later does not change
 * them.
 */
#include "zot/persistence/Storable_Base.h"

namespace ZOT {

bool Storable_Base::use_backup_default = false;
bool Storable_Base::retry_on_ebadf_default = false;

Storable_Base::Storable_Base(bool use_backup, bool retry_on_ebadf)
    : use_backup_(use_backup), retry_on_ebadf_(retry_on_ebadf) {}

Storable_Base::~Storable_Base() = default;

timespec Storable_Base::last_changed_exact() {
  timespec t{};
  t.tv_sec = last_changed();
  return t;
}

int Storable_Base::remove() {
  // remove_backup returns nothing, so the result tells only whether the file itself went.
  if (use_backup_)
    remove_backup();
  return do_remove();
}

QEL_String_Base<char> Storable_Base::state_as_string(Storable_State state) {
  QEL_String_Base<char> text;
  // goodbit is 0 and cannot be tested with a mask. A state of 5 gives "badbit failbit", while 3
  // gives "badbit eofbit " with its trailing space.
  if (state == goodbit) {
    text += "goodbit";
    return text;
  }
  if (state & badbit)
    text += "badbit ";
  if (state & eofbit)
    text += "eofbit ";
  if (state & failbit)
    text += "failbit";
  return text;
}

Storable_Exception::Storable_Exception(const QEL_String_Base<char> &file_name)
    : file_name_(file_name) {}

Storable_Exception::~Storable_Exception() = default;

Storable_Read_Exception::Storable_Read_Exception(
    Storable_Base::Storable_State state, const QEL_String_Base<char> &file_name)
    : Storable_Exception(file_name), state_(state) {}

Storable_Write_Exception::Storable_Write_Exception(
    Storable_Base::Storable_State state, const QEL_String_Base<char> &file_name)
    : Storable_Exception(file_name), state_(state) {}

} // namespace ZOT
