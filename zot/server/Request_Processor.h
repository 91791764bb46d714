#ifndef ZOT_REQUEST_PROCESSOR_H
#define ZOT_REQUEST_PROCESSOR_H

// The server side's step for one whole received Request or LocateRequest:
// GIOP has framed it and made its input and reply streams; this makes the
// server request, has the version's parser read its header, hands it to
// the ORB's request dispatcher and answers: the reply the skeleton sent,
// a LOCATION_FORWARD, an exception reply, or the locate reply. GIOP reaches
// it through its parts (`giop/GIOP_Parts.h`, filled by
// `server/Messaging_Parts.cpp`).

class ZOT_GIOP_Message_Base;
class ZOT_GIOP_Message_Generator_Parser;
class ZOT_InputCDR;
class ZOT_ORB_Core;
class ZOT_OutputCDR;
class ZOT_Transport;

class ZOT_Request_Processor {
public:
  // The dispatcher and code-set manager are `orb_core`'s, which outlives
  // the processor; without a core every request finds no object.
  explicit ZOT_Request_Processor(ZOT_ORB_Core *orb_core)
      : orb_core_(orb_core) {}

  // A Request: a server request for the dispatcher; a header that cannot
  // be read is refused (the messaging object's refuse_message). An
  // exception becomes the reply when one is expected. 0, or -1 when a
  // forward reply could not be made or sent.
  int process_request(ZOT_GIOP_Message_Base &messaging,
                      ZOT_Transport *transport, ZOT_InputCDR &input,
                      ZOT_OutputCDR &output,
                      ZOT_GIOP_Message_Generator_Parser *parser) const;
  // A LocateRequest: OBJECT_HERE, OBJECT_FORWARD or UNKNOWN_OBJECT (also
  // for an exception); a header that cannot be read is refused as a
  // Request's is.
  int process_locate_request(ZOT_GIOP_Message_Base &messaging,
                             ZOT_Transport *transport, ZOT_InputCDR &input,
                             ZOT_OutputCDR &output,
                             ZOT_GIOP_Message_Generator_Parser *parser) const;

private:
  ZOT_ORB_Core *orb_core_;
};

#endif // ZOT_REQUEST_PROCESSOR_H
