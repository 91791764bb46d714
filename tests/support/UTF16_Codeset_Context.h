#ifndef ZOT_TEST_SUPPORT_UTF16_CODESET_CONTEXT_H
#define ZOT_TEST_SUPPORT_UTF16_CODESET_CONTEXT_H

// What a code-set library's client side tells a server before the first
// request on a connection, here fixed instead of negotiated: the code-set
// service context naming ISO 8859-1 for characters and UTF-16 for wide
// characters. A server that knows no transmission code set for wide
// characters (omniORB, for one) refuses them with CORBA::BAD_PARAM, minor
// 0x4F4D0017, without it. Bound into an ORB's service-context registry
// before its first request; the registry owns it then.

#include "qel/OutputCDR.h"
#include "zot/requests/Operation_Details.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/standard/Service_Context.h"
#include "zot/orb/Service_Context_Handler.h"
#include "zot/transport/Transport.h"

namespace zot_test {

class UTF16_Codeset_Context : public ZOT_Service_Context_Handler {
public:
  static constexpr IOP::ServiceId CodeSets = 1;
  static constexpr CORBA::ULong ISO_8859_1 = 0x00010001;
  static constexpr CORBA::ULong UTF_16 = 0x00010109;

  // Received code-set contexts are not looked at.
  int process_service_context(ZOT_Transport &, const IOP::ServiceContext &,
                              ZOT_ServerRequest *) override {
    return 0;
  }
  int generate_service_context(ZOT_Stub *, ZOT_Transport &transport,
                               ZOT_Operation_Details &details,
                               ZOT_Target_Specification &,
                               ZOT_OutputCDR &) override {
    if (!transport.first_request())
      return 0;
    // CONV_FRAME::CodeSetContext in an encapsulation.
    ZOT_OutputCDR cdr;
    if (!(cdr << QEL_OutputCDR::from_boolean(QEL_CDR::BYTE_ORDER_NATIVE !=
                                             0)) ||
        !(cdr << ISO_8859_1) || !(cdr << UTF_16))
      return -1;
    details.request_service_context().set_context_i(CodeSets, cdr);
    return 0;
  }
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_UTF16_CODESET_CONTEXT_H
