/*
 * Gives the codec interface and its three exceptions their identity: the repository ids they
 * answer to and the TypeCode each exception reports. The TypeCode constants are defined in
 * TypeCodes.cpp, which spells the same ids separately, so a changed id has to be changed in both
 * places.
 */
#include "zot/codec_factory/Codec.h"

#include "zot/types/ORB_Constants.h"
#include "zot/codec_factory/CodecFactory_Loader.h"

// Ends without a version, so that ":1.0" or an exception's "/Name:1.0" can be joined to it as
// adjacent string literals.
#define ZOT_CODEC_ID ZOT_OMG_PREFIX "IOP/Codec"

namespace IOP {

Codec::Codec() = default;
Codec::~Codec() = default;

// The list is kept by hand: a new base or interface version is not picked up from the C++
// hierarchy.
CORBA::Boolean Codec::_is_a(const char *id) {
  return ZOT::is_one_of(id, {ZOT_CODEC_ID ":1.0",
                             ZOT_CORBA_PREFIX "LocalObject:1.0",
                             ZOT_CORBA_PREFIX "Object:1.0"});
}

const char *Codec::_interface_repository_id() const {
  return ZOT_CODEC_ID ":1.0";
}

Codec::InvalidTypeForEncoding::InvalidTypeForEncoding()
    : ZOT_User_Exception_T(ZOT_CODEC_ID "/InvalidTypeForEncoding:1.0",
                           "InvalidTypeForEncoding") {}

CORBA::TypeCode_ptr Codec::InvalidTypeForEncoding::_zot_type() const {
  return _tc_InvalidTypeForEncoding;
}

Codec::FormatMismatch::FormatMismatch()
    : ZOT_User_Exception_T(ZOT_CODEC_ID "/FormatMismatch:1.0",
                           "FormatMismatch") {}

CORBA::TypeCode_ptr Codec::FormatMismatch::_zot_type() const {
  return _tc_FormatMismatch;
}

Codec::TypeMismatch::TypeMismatch()
    : ZOT_User_Exception_T(ZOT_CODEC_ID "/TypeMismatch:1.0", "TypeMismatch") {}

CORBA::TypeCode_ptr Codec::TypeMismatch::_zot_type() const {
  return _tc_TypeMismatch;
}

} // namespace IOP

// Any unit of the library registers the loader.
namespace {
const int ZOT_Requires_CodecFactory_Initializer =
    ZOT_CodecFactory_Loader::Initializer();
} // namespace
