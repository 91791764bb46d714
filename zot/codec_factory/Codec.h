/*
 * Declares the abstract codec that callers hold by reference, with two pairs of operations. encode
 * and decode carry the TypeCode along with the value; encode_value and decode_value leave it out,
 * so both sides must agree on the type beforehand. Refusals are reported through the nested
 * exceptions, and the trait specialisations at the end tell the generic reference and exception
 * templates that all these types are local.
 */
#ifndef ZOT_CODEC_FACTORY_CODEC_H
#define ZOT_CODEC_FACTORY_CODEC_H

// A codec turns Anys and values into CDR encapsulations and back. A local
// interface: never written to a stream, and so are its exceptions.

#include "zot/sequences/Basic_Sequences.h"
#include "zot/policies/Local_Interface_T.h"
#include "zot/cdr/User_Exception_T.h"
#include "zot/any_typecode/Any.h"

namespace IOP {

class Codec;
typedef Codec *Codec_ptr;
// Owns one reference and releases it at the end of its scope.
typedef ZOT_Objref_Var_T<Codec> Codec_var;
typedef ZOT_Objref_Out_T<Codec> Codec_out;

extern CORBA::TypeCode_ptr const _tc_Codec;

// Object is a virtual base, so an implementation that also derives from CORBA::LocalObject has a
// single Object part.
class Codec : public virtual CORBA::Object {
public:
  ZOT_LOCAL_INTERFACE_HELPERS(Codec)

  class InvalidTypeForEncoding
      : public ZOT_User_Exception_T<InvalidTypeForEncoding> {
  public:
    InvalidTypeForEncoding();
    CORBA::TypeCode_ptr _zot_type() const override;
  };
  class FormatMismatch : public ZOT_User_Exception_T<FormatMismatch> {
  public:
    FormatMismatch();
    CORBA::TypeCode_ptr _zot_type() const override;
  };
  class TypeMismatch : public ZOT_User_Exception_T<TypeMismatch> {
  public:
    TypeMismatch();
    CORBA::TypeCode_ptr _zot_type() const override;
  };
  static CORBA::TypeCode_ptr const _tc_InvalidTypeForEncoding;
  static CORBA::TypeCode_ptr const _tc_FormatMismatch;
  static CORBA::TypeCode_ptr const _tc_TypeMismatch;

  // New sequences and Anys, owned by the caller.
  virtual CORBA::OctetSeq *encode(const CORBA::Any &data) = 0;
  virtual CORBA::Any *decode(const CORBA::OctetSeq &data) = 0;
  virtual CORBA::OctetSeq *encode_value(const CORBA::Any &data) = 0;
  // The octets do not name their type, so tc has to be the type the value was encoded with.
  virtual CORBA::Any *decode_value(const CORBA::OctetSeq &data,
                                   CORBA::TypeCode_ptr tc) = 0;

  CORBA::Boolean _is_a(const char *logical_type_id) override;
  const char *_interface_repository_id() const override;

protected:
  Codec();
  // Protected, so a codec is let go by releasing its reference, not by delete on a Codec_ptr.
  ~Codec() override;
};

} // namespace IOP

namespace ZOT {
// Must be declared before anything instantiates the trait for these types, which is why the
// specialisations sit beside the classes.
template <>
struct Is_Local_Exception<IOP::Codec::InvalidTypeForEncoding> : std::true_type {
};
template <>
struct Is_Local_Exception<IOP::Codec::FormatMismatch> : std::true_type {};
template <>
struct Is_Local_Exception<IOP::Codec::TypeMismatch> : std::true_type {};
template <>
struct Objref_Traits<IOP::Codec> : Local_Objref_Traits<IOP::Codec> {};
} // namespace ZOT

#endif // ZOT_CODEC_FACTORY_CODEC_H
