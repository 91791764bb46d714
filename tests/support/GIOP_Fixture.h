#ifndef QEL_TEST_SUPPORT_GIOP_FIXTURE_H
#define QEL_TEST_SUPPORT_GIOP_FIXTURE_H

// What the GIOP header tests and fuzzers share: an ORB core with a
// recording transport and its messaging object, little-endian output
// streams of a given GIOP version, complete messages from them, and input
// streams over exactly the octets of a received message (a heap block of
// their size, so that the sanitizer sees any read past them), positioned
// after the 12-octet header.

#include <cstring>
#include <memory>

#include "qel/Service_Gestalt.h"
#include "support/Broker_CDR.h"
#include "support/Recording_Transport.h"
#include "zot/giop/GIOP_Message_Base.h"
#include "zot/cdr/InputCDR.h"
#include "zot/orb/ORB_Core.h"
#include "zot/cdr/OutputCDR.h"

namespace qel_test {

// Octets in a heap block of exactly their size, read as a received
// message of the given byte order and version, the header skipped.
class Received {
public:
  Received(const Bytes &message, int byte_order, CORBA::Octet minor,
           ZOT_ORB_Core *core)
      : octets_(new char[message.empty() ? 1 : message.size()]) {
    if (!message.empty())
      std::memcpy(octets_.get(), message.data(), message.size());
    cdr_.reset(new ZOT_InputCDR(octets_.get(), message.size(), byte_order, 1,
                                minor, core));
    // A message shorter than its header leaves the stream failed, and every
    // read from it fails: what the tests and fuzzers feeding one look for.
    (void)cdr_->skip_bytes(12);
  }
  ZOT_InputCDR &cdr() { return *cdr_; }

private:
  std::unique_ptr<char[]> octets_;
  std::unique_ptr<ZOT_InputCDR> cdr_;
};

class GIOP_Setup {
public:
  GIOP_Setup() : core_("giop", new QEL_Service_Gestalt), transport_(&core_) {}

  ZOT_ORB_Core &core() { return core_; }
  Recording_Transport &transport() { return transport_; }
  ZOT_GIOP_Message_Base &messaging() { return *transport_.messaging_object(); }

  // A little-endian stream of GIOP 1.`minor`.
  static std::unique_ptr<ZOT_OutputCDR> stream(CORBA::Octet minor,
                                               int byte_order = 1) {
    return std::unique_ptr<ZOT_OutputCDR>(
        new ZOT_OutputCDR(size_t{0}, byte_order, nullptr, nullptr, nullptr,
                          QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, 1, minor));
  }

  // The message in `cdr` with its flags and size filled in.
  Bytes message(ZOT_OutputCDR &cdr) {
    messaging().format_message(cdr, nullptr, nullptr);
    return written(cdr);
  }

private:
  ZOT_ORB_Core core_;
  Recording_Transport transport_;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_GIOP_FIXTURE_H
