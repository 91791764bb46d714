#ifndef ZOT_ACCEPTOR_REGISTRY_H
#define ZOT_ACCEPTOR_REGISTRY_H

// The acceptors of one thread lane, one per listen address: opened from
// the lane's endpoint strings, or one default acceptor per
// protocol when none are given; closed when the ORB shuts down, deleted
// when its core goes.
//
// An endpoint string is "<protocol>://<addresses><delimiter>
// <options>": the addresses are split at ',' (empty ones skipped; none at
// all is the protocol's default endpoint), an address may start with a
// GIOP version "<digit>.<digit>@" (1.2 otherwise), and everything after
// the protocol's options delimiter goes unchanged to every acceptor of the
// string. Opened before any request runs and read without a lock
// afterwards.

#include <cstddef>
#include <memory>

#include "zot/types/Basic_Types.h"
#include "qel/String_Base.h"
#include "qel/Unbounded_Queue.h"

class QEL_Reactor;
class ZOT_Acceptor;
class ZOT_MProfile;
class ZOT_ORB_Core;
class ZOT_Protocol_Factory;

class ZOT_Acceptor_Registry {
public:
  typedef ZOT_Acceptor **iterator;
  // The lane's endpoint strings (as the ORB parameters keep them).
  typedef QEL_Unbounded_Queue<QEL_String_Base<char>> Endpoint_Set;

  ZOT_Acceptor_Registry() = default;
  // Closes and deletes every acceptor.
  ~ZOT_Acceptor_Registry();

  ZOT_Acceptor_Registry(const ZOT_Acceptor_Registry &) = delete;
  ZOT_Acceptor_Registry &operator=(const ZOT_Acceptor_Registry &) = delete;

  // Opens an acceptor for every address of every endpoint string (with
  // `ignore_address`, each on its protocol's default address), or the
  // defaults for an empty set. All with COMPLETED_NO: CORBA::INTERNAL
  // 0x5A4F0680 when no default opens, CORBA::BAD_PARAM 0x5A4F0691 for a
  // string without "://" or of no known protocol, CORBA::BAD_PARAM
  // 0x5A4F0680 with the errno code when an address fails to open,
  // CORBA::NO_MEMORY 0x5A4F068C without memory. Acceptors opened before a
  // failure stay for close_all. A registry is opened once: a later call
  // opens nothing and returns -1 with EALREADY (the addresses it names may
  // differ from those listened on).
  int open(ZOT_ORB_Core *orb_core, QEL_Reactor *reactor,
           const Endpoint_Set &endpoints, bool ignore_address);
  // One default acceptor per protocol that needs no explicit endpoint. 0,
  // or -1 (logged) when none opens; -1 with EALREADY on an opened
  // registry.
  int open_default(ZOT_ORB_Core *orb_core, QEL_Reactor *reactor,
                   const char *options);

  // The endpoints all acceptors publish.
  size_t endpoint_count();
  // Whether any endpoint of the profiles is one of this registry's.
  bool is_collocated(const ZOT_MProfile &mprofile);
  // The first acceptor of that profile tag, or null.
  ZOT_Acceptor *get_acceptor(CORBA::ULong tag);
  // Closes every acceptor (its endpoint refuses connections from then on)
  // and keeps it, with what it publishes, for close_all.
  void close_acceptors();
  // Closes and deletes every acceptor; 0.
  int close_all();

  iterator begin() { return acceptors_.get(); }
  iterator end() { return acceptors_.get() + size_; }
  size_t size() const { return size_; }

private:
  int open_i(ZOT_ORB_Core *orb_core, QEL_Reactor *reactor,
             const char *addresses, ZOT_Protocol_Factory *factory,
             bool ignore_address);
  int open_default_i(ZOT_ORB_Core *orb_core, QEL_Reactor *reactor, int major,
                     int minor, ZOT_Protocol_Factory *factory,
                     ZOT_Acceptor *acceptor, const char *options);
  // True, errno EALREADY, when an earlier open made the acceptor array.
  bool already_open() const;
  // Room for `count` acceptors; false without memory.
  bool reserve(size_t count);
  // Takes the acceptor over; false (it is deleted) when there is no slot.
  bool append(ZOT_Acceptor *acceptor);

  std::unique_ptr<ZOT_Acceptor *[]> acceptors_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

#endif // ZOT_ACCEPTOR_REGISTRY_H
