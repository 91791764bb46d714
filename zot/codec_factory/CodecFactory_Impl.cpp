/*
 * Turns an encoding into a CDR encapsulation codec. Both public operations end in create_codec_i,
 * which checks format and version and allocates the codec; the form with code sets first looks up
 * translators in the core's code-set manager. Codecs receive the core and the translators as plain
 * pointers, so these have to outlive every codec made here.
 */
#include "zot/codec_factory/CodecFactory_Impl.h"

#include <cerrno>
#include <new>

#include "zot/orb/Codeset_Manager.h"
#include "zot/orb/ORB_Core.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"
#include "zot/codec_factory/CDR_Encaps_Codec.h"
#include "zot/codec_factory/CodecFactory_Loader.h"

namespace {

// UTF-16, which every GIOP 1.2 peer can take for wchar data.
constexpr CONV_FRAME::CodeSetId utf16_codeset = 0x00010109;

} // namespace

ZOT_CodecFactory::ZOT_CodecFactory(ZOT_ORB_Core *orb_core)
    : orb_core_(orb_core) {}

IOP::Codec_ptr ZOT_CodecFactory::create_codec(const IOP::Encoding &enc) {
  // The encoding names no code sets, so the codec gets no translators and the manager is not
  // consulted.
  return create_codec_i(enc.major_version, enc.minor_version, enc.format,
                        nullptr, nullptr);
}

IOP::Codec_ptr
ZOT_CodecFactory::create_codec_with_codesets(const IOP::Encoding_1_2 &enc) {
  // The core makes its manager once, in its initialisation: read as is.
  ZOT_Codeset_Manager *const manager =
      orb_core_ == nullptr ? nullptr : orb_core_->codeset_manager();
  // Comes before the format check: with no manager, an encoding of unknown format raises
  // UnsupportedCodeset, not UnknownEncoding.
  if (manager == nullptr)
    throw UnsupportedCodeset(enc.wchar_codeset);
  QEL_Char_Codeset_Translator *const char_translator =
      manager->char_translator(enc.char_codeset);
  QEL_WChar_Codeset_Translator *const wchar_translator =
      manager->wchar_translator(enc.wchar_codeset);
  // A null translator is ambiguous: the set may be native and need no translation, or there may be
  // no way to translate it. The native sets tell the two cases apart.
  CORBA::ULong native_char = 0, native_wchar = 0;
  manager->native_codesets(native_char, native_wchar);
  // wchar is tested before char, so when both sets are unusable the exception carries the wchar
  // one.
  if (wchar_translator == nullptr && enc.wchar_codeset != utf16_codeset &&
      enc.wchar_codeset != native_wchar)
    throw UnsupportedCodeset(enc.wchar_codeset);
  if (char_translator == nullptr && enc.char_codeset != native_char)
    throw UnsupportedCodeset(enc.char_codeset);
  return create_codec_i(enc.major_version, enc.minor_version, enc.format,
                        char_translator, wchar_translator);
}

IOP::Codec_ptr ZOT_CodecFactory::create_codec_i(
    CORBA::Octet major, CORBA::Octet minor, IOP::EncodingFormat format,
    QEL_Char_Codeset_Translator *char_translator,
    QEL_WChar_Codeset_Translator *wchar_translator) {
  if (format != IOP::ENCODING_CDR_ENCAPS)
    throw UnknownEncoding();
  if (major == 0)
    throw CORBA::BAD_PARAM(CORBA::SystemException::_zot_minor_code(
                               ZOT::UNKNOWN_LOCATION_CODE, EINVAL),
                           CORBA::COMPLETED_NO);
  // The nothrow form turns a failed allocation into CORBA::NO_MEMORY below, instead of letting
  // std::bad_alloc reach the caller.
  IOP::Codec_ptr const codec = new (std::nothrow) ZOT_CDR_Encaps_Codec(
      major, minor, orb_core_, char_translator, wchar_translator);
  if (codec == nullptr)
    throw CORBA::NO_MEMORY(CORBA::SystemException::_zot_minor_code(
                               ZOT::UNKNOWN_LOCATION_CODE, ENOMEM),
                           CORBA::COMPLETED_MAYBE);
  return codec;
}

// Any unit of the library registers the loader.
namespace {
const int ZOT_Requires_CodecFactory_Initializer =
    ZOT_CodecFactory_Loader::Initializer();
} // namespace
