/*
 * Gives the codec factory interface and its two exceptions their repository ids and TypeCodes.
 * UnsupportedCodeset also carries the code set that was refused. Creating codecs is left to the
 * implementing class.
 */
#include "zot/codec_factory/CodecFactory.h"

#include "zot/types/ORB_Constants.h"
#include "zot/codec_factory/CodecFactory_Loader.h"

// Has no version of its own: the interface appends ":1.0", the exceptions their name first and
// then ":1.0".
#define ZOT_CODEC_FACTORY_ID ZOT_OMG_PREFIX "IOP/CodecFactory"

namespace IOP {

CodecFactory::CodecFactory() = default;
CodecFactory::~CodecFactory() = default;

CORBA::Boolean CodecFactory::_is_a(const char *id) {
  return ZOT::is_one_of(id, {ZOT_CODEC_FACTORY_ID ":1.0",
                             ZOT_CORBA_PREFIX "LocalObject:1.0",
                             ZOT_CORBA_PREFIX "Object:1.0"});
}

const char *CodecFactory::_interface_repository_id() const {
  return ZOT_CODEC_FACTORY_ID ":1.0";
}

CodecFactory::UnknownEncoding::UnknownEncoding()
    : ZOT_User_Exception_T(ZOT_CODEC_FACTORY_ID "/UnknownEncoding:1.0",
                           "UnknownEncoding") {}

CORBA::TypeCode_ptr CodecFactory::UnknownEncoding::_zot_type() const {
  return _tc_UnknownEncoding;
}

CodecFactory::UnsupportedCodeset::UnsupportedCodeset()
    : ZOT_User_Exception_T(ZOT_CODEC_FACTORY_ID "/UnsupportedCodeset:1.0",
                           "UnsupportedCodeset") {}

// Delegates so that id and name are written once. The member is assigned in the body because a
// delegating constructor cannot have other member initialisers.
CodecFactory::UnsupportedCodeset::UnsupportedCodeset(CONV_FRAME::CodeSetId set)
    : UnsupportedCodeset() {
  codeset = set;
}

CORBA::TypeCode_ptr CodecFactory::UnsupportedCodeset::_zot_type() const {
  return _tc_UnsupportedCodeset;
}

} // namespace IOP

// Any unit of the library registers the loader.
namespace {
const int ZOT_Requires_CodecFactory_Initializer =
    ZOT_CodecFactory_Loader::Initializer();
} // namespace
