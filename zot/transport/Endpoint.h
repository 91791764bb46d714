#ifndef ZOT_ENDPOINT_H
#define ZOT_ENDPOINT_H

// One address at which a server can be reached, as a profile carries it and
// as the transport cache's descriptors compare and hash it. Protocols
// derive from it; the chain of a profile's endpoints is walked through
// next() (or next_filtered(), which a protocol may use to filter).

#include <atomic>
#include <cstddef>

#include "qel/Thread_Mutex.h"
#include "zot/types/Basic_Types.h"

class ZOT_ORB_Core;

class ZOT_Endpoint {
public:
  // `priority` -1: no priority.
  explicit ZOT_Endpoint(CORBA::ULong tag, CORBA::Short priority = -1)
      : tag_(tag), priority_(priority) {}
  virtual ~ZOT_Endpoint() = default;

  ZOT_Endpoint(const ZOT_Endpoint &) = delete;
  ZOT_Endpoint &operator=(const ZOT_Endpoint &) = delete;

  // Whether both name the same address of the same protocol.
  virtual bool is_equivalent(const ZOT_Endpoint *other) = 0;
  // The next endpoint of the same profile, or null.
  virtual ZOT_Endpoint *next() = 0;
  // The next endpoint to try a connection on: a walk starts with the
  // root's next_filtered(core, nullptr) and goes on with each result's
  // next_filtered(core, root) until null. Here: this endpoint for a null
  // root, else next().
  virtual ZOT_Endpoint *next_filtered(ZOT_ORB_Core *orb_core,
                                      ZOT_Endpoint *root);
  // The address as text into `buffer` of `length` bytes: 0, or -1 when it
  // does not fit (nothing written).
  virtual int addr_to_string(char *buffer, size_t length) = 0;
  // A heap copy, or null with ENOMEM.
  virtual ZOT_Endpoint *duplicate() = 0;
  // The cache key's hash; 0 means "not computed yet".
  virtual CORBA::ULong hash() = 0;

  CORBA::ULong tag() const { return tag_; }
  CORBA::Short priority() const { return priority_; }
  void priority(CORBA::Short priority) { priority_ = priority; }

protected:
  // Guards what derived endpoints compute lazily (the hash, a resolved
  // address); both are read first without it.
  QEL_Thread_Mutex addr_lookup_lock_;
  std::atomic<CORBA::ULong> hash_val_{0};

private:
  const CORBA::ULong tag_;
  CORBA::Short priority_;
};

#endif // ZOT_ENDPOINT_H
