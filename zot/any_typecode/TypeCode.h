#ifndef ZOT_ANY_TYPECODE_TYPECODE_H
#define ZOT_ANY_TYPECODE_TYPECODE_H

// CORBA::TypeCode: the run-time description of an IDL type, a kind plus
// the parameters of that kind. The public queries forward to protected
// virtual _i slots; a kind that has no answer leaves the base slot, which
// raises BadKind. TypeCodes travel as plain pointers counted through
// zot_duplicate/zot_release (a no-op for the static constants).

#include "zot/types/CORBA_Fwd.h"
#include "zot/types/Objref_Traits_T.h"
#include "zot/types/Objref_VarOut_T.h"
#include "zot/standard/TCKind.h"
#include "zot/cdr/User_Exception_T.h"

namespace CORBA {

class Any;
typedef Short Visibility;
typedef Short ValueModifier;

class TypeCode {
public:
  class BadKind : public ZOT_User_Exception_T<BadKind> {
  public:
    BadKind();
    ~BadKind() override;
    TypeCode_ptr _zot_type() const override;
  };
  class Bounds : public ZOT_User_Exception_T<Bounds> {
  public:
    Bounds();
    ~Bounds() override;
    TypeCode_ptr _zot_type() const override;
  };

  static TypeCode_ptr const _tc_BadKind;
  static TypeCode_ptr const _tc_Bounds;

  static TypeCode_ptr _duplicate(TypeCode_ptr tc);
  static TypeCode_ptr _nil() { return nullptr; }
  // Releases a TypeCode held in an Any; null is ignored.
  static void _zot_any_destructor(void *x);

  TCKind kind() const { return kind_; }
  // BAD_PARAM (OMG minor 13) for a nil `tc`.
  Boolean equal(TypeCode_ptr tc) const;
  Boolean equivalent(TypeCode_ptr tc) const;
  // New reference.
  TypeCode_ptr get_compact_typecode() const { return get_compact_typecode_i(); }

  // Strings are borrowed from the TypeCode; TypeCodes are new references.
  const char *id() const { return id_i(); }
  const char *name() const { return name_i(); }
  ULong member_count() const { return member_count_i(); }
  const char *member_name(ULong index) const { return member_name_i(index); }
  TypeCode_ptr member_type(ULong index) const { return member_type_i(index); }
  Any *member_label(ULong index) const { return member_label_i(index); }
  TypeCode_ptr discriminator_type() const { return discriminator_type_i(); }
  Long default_index() const { return default_index_i(); }
  ULong length() const { return length_i(); }
  TypeCode_ptr content_type() const { return content_type_i(); }
  UShort fixed_digits() const { return fixed_digits_i(); }
  Short fixed_scale() const { return fixed_scale_i(); }
  Visibility member_visibility(ULong index) const {
    return member_visibility_i(index);
  }
  ValueModifier type_modifier() const { return type_modifier_i(); }
  TypeCode_ptr concrete_base_type() const { return concrete_base_type_i(); }

  // The kind as an unsigned long; the stream's good bit.
  virtual bool zot_marshal_kind(ZOT_OutputCDR &cdr) const;
  // The parameters of the kind; `offset` is where they start, counted from
  // the outermost kind of this write. True when all were written.
  virtual bool zot_marshal(ZOT_OutputCDR &cdr, ULong offset) const;
  virtual void zot_duplicate() = 0;
  virtual void zot_release() = 0;
  virtual ~TypeCode() = default;

protected:
  constexpr explicit TypeCode(TCKind kind) : kind_(kind) {}
  TypeCode(const TypeCode &) = delete;
  TypeCode &operator=(const TypeCode &) = delete;

  // Called by equal()/equivalent() once the common steps found no answer.
  virtual Boolean equal_i(TypeCode_ptr tc) const = 0;
  virtual Boolean equivalent_i(TypeCode_ptr tc) const = 0;
  virtual TypeCode_ptr get_compact_typecode_i() const = 0;
  virtual const char *id_i() const;
  virtual const char *name_i() const;
  virtual ULong member_count_i() const;
  virtual const char *member_name_i(ULong index) const;
  virtual TypeCode_ptr member_type_i(ULong index) const;
  virtual Any *member_label_i(ULong index) const;
  virtual TypeCode_ptr discriminator_type_i() const;
  virtual Long default_index_i() const;
  virtual ULong length_i() const;
  virtual TypeCode_ptr content_type_i() const;
  virtual UShort fixed_digits_i() const;
  virtual Short fixed_scale_i() const;
  virtual Visibility member_visibility_i(ULong index) const;
  virtual ValueModifier type_modifier_i() const;
  virtual TypeCode_ptr concrete_base_type_i() const;

private:
  // equivalent() once both sides are stripped of aliases.
  static Boolean equivalent_unaliased(const TypeCode *mine, TypeCode_ptr its);

  TCKind const kind_;
};

void release(TypeCode_ptr tc);
inline Boolean is_nil(TypeCode_ptr tc) {
  return tc == nullptr;
}

// A whole TypeCode: its kind, then its parameters (false for nil). The
// writer (TypeCode_Marshal.cpp) writes a TypeCode met again within one
// write as an indirection to the first. The reader
// (TypeCode_CDR_Reader.cpp) takes an indirection to any TypeCode read
// earlier in the same top-level TypeCode (a repeated enum or sequence
// typedef, as omniORB writes it, or a recursive reference) and refuses one
// that points anywhere else: at itself, forward, outside the TypeCode, into
// a length or a string; repository ids never link two TypeCodes. It also
// refuses nesting deeper than 256, counts larger than the bytes left could
// hold and enclosing TypeCodes read again for indirections that would add
// more than 1 MiB to the result written out, and reads any negative
// default index of a union as none.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, TypeCode_ptr tc);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, TypeCode_ptr &tc);

// The repository id as a CDR string; reading reads nothing (the reader of
// the reply consumed the id).
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const TypeCode::BadKind &e);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, TypeCode::BadKind &e);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const TypeCode::Bounds &e);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, TypeCode::Bounds &e);

} // namespace CORBA

namespace ZOT {

template <> struct Objref_Traits<CORBA::TypeCode> {
  static CORBA::TypeCode_ptr duplicate(CORBA::TypeCode_ptr tc) {
    return CORBA::TypeCode::_duplicate(tc);
  }
  static void release(CORBA::TypeCode_ptr tc) { CORBA::release(tc); }
  static CORBA::TypeCode_ptr nil() { return nullptr; }
  // The TypeCode's CDR form (a sequence of TypeCodes writes each so).
  static bool marshal(const CORBA::TypeCode *tc, ZOT_OutputCDR &cdr) {
    return cdr << const_cast<CORBA::TypeCode_ptr>(tc);
  }
};

// A new reference to `tc` with every tk_alias layer stripped (a
// tk_value_box stays); BAD_PARAM (OMG minor 13) for nil.
CORBA::TypeCode_ptr unaliased_typecode(CORBA::TypeCode_ptr tc);
CORBA::TCKind unaliased_kind(CORBA::TypeCode_ptr tc);

namespace TypeCode {
// Whether a kind read from a stream names a TypeCode kind (0 to 36), or is
// the indirection marker 0xffffffff where `allow_indirection`; test before
// converting the value to a TCKind.
constexpr CORBA::ULong indirection_marker = 0xffffffffU;
constexpr bool is_valid_kind(CORBA::ULong kind, bool allow_indirection) {
  return kind <= CORBA::tk_event ||
         (allow_indirection && kind == indirection_marker);
}

// Whether TypeCodes of `kind` have a repository id and a name (every kind
// with an encapsulation but a sequence or an array); the others answer
// BadKind.
constexpr bool has_id(CORBA::TCKind kind) {
  switch (kind) {
  case CORBA::tk_objref:
  case CORBA::tk_struct:
  case CORBA::tk_union:
  case CORBA::tk_enum:
  case CORBA::tk_alias:
  case CORBA::tk_except:
  case CORBA::tk_value:
  case CORBA::tk_value_box:
  case CORBA::tk_native:
  case CORBA::tk_abstract_interface:
  case CORBA::tk_local_interface:
  case CORBA::tk_component:
  case CORBA::tk_home:
  case CORBA::tk_event:
    return true;
  default:
    return false;
  }
}
} // namespace TypeCode

} // namespace ZOT

namespace CORBA {
typedef ZOT_Objref_Var_T<TypeCode> TypeCode_var;
typedef ZOT_Objref_Out_T<TypeCode> TypeCode_out;
} // namespace CORBA

#endif // ZOT_ANY_TYPECODE_TYPECODE_H
