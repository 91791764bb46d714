/*
 * Keeps a call's service contexts as one flat sequence and searches it linearly. Two helpers carry
 * the work: find gives an index, append makes a new entry with its id set. The replacing setters
 * call find first and append only when the id is absent; the add functions append without looking.
 * The encoded form is simply that of the sequence.
 */
#include "zot/standard/Service_Context.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "zot/sequences/Octet_Transfer.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"

CORBA::ULong ZOT_Service_Context::find(IOP::ServiceId id) const {
  const CORBA::ULong n = service_context_.length();
  for (CORBA::ULong i = 0; i < n; ++i)
    if (service_context_[i].context_id == id)
      return i;
  // The length doubles as "not found", so callers compare the result with length() before they
  // index. An empty list gives 0, which equals its length.
  return n;
}

// The reference points into the sequence, whose storage may move when it grows, so callers use it
// at once and do not keep it.
IOP::ServiceContext &ZOT_Service_Context::append(IOP::ServiceId id) {
  const CORBA::ULong n = service_context_.length();
  service_context_.length(n + 1);
  service_context_[n].context_id = id;
  return service_context_[n];
}

void ZOT_Service_Context::set_context(const IOP::ServiceContext &context) {
  append(context.context_id).context_data = context.context_data;
}

int ZOT_Service_Context::set_context(const IOP::ServiceContext &context,
                                     bool replace) {
  const CORBA::ULong i = find(context.context_id);
  if (i == service_context_.length()) {
    set_context(context);
    return 1;
  }
  if (!replace)
    return 0;
  // Only the first match changes: with ids 5, 7, 5 in the list, replacing 5 rewrites index 0 and
  // leaves index 2.
  service_context_[i].context_data = context.context_data;
  return 1;
}

void ZOT_Service_Context::set_context_i(const IOP::ServiceContext &context) {
  // With replace true both paths return 1, so the result carries nothing and is dropped.
  set_context(context, true);
}

void ZOT_Service_Context::set_context_i(IOP::ServiceContext &context) {
  const CORBA::ULong i = find(context.context_id);
  // Either branch yields an entry whose id is already right, so only the data remains to be moved.
  IOP::ServiceContext &entry = i == service_context_.length()
                                   ? append(context.context_id)
                                   : service_context_[i];
  ZOT::adopt_octets(entry.context_data, context.context_data);
}

void ZOT_Service_Context::set_context_i(IOP::ServiceId id, ZOT_OutputCDR &cdr) {
  IOP::ServiceContext context;
  context.context_id = id;
  ZOT::copy_written_octets(cdr, context.context_data);
  // The local context is not const, which selects the overload that takes over the buffer instead
  // of the copying one.
  set_context_i(context);
}

void ZOT_Service_Context::set_context_i(IOP::ServiceContext &context,
                                        ZOT_OutputCDR &cdr) {
  ZOT::copy_written_octets(cdr, context.context_data);
}

void ZOT_Service_Context::add_context_i(const IOP::ServiceContext &context) {
  set_context(context);
}

void ZOT_Service_Context::add_context_i(IOP::ServiceContext &context) {
  ZOT::adopt_octets(append(context.context_id).context_data,
                    context.context_data);
}

bool ZOT_Service_Context::get_context(IOP::ServiceContext &context) const {
  const CORBA::ULong i = find(context.context_id);
  if (i == service_context_.length())
    return false;
  context.context_data = service_context_[i].context_data;
  return true;
}

// The pointer refers to the list's own entry: the caller must not delete it, nor use it after the
// list changes.
bool ZOT_Service_Context::get_context(
    IOP::ServiceId id, const IOP::ServiceContext **context) const {
  const CORBA::ULong i = find(id);
  if (i == service_context_.length())
    return false;
  *context = &service_context_[i];
  return true;
}

bool ZOT_Service_Context::get_context(IOP::ServiceId id,
                                      IOP::ServiceContext *&context) {
  // Cleared first, so both failures leave null; of the two, only the failed allocation sets errno
  // here.
  context = nullptr;
  const CORBA::ULong i = find(id);
  if (i == service_context_.length())
    return false;
  try {
    context = new IOP::ServiceContext(service_context_[i]);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return false;
  }
  return true;
}

bool ZOT_Service_Context::encode(ZOT_OutputCDR &cdr) const {
  return cdr << service_context_;
}

bool ZOT_Service_Context::decode(ZOT_InputCDR &cdr) {
  return cdr >> service_context_;
}
