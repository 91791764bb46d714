#ifndef ZOT_CODEC_FACTORY_CDR_ENCAPS_CODEC_H
#define ZOT_CODEC_FACTORY_CDR_ENCAPS_CODEC_H

// The CDR encapsulation codec: an Any (TypeCode and value) or a bare value
// as an octet sequence whose first octet gives the byte order of the rest,
// CDR alignment counted from that octet, in the codec's GIOP version.
// Immutable: any number of threads may use one codec.

#include "zot/policies/LocalObject.h"
#include "zot/codec_factory/Codec.h"

class QEL_Char_Codeset_Translator;
class QEL_WChar_Codeset_Translator;
class QEL_Message_Block;
class ZOT_ORB_Core;

class ZOT_CDR_Encaps_Codec final : public virtual IOP::Codec,
                                   public virtual CORBA::LocalObject {
public:
  // The core (may be null) goes to the input streams; the translators
  // (may be null) belong to the core's code-set manager and are attached
  // to every stream.
  ZOT_CDR_Encaps_Codec(CORBA::Octet major, CORBA::Octet minor,
                       ZOT_ORB_Core *orb_core,
                       QEL_Char_Codeset_Translator *char_translator,
                       QEL_WChar_Codeset_Translator *wchar_translator);

  // In the host's byte order. A GIOP 1.0 codec refuses an Any whose own
  // type is a wide string (InvalidTypeForEncoding); a stream failure
  // raises MARSHAL.
  CORBA::OctetSeq *encode(const CORBA::Any &data) override;
  // Empty input, or a TypeCode or value that cannot be read:
  // FormatMismatch. Octets after the value are ignored.
  CORBA::Any *decode(const CORBA::OctetSeq &data) override;
  // As encode, without the TypeCode; an empty Any: INTERNAL.
  CORBA::OctetSeq *encode_value(const CORBA::Any &data) override;
  // One value of type tc, kept as CDR bytes; a value that cannot be
  // stepped over: FormatMismatch. Null with errno ENOMEM when the value
  // cannot be kept.
  CORBA::Any *decode_value(const CORBA::OctetSeq &data,
                           CORBA::TypeCode_ptr tc) override;

private:
  class Encapsulation;

  void check_type_for_encoding(const CORBA::Any &data) const;
  // A stream in the codec's version and the host's order, with the
  // translators and the byte-order octet written.
  void start(ZOT_OutputCDR &cdr) const;
  // The written octets in a new sequence.
  static CORBA::OctetSeq *octets(const ZOT_OutputCDR &cdr);

  CORBA::Octet const major_;
  CORBA::Octet const minor_;
  ZOT_ORB_Core *const orb_core_;
  QEL_Char_Codeset_Translator *const char_translator_;
  QEL_WChar_Codeset_Translator *const wchar_translator_;
};

#endif // ZOT_CODEC_FACTORY_CDR_ENCAPS_CODEC_H
