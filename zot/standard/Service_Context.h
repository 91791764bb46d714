#ifndef ZOT_SERVICE_CONTEXT_H
#define ZOT_SERVICE_CONTEXT_H

// The service contexts of one request or reply: tagged blobs through
// which ORB services pass information alongside a call. Lookups go in list
// order and stop at the first entry with the wanted id; a list may hold
// several entries with one id.

#include "zot/standard/IOP.h"

class ZOT_InputCDR;
class ZOT_OutputCDR;

class ZOT_Service_Context {
public:
  // Appends a copy, also when the id is already there.
  void set_context(const IOP::ServiceContext &context);
  // Id absent: appends a copy. Present: replaces that entry's data with a
  // copy when `replace`, else leaves the list alone. 1 when appended or
  // replaced, 0 when left alone.
  int set_context(const IOP::ServiceContext &context, bool replace);

  // Replaces the data of the entry with the same id, or appends.
  void set_context_i(const IOP::ServiceContext &context);
  // As above, taking over context's data buffer (see adopt_octets).
  void set_context_i(IOP::ServiceContext &context);
  // As above with the data every octet written into `cdr` (all blocks).
  void set_context_i(IOP::ServiceId id, ZOT_OutputCDR &cdr);
  // Makes context's data every octet written into `cdr`.
  void set_context_i(IOP::ServiceContext &context, ZOT_OutputCDR &cdr);
  // Appends a copy, or takes over the data buffer.
  void add_context_i(const IOP::ServiceContext &context);
  void add_context_i(IOP::ServiceContext &context);

  // Copies the data of the first entry with context's id into it.
  bool get_context(IOP::ServiceContext &context) const;
  // Points `context` at the first entry with the id (no copy).
  bool get_context(IOP::ServiceId id,
                   const IOP::ServiceContext **context) const;
  // A new copy of the first entry with the id, the caller's; false with
  // ENOMEM (and null) when it cannot be made.
  bool get_context(IOP::ServiceId id, IOP::ServiceContext *&context);

  // The list in its CDR form; true on success.
  bool encode(ZOT_OutputCDR &cdr) const;
  bool decode(ZOT_InputCDR &cdr);

  IOP::ServiceContextList &service_info() { return service_context_; }
  const IOP::ServiceContextList &service_info() const {
    return service_context_;
  }

private:
  // The index of the first entry with `id`, or the length.
  CORBA::ULong find(IOP::ServiceId id) const;
  // A new entry at the end, its id set.
  IOP::ServiceContext &append(IOP::ServiceId id);

  IOP::ServiceContextList service_context_;
};

#endif // ZOT_SERVICE_CONTEXT_H
