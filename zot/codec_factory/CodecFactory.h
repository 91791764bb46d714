/*
 * Declares the abstract factory through which callers obtain codecs: they fill in an Encoding or
 * Encoding_1_2 and receive a new codec reference. A format the factory does not know and a code
 * set it cannot serve are separate exceptions, so a caller can tell which part of the encoding to
 * change. The traits at the end mark the interface and both exceptions as local.
 */
#ifndef ZOT_CODEC_FACTORY_CODECFACTORY_H
#define ZOT_CODEC_FACTORY_CODECFACTORY_H

// Makes codecs for an encoding, with or without code sets. A local
// interface, with local exceptions.

#include "zot/codec_factory/Codec.h"
#include "zot/codec_factory/Encoding.h"

namespace IOP {

class CodecFactory;
typedef CodecFactory *CodecFactory_ptr;
typedef ZOT_Objref_Var_T<CodecFactory> CodecFactory_var;
typedef ZOT_Objref_Out_T<CodecFactory> CodecFactory_out;

extern CORBA::TypeCode_ptr const _tc_CodecFactory;

class CodecFactory : public virtual CORBA::Object {
public:
  ZOT_LOCAL_INTERFACE_HELPERS(CodecFactory)

  class UnknownEncoding : public ZOT_User_Exception_T<UnknownEncoding> {
  public:
    UnknownEncoding();
    CORBA::TypeCode_ptr _zot_type() const override;
  };
  class UnsupportedCodeset : public ZOT_User_Exception_T<UnsupportedCodeset> {
  public:
    UnsupportedCodeset();
    explicit UnsupportedCodeset(CONV_FRAME::CodeSetId codeset);
    CORBA::TypeCode_ptr _zot_type() const override;

    // The code set that was refused; 0 if the exception was built without one.
    CONV_FRAME::CodeSetId codeset = 0;
  };
  static CORBA::TypeCode_ptr const _tc_UnknownEncoding;
  static CORBA::TypeCode_ptr const _tc_UnsupportedCodeset;

  // New codecs, owned by the caller.
  virtual Codec_ptr create_codec(const Encoding &enc) = 0;
  // Takes the char and wchar code sets besides format and version, and so can also raise
  // UnsupportedCodeset.
  virtual Codec_ptr create_codec_with_codesets(const Encoding_1_2 &enc) = 0;

  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;

protected:
  CodecFactory();
  // Protected: callers drop their reference instead of deleting the factory.
  ~CodecFactory() override;
};

} // namespace IOP

namespace ZOT {
template <>
struct Is_Local_Exception<IOP::CodecFactory::UnknownEncoding> : std::true_type {
};
template <>
struct Is_Local_Exception<IOP::CodecFactory::UnsupportedCodeset>
    : std::true_type {};
template <>
struct Objref_Traits<IOP::CodecFactory>
    : Local_Objref_Traits<IOP::CodecFactory> {};
} // namespace ZOT

#endif // ZOT_CODEC_FACTORY_CODECFACTORY_H
