#ifndef ZOT_UNKNOWN_PROFILE_H
#define ZOT_UNKNOWN_PROFILE_H

// A profile whose tag no loaded protocol knows: its body is kept octet for
// octet (byte-order octet included), so that a reference passes through
// this process unchanged. It has no key, no endpoints and no URL form.

#include "zot/invocation/Profile.h"

class ZOT_Unknown_Profile : public ZOT_Profile {
public:
  // Version 1.2, no key, an empty body.
  ZOT_Unknown_Profile(CORBA::ULong tag, ZOT_ORB_Core *orb_core);

  // The tag and the body as received; 1, or 0 when the stream failed.
  int encode(ZOT_OutputCDR &stream) const override;
  // The body as an octet sequence, the stream positioned after the tag;
  // 0, or -1 when its length cannot be read or exceeds what is left.
  int decode(ZOT_InputCDR &cdr) override;
  char object_key_delimiter() const override { return '\0'; }
  void parse_string(const char *) override {}
  char *to_string() const override { return nullptr; }
  int encode_endpoints() override { return 0; }
  ZOT_Endpoint *endpoint() override { return nullptr; }
  CORBA::ULong endpoint_count() const override { return 0; }
  // The body's hash modulo `max` (0 for a maximum of 0).
  CORBA::ULong hash(CORBA::ULong max) override;

  // Never a key.
  virtual ZOT::ObjectKey *_key() const { return nullptr; }

  const CORBA::OctetSeq &body() const { return body_; }

protected:
  int decode_profile(ZOT_InputCDR &) override { return 0; }
  void create_profile_body(ZOT_OutputCDR &) const override {}
  int decode_endpoints() override { return 0; }
  void parse_string_i(const char *) override {}
  CORBA::Boolean do_is_equivalent(const ZOT_Profile *other) override;
  // No callbacks are asked about a profile nobody understands.
  ZOT_Service_Callbacks::Profile_Equivalence
  is_equivalent_hook(const ZOT_Profile *) override {
    return ZOT_Service_Callbacks::DONT_KNOW;
  }

private:
  CORBA::OctetSeq body_;
};

#endif // ZOT_UNKNOWN_PROFILE_H
