#ifndef ZOT_ACCEPTOR_H
#define ZOT_ACCEPTOR_H

// The protocol-independent base of an acceptor: one listening endpoint
// of the ORB, opened by the acceptor registry, writing its
// profiles into the references the server creates.
//
// It also implements the back-off for a process out of descriptors: an
// accept that fails with EMFILE or ENFILE takes the listener out of the
// reactor's accept set for the error retry delay (a timer brings it back);
// a delay of 0 gives the acceptor up for good.

#include "zot/types/Basic_Types.h"
#include "zot/standard/IOP.h"

class QEL_Event_Handler;
class QEL_Reactor;
class ZOT_Endpoint;
class ZOT_MProfile;
class ZOT_ORB_Core;

namespace ZOT {
class ObjectKey;
}

class ZOT_Acceptor {
public:
  explicit ZOT_Acceptor(CORBA::ULong tag) : tag_(tag) {}
  virtual ~ZOT_Acceptor() = default;

  ZOT_Acceptor(const ZOT_Acceptor &) = delete;
  ZOT_Acceptor &operator=(const ZOT_Acceptor &) = delete;

  // Listens on an explicit address (the protocol's form, options after
  // the registry split them off); 0, or -1 with errno.
  virtual int open(ZOT_ORB_Core *orb_core, QEL_Reactor *reactor, int major,
                   int minor, const char *address, const char *options) = 0;
  // Listens on the protocol's default address.
  virtual int open_default(ZOT_ORB_Core *orb_core, QEL_Reactor *reactor,
                           int major, int minor, const char *options) = 0;
  // Stops listening (a peer's connect is refused from then on), also while
  // the event loop runs; what the acceptor published stays readable until
  // it is deleted.
  virtual int close() = 0;
  // Adds this acceptor's profile(s) for a new reference.
  virtual int create_profile(const ZOT::ObjectKey &object_key,
                             ZOT_MProfile &mprofile, CORBA::Short priority) = 0;
  // Whether the endpoint is one of this acceptor's.
  virtual int is_collocated(const ZOT_Endpoint *endpoint) = 0;
  virtual CORBA::ULong endpoint_count() = 0;
  // The object key of a tagged profile of this protocol; -1 on failure.
  virtual int object_key(IOP::TaggedProfile &profile, ZOT::ObjectKey &key) = 0;
  // Rewrites this acceptor's profiles after the interfaces changed. Base:
  // nothing, 0.
  virtual int refresh(ZOT_MProfile &mprofile);

  CORBA::ULong tag() const { return tag_; }
  int error_retry_delay() const { return error_retry_delay_; }

  // An accept of `base_acceptor` failed: 0 keeps it registered (for a
  // descriptor shortage out of the accept set until a timer fires), -1
  // lets the reactor drop it.
  int handle_accept_error(QEL_Event_Handler *base_acceptor);
  // The back-off timer fired: accepting again. 0, or -1 without a reactor.
  int handle_expiration(QEL_Event_Handler *base_acceptor);

protected:
  // Seconds to stop accepting after a descriptor shortage; 0: never retry.
  int error_retry_delay_ = 5;

private:
  const CORBA::ULong tag_;
};

#endif // ZOT_ACCEPTOR_H
