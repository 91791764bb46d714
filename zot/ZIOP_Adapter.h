#ifndef ZOT_ZIOP_ADAPTER_H
#define ZOT_ZIOP_ADAPTER_H

// How the core reaches a GIOP compression library ("ZIOP_Loader").

#include "qel/Service_Object.h"
#include "zot/CORBA_Fwd.h"

class QEL_Data_Block;
class ZOT_Policy_Validator;
class ZOT_Queued_Data;
class ZOT_ServerRequest;

class ZOT_ZIOP_Adapter : public QEL_Service_Object {
public:
  ~ZOT_ZIOP_Adapter() override = default;

  // Replaces a received compressed message by its decompressed form.
  virtual bool decompress(QEL_Data_Block **db, ZOT_Queued_Data &qd,
                          ZOT_ORB_Core &orb_core) = 0;
  // Compresses an outgoing request body.
  virtual bool compress_request(ZOT_OutputCDR &cdr, ZOT_Stub &stub) = 0;
  // Compresses an outgoing reply body.
  virtual bool compress_reply(ZOT_OutputCDR &cdr, ZOT_ORB_Core &orb_core,
                              ZOT_ServerRequest &request) = 0;
  virtual void load_policy_validators(ZOT_Policy_Validator &validator) = 0;
};

#endif // ZOT_ZIOP_ADAPTER_H
