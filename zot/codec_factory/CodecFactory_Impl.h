#ifndef ZOT_CODEC_FACTORY_CODECFACTORY_IMPL_H
#define ZOT_CODEC_FACTORY_CODECFACTORY_IMPL_H

// The codec factory of an ORB: makes CDR encapsulation codecs, with the
// code-set translators of the ORB's code-set manager when asked for code
// sets.

#include "zot/policies/LocalObject.h"
#include "zot/codec_factory/CodecFactory.h"

class QEL_Char_Codeset_Translator;
class QEL_WChar_Codeset_Translator;
class ZOT_ORB_Core;

class ZOT_CodecFactory final : public virtual IOP::CodecFactory,
                               public virtual CORBA::LocalObject {
public:
  // `orb_core` (not owned; may be null: no code-set manager) is handed to
  // every codec.
  explicit ZOT_CodecFactory(ZOT_ORB_Core *orb_core);

  // A format other than 0: UnknownEncoding; major version 0: BAD_PARAM;
  // every other version is accepted.
  IOP::Codec_ptr create_codec(const IOP::Encoding &enc) override;
  // The code sets are checked first: with no code-set manager, or a wchar
  // code set neither translatable, nor UTF-16, nor native,
  // UnsupportedCodeset carrying the wchar code set; a char code set
  // neither translatable nor native, UnsupportedCodeset carrying it. Then
  // as create_codec.
  IOP::Codec_ptr
  create_codec_with_codesets(const IOP::Encoding_1_2 &enc) override;

private:
  IOP::Codec_ptr create_codec_i(CORBA::Octet major, CORBA::Octet minor,
                                IOP::EncodingFormat format,
                                QEL_Char_Codeset_Translator *char_translator,
                                QEL_WChar_Codeset_Translator *wchar_translator);

  ZOT_ORB_Core *const orb_core_;
};

#endif // ZOT_CODEC_FACTORY_CODECFACTORY_IMPL_H
