#ifndef ZOT_ZIOP_ADAPTER_H
#define ZOT_ZIOP_ADAPTER_H

// How GIOP reaches a compression library ("ZIOP_Loader"): the messages a
// connection sends and receives go through it once the ORB core has loaded
// it.

#include "qel/Service_Object.h"
#include "zot/types/CORBA_Fwd.h"

class QEL_Data_Block;
class ZOT_Policy_Validator;
class ZOT_Queued_Data;
class ZOT_ServerRequest;

class ZOT_ZIOP_Adapter : public QEL_Service_Object {
public:
  ~ZOT_ZIOP_Adapter() override = default;

  // Replaces a received compressed message by its decompressed form:
  // `*db` comes as a reference to the node's block and leaves as a
  // reference (the caller's) to a block holding the 12-octet header and the
  // decompressed body, from its start to its size; an adapter that
  // replaces the block releases the one it was given. False on failure.
  virtual bool decompress(QEL_Data_Block **db, ZOT_Queued_Data &qd,
                          ZOT_ORB_Core &orb_core) = 0;
  // Compresses an outgoing request body, leaving a whole GIOP message in
  // the stream (its size is patched afterwards); false leaves it as it was.
  virtual bool compress_request(ZOT_OutputCDR &cdr, ZOT_Stub &stub) = 0;
  // Compresses an outgoing reply body.
  virtual bool compress_reply(ZOT_OutputCDR &cdr, ZOT_ORB_Core &orb_core,
                              ZOT_ServerRequest &request) = 0;
  virtual void load_policy_validators(ZOT_Policy_Validator &validator) = 0;
};

#endif // ZOT_ZIOP_ADAPTER_H
