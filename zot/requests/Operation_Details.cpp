/*
 * Holds one call's arguments and declared exceptions, and moves the arguments to and from CDR
 * streams. Both directions walk the same array in order and stop at the first argument that fails.
 * Exceptions are matched by repository id against a table that is borrowed from the constructor's
 * caller.
 */
#include "zot/requests/Operation_Details.h"

#include <cstring>

#include "zot/requests/Argument.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/cdr/VT_Maps_Reset.h"
#include "zot/types/SystemException.h"
#include "zot/types/UserException.h"

using ZOT::VT_Maps_Reset;

ZOT_Operation_Details::ZOT_Operation_Details(
    const char *name, CORBA::ULong length, ZOT::Argument **args,
    CORBA::ULong num_args, bool has_in_args,
    const ZOT::Exception_Data *exceptions, CORBA::ULong num_exceptions)
    : opname_(name), opname_len_(length), args_(args), num_args_(num_args),
      has_in_args_(has_in_args), ex_data_(exceptions),
      ex_count_(num_exceptions), use_stub_args_(args != nullptr) {}

CORBA::Exception *ZOT_Operation_Details::corba_exception(const char *id) const {
  // A null id skips the table and ends in UNKNOWN, just as an undeclared one does.
  for (CORBA::ULong i = 0; i < ex_count_ && id != nullptr; ++i) {
    if (std::strcmp(id, ex_data_[i].id) != 0)
      continue;
    // An entry without an allocator counts as a failed allocation.
    CORBA::Exception *const ex =
        ex_data_[i].alloc != nullptr ? ex_data_[i].alloc() : nullptr;
    if (ex == nullptr)
      throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_YES);
    return ex;
  }
  throw CORBA::UNKNOWN(0, CORBA::COMPLETED_YES);
}

// Compares the exact id, so an exception merely derived from a declared type does not match.
bool ZOT_Operation_Details::has_exception(const CORBA::Exception &ex) const {
  const char *const id = ex._rep_id();
  for (CORBA::ULong i = 0; i < ex_count_ && id != nullptr; ++i)
    if (std::strcmp(id, ex_data_[i].id) == 0)
      return true;
  return false;
}

bool ZOT_Operation_Details::marshal_args(ZOT_OutputCDR &cdr) {
  const VT_Maps_Reset<ZOT_OutputCDR> reset(cdr);
  for (CORBA::ULong i = 0; i < num_args_; ++i)
    if (!args_[i]->marshal(cdr))
      return false;
  cdr.set_more_fragments(false);
  return true;
}

bool ZOT_Operation_Details::demarshal_args(ZOT_InputCDR &cdr) {
  const VT_Maps_Reset<ZOT_InputCDR> reset(cdr);
  for (CORBA::ULong i = 0; i < num_args_; ++i)
    if (!args_[i]->demarshal(cdr))
      return false;
  return true;
}
