// The TypeCode constants of the codec types. Built before any code runs and
// never destroyed (see Constant.h): other libraries read them while they
// are loaded and at exit.

#include "zot/types/ORB_Constants.h"
#include "zot/any_typecode/Standard_TypeCodes.h"
#include "zot/any_typecode/Static_Variants.h"
#include "zot/codec_factory/CodecFactory.h"
#include "zot/codec_factory/CodecFactory_Loader.h"

#define ZOT_IOP_ID(N) ZOT_OMG_PREFIX "IOP/" N ":1.0"

namespace ZOT {
namespace TypeCode {
namespace {

// Serves structs and exceptions alike; the kind passed first, tk_struct or tk_except, tells them
// apart.
typedef Constant<Static_Struct> Struct_Constant;
// The member table of an exception without members; each use pairs it with a count of 0.
constexpr const Static_Struct_Field *no_members = nullptr;

// The kind tk_local_interface matches the local traits given to the interface in its header.
Constant<Static_Objref> codec(CORBA::tk_local_interface, ZOT_IOP_ID("Codec"),
                              "Codec");
Constant<Static_Objref> codec_factory(CORBA::tk_local_interface,
                                      ZOT_IOP_ID("CodecFactory"),
                                      "CodecFactory");

Struct_Constant invalid_type(CORBA::tk_except,
                             ZOT_IOP_ID("Codec/InvalidTypeForEncoding"),
                             "InvalidTypeForEncoding", no_members, 0U);
Struct_Constant format_mismatch(CORBA::tk_except,
                                ZOT_IOP_ID("Codec/FormatMismatch"),
                                "FormatMismatch", no_members, 0U);
Struct_Constant type_mismatch(CORBA::tk_except,
                              ZOT_IOP_ID("Codec/TypeMismatch"), "TypeMismatch",
                              no_members, 0U);
Struct_Constant unknown_encoding(CORBA::tk_except,
                                 ZOT_IOP_ID("CodecFactory/UnknownEncoding"),
                                 "UnknownEncoding", no_members, 0U);
// The table stores the address of each TypeCode pointer, not the pointer's value. An address of a
// static object is a constant expression even when the pointer is defined in another library, so
// the table can be constexpr and does not depend on load order.
constexpr Static_Struct_Field codeset_members[] = {
    {"codeset", &CONV_FRAME::_tc_CodeSetId}};
Struct_Constant
    unsupported_codeset(CORBA::tk_except,
                        ZOT_IOP_ID("CodecFactory/UnsupportedCodeset"),
                        "UnsupportedCodeset", codeset_members, 1U);

// The alias target has to stay the type behind the EncodingFormat typedef, CORBA::Short.
Constant<Static_Alias> encoding_format(CORBA::tk_alias,
                                       ZOT_IOP_ID("EncodingFormat"),
                                       "EncodingFormat", &CORBA::_tc_short);
// Refers to _tc_EncodingFormat, which is defined further down; that works because just its address
// is taken. A member inserted among the first three would change both structs.
constexpr Static_Struct_Field encoding_members[] = {
    {"format", &IOP::_tc_EncodingFormat},
    {"major_version", &CORBA::_tc_octet},
    {"minor_version", &CORBA::_tc_octet},
    {"char_codeset", &CONV_FRAME::_tc_CodeSetId},
    {"wchar_codeset", &CONV_FRAME::_tc_CodeSetId}};
// Encoding is the first three members of Encoding_1_2.
Struct_Constant encoding(CORBA::tk_struct, ZOT_IOP_ID("Encoding"), "Encoding",
                         encoding_members, 3U);
// The count is given by hand and must grow with the table.
Struct_Constant encoding_1_2(CORBA::tk_struct, ZOT_IOP_ID("Encoding_1_2"),
                             "Encoding_1_2", encoding_members, 5U);

} // namespace
} // namespace TypeCode
} // namespace ZOT

namespace IOP {
namespace tc = ZOT::TypeCode;

// These pointers are const, which would make them internal to this unit; the extern declarations
// in the headers give them external linkage. Each is initialised with the address of a static
// object, so it is set before any dynamic initialisation reads it.
CORBA::TypeCode_ptr const _tc_Codec = &tc::codec.object;
CORBA::TypeCode_ptr const _tc_CodecFactory = &tc::codec_factory.object;
// Static members of their interface classes, returned by the _zot_type functions of the
// exceptions.
CORBA::TypeCode_ptr const Codec::_tc_InvalidTypeForEncoding =
    &tc::invalid_type.object;
CORBA::TypeCode_ptr const Codec::_tc_FormatMismatch =
    &tc::format_mismatch.object;
CORBA::TypeCode_ptr const Codec::_tc_TypeMismatch = &tc::type_mismatch.object;
CORBA::TypeCode_ptr const CodecFactory::_tc_UnknownEncoding =
    &tc::unknown_encoding.object;
CORBA::TypeCode_ptr const CodecFactory::_tc_UnsupportedCodeset =
    &tc::unsupported_codeset.object;
CORBA::TypeCode_ptr const _tc_EncodingFormat = &tc::encoding_format.object;
CORBA::TypeCode_ptr const _tc_Encoding = &tc::encoding.object;
CORBA::TypeCode_ptr const _tc_Encoding_1_2 = &tc::encoding_1_2.object;

} // namespace IOP

// Any unit of the library registers the loader.
namespace {
const int ZOT_Requires_CodecFactory_Initializer =
    ZOT_CodecFactory_Loader::Initializer();
} // namespace
