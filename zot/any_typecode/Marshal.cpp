#include "zot/any_typecode/Marshal.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zot/types/CORBA_String.h"
#include "zot/types/Debug.h"
#include "zot/types/SystemException.h"
#include "zot/any_typecode/Any.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace ZOT {
namespace {

using CORBA::TypeCode_ptr;
using CORBA::TypeCode_var;
using CORBA::ULong;

constexpr unsigned max_depth = 256;

[[noreturn]] void raise_marshal(CORBA::CompletionStatus c) {
  throw CORBA::MARSHAL(0, c);
}
[[noreturn]] void raise_bad_typecode() {
  throw CORBA::BAD_TYPECODE(0, CORBA::COMPLETED_NO);
}

// One skip (out null) or append of a value and everything nested in it.
class Walker {
public:
  Walker(ZOT_InputCDR &in, ZOT_OutputCDR *out)
      : in_(in), out_(out), start_(in.rd_ptr()) {}

  traverse_status value(TypeCode_ptr tc) {
    if (++depth_ > max_depth || !within_budget())
      raise_marshal(CORBA::COMPLETED_NO);
    const traverse_status s = dispatch(tc);
    --depth_;
    return s;
  }

private:
  bool appending() const { return out_ != nullptr; }

  // Every member, element or branch of a value takes at least one octet,
  // so a walk visits at most max_depth TypeCodes per octet it reads (each
  // the octet's own, or one enclosing it). Types of no octets (a null
  // member, an empty struct) repeated, or shared by a TypeCode that holds
  // one twice at every level, would make a few octets cost without bound.
  bool within_budget() {
    const uint64_t read = static_cast<uint64_t>(in_.rd_ptr() - start_);
    return ++visits_ <= max_depth * (read + 1);
  }

  // Logs which traverser failed (at debug level above 0, or `always`) and
  // raises MARSHAL.
  [[noreturn]] void failed(const char *who, CORBA::CompletionStatus c,
                           bool always = false, const char *prefix = "") {
    if (always || ZOT_debug_level > 0)
      ZOTLIB_LOG(LM_DEBUG, "%s%s::%s detected error\n", prefix, who,
                 appending() ? "append" : "skip");
    raise_marshal(c);
  }
  [[noreturn]] void elements_failed(bool sequence) {
    if (!sequence)
      failed("ZOT_Marshal_Array", CORBA::COMPLETED_NO);
    failed("ZOT_Marshal_Sequence", CORBA::COMPLETED_NO, false,
           appending() ? "marshaling " : "");
  }
  [[noreturn]] void bad_kind() {
    ZOTLIB_TRACE(0, LM_DEBUG,
                 appending() ? "ZOT_Marshal_TypeCode: Bad kind_ value in "
                               "CDR stream\n"
                             : "ZOT_Marshal_TypeCode::skip: Bad kind_ value "
                               "in CDR stream\n");
    raise_bad_typecode();
  }

  traverse_status dispatch(TypeCode_ptr tc) {
    const CORBA::TCKind kind = tc->kind();
    switch (kind) {
    case CORBA::tk_any:
      return any_value();
    case CORBA::tk_TypeCode:
      return typecode_value();
    case CORBA::tk_Principal:
      return octets_value("ZOT_Marshal_Principal");
    case CORBA::tk_objref:
      return objref_value();
    case CORBA::tk_struct:
      return members(tc);
    case CORBA::tk_except:
      return except_value(tc);
    case CORBA::tk_union:
      return union_value(tc);
    case CORBA::tk_string:
    case CORBA::tk_wstring:
      return string_value(kind);
    case CORBA::tk_sequence:
    case CORBA::tk_array:
      return sequence_value(tc);
    case CORBA::tk_alias: {
      TypeCode_var const content(tc->content_type());
      return value(content.in());
    }
    case CORBA::tk_value:
    case CORBA::tk_value_box:
    case CORBA::tk_event:
      return value_instance(tc);
    case CORBA::tk_fixed:
    case CORBA::tk_native:
    case CORBA::tk_abstract_interface:
    case CORBA::tk_local_interface:
    case CORBA::tk_component:
    case CORBA::tk_home:
      return TRAVERSE_STOP;
    default:
      if (!primitive(kind))
        failed("ZOT_Marshal_Primitive", CORBA::COMPLETED_MAYBE);
      return TRAVERSE_CONTINUE;
    }
  }

  // Reads one value of a basic kind and writes it again.
  template <typename T> bool copy() {
    T x{};
    return (in_ >> x) && (!appending() || (*out_ << x));
  }
  bool primitive(CORBA::TCKind kind) {
    switch (kind) {
    case CORBA::tk_null:
    case CORBA::tk_void:
      return true;
    case CORBA::tk_short:
      return copy<CORBA::Short>();
    case CORBA::tk_ushort:
      return copy<CORBA::UShort>();
    case CORBA::tk_long:
    case CORBA::tk_enum:
      return copy<CORBA::Long>();
    case CORBA::tk_ulong:
      return copy<CORBA::ULong>();
    case CORBA::tk_float:
      return copy<CORBA::Float>();
    case CORBA::tk_double:
      return copy<CORBA::Double>();
    case CORBA::tk_longlong:
      return copy<CORBA::LongLong>();
    case CORBA::tk_ulonglong:
      return copy<CORBA::ULongLong>();
    case CORBA::tk_longdouble:
      return copy<CORBA::LongDouble>();
    case CORBA::tk_boolean: {
      CORBA::Octet o = 0; // any non-zero octet is true, written as 1
      return in_.read_octet(o) && (!appending() || out_->write_boolean(o != 0));
    }
    case CORBA::tk_char:
    case CORBA::tk_octet: {
      CORBA::Octet o = 0;
      return in_.read_octet(o) && (!appending() || out_->write_octet(o));
    }
    case CORBA::tk_wchar: {
      CORBA::WChar w = 0;
      return in_.read_wchar(w) && (!appending() || out_->write_wchar(w));
    }
    default:
      return false;
    }
  }

  traverse_status any_value() {
    TypeCode_ptr raw = nullptr;
    if (!(in_ >> raw)) {
      if (appending())
        raise_marshal(CORBA::COMPLETED_MAYBE);
      return TRAVERSE_STOP;
    }
    TypeCode_var const tc(raw);
    if (appending() && !(*out_ << tc.in()))
      raise_marshal(CORBA::COMPLETED_MAYBE);
    return value(tc.in());
  }

  // A count and that many octets, the octets copied as they are.
  traverse_status octets_value(const char *who) {
    ULong n = 0;
    if (!(in_ >> n) || n > in_.length())
      failed(who, CORBA::COMPLETED_MAYBE);
    const char *const p = in_.rd_ptr();
    if (!in_.skip_bytes(n))
      failed(who, CORBA::COMPLETED_MAYBE);
    if (appending() &&
        (!(*out_ << n) || !out_->write_octet_array(
                              reinterpret_cast<const CORBA::Octet *>(p), n)))
      failed(who, CORBA::COMPLETED_MAYBE);
    return TRAVERSE_CONTINUE;
  }

  traverse_status typecode_value() {
    ULong kind = 0;
    if (!(in_ >> kind) || (appending() && !(*out_ << kind)))
      failed("ZOT_Marshal_TypeCode", CORBA::COMPLETED_MAYBE);
    if (!ZOT::TypeCode::is_valid_kind(kind, true))
      bad_kind();
    if (kind == ZOT::TypeCode::indirection_marker || kind == CORBA::tk_string ||
        kind == CORBA::tk_wstring)
      return copy<CORBA::Long>()
                 ? TRAVERSE_CONTINUE
                 : (failed("ZOT_Marshal_TypeCode", CORBA::COMPLETED_MAYBE),
                    TRAVERSE_STOP);
    if (kind == CORBA::tk_fixed)
      return copy<CORBA::UShort>() && copy<CORBA::Short>()
                 ? TRAVERSE_CONTINUE
                 : (failed("ZOT_Marshal_TypeCode", CORBA::COMPLETED_MAYBE),
                    TRAVERSE_STOP);
    const bool complex =
        (kind >= CORBA::tk_objref && kind <= CORBA::tk_enum) ||
        (kind >= CORBA::tk_sequence && kind <= CORBA::tk_except) ||
        kind >= CORBA::tk_value;
    return complex ? octets_value("ZOT_Marshal_TypeCode") : TRAVERSE_CONTINUE;
  }

  traverse_status objref_value() {
    if (!string_copy())
      failed("ZOT_Marshal_ObjRef", CORBA::COMPLETED_MAYBE);
    ULong profiles = 0;
    // A profile takes at least its tag and its length.
    if (!(in_ >> profiles) ||
        static_cast<uint64_t>(profiles) * 8U > in_.length() ||
        (appending() && !(*out_ << profiles)))
      failed("ZOT_Marshal_ObjRef", CORBA::COMPLETED_MAYBE);
    for (ULong i = 0; i < profiles; ++i) {
      if (!copy<CORBA::ULong>()) // the tag; the body is a counted octet run
        failed("ZOT_Marshal_ObjRef", CORBA::COMPLETED_MAYBE);
      octets_value("ZOT_Marshal_ObjRef");
    }
    return TRAVERSE_CONTINUE;
  }

  bool string_copy() {
    char *s = nullptr;
    if (!appending())
      return in_.skip_string();
    const bool ok = in_.read_string(s);
    CORBA::String_var const owned(s);
    return ok && out_->write_string(s != nullptr ? s : "");
  }

  traverse_status string_value(CORBA::TCKind kind) {
    bool ok = false;
    if (kind == CORBA::tk_string) {
      ok = string_copy();
    } else if (!appending()) {
      ok = in_.skip_wstring();
    } else {
      CORBA::WChar *w = nullptr;
      ok = in_.read_wstring(w);
      CORBA::WString_var const owned(w);
      static const CORBA::WChar empty[1] = {0};
      ok = ok && out_->write_wstring(w != nullptr ? w : empty);
    }
    if (!ok)
      failed(kind == CORBA::tk_string ? "ZOT_Marshal_String"
                                      : "ZOT_Marshal_WString",
             CORBA::COMPLETED_MAYBE);
    return TRAVERSE_CONTINUE;
  }

  traverse_status members(TypeCode_ptr tc) {
    const ULong count = tc->member_count();
    for (ULong i = 0; i < count; ++i) {
      TypeCode_var const member(tc->member_type(i));
      if (value(member.in()) != TRAVERSE_CONTINUE)
        return TRAVERSE_STOP;
    }
    return TRAVERSE_CONTINUE;
  }

  traverse_status except_value(TypeCode_ptr tc) {
    if (!string_copy()) {
      if (appending())
        failed("ZOT_Marshal_Except", CORBA::COMPLETED_MAYBE);
      return TRAVERSE_STOP;
    }
    return members(tc);
  }

  // Element size and alignment of the kinds copied in one block; 0 for the
  // others, which go element by element.
  static size_t block_size(CORBA::TCKind kind, size_t &align) {
    switch (kind) {
    case CORBA::tk_short:
    case CORBA::tk_ushort:
      return align = 2, 2;
    case CORBA::tk_long:
    case CORBA::tk_ulong:
    case CORBA::tk_float:
      return align = 4, 4;
    case CORBA::tk_double:
    case CORBA::tk_longlong:
    case CORBA::tk_ulonglong:
      return align = 8, 8;
    case CORBA::tk_longdouble:
      return align = 8, 16;
    case CORBA::tk_octet:
    case CORBA::tk_boolean:
    case CORBA::tk_char:
      return align = 1, 1;
    default:
      return 0;
    }
  }

  traverse_status sequence_value(TypeCode_ptr tc) {
    const bool sequence = tc->kind() == CORBA::tk_sequence;
    ULong count = 0;
    if (sequence) {
      if (!(in_ >> count) || (appending() && !(*out_ << count)))
        failed("ZOT_Marshal_Sequence", CORBA::COMPLETED_NO, true);
    } else {
      count = tc->length();
    }
    if (count == 0)
      return TRAVERSE_CONTINUE;
    TypeCode_var const element(tc->content_type());
    size_t align = 1;
    // The element's own kind: an alias goes element by element.
    const CORBA::TCKind kind = element->kind();
    const size_t size = block_size(kind, align);
    if (size != 0)
      return block(sequence, kind, count, size, align);
    // Each element takes at least one octet, except those of no size.
    if (kind != CORBA::tk_null && kind != CORBA::tk_void &&
        count > in_.length())
      elements_failed(sequence);
    if (kind == CORBA::tk_null || kind == CORBA::tk_void)
      return TRAVERSE_CONTINUE;
    for (ULong i = 0; i < count; ++i)
      if (value(element.in()) != TRAVERSE_CONTINUE)
        elements_failed(sequence);
    return TRAVERSE_CONTINUE;
  }

  // `count` elements of a basic kind: one aligned skip, and for an append
  // one copy (through a buffer only when the bytes must be swapped or a
  // boolean normalised).
  traverse_status block(bool sequence, CORBA::TCKind kind, ULong count,
                        size_t size, size_t align) {
    const uint64_t bytes = static_cast<uint64_t>(count) * size;
    if (in_.align_read(align) != 0 || bytes > in_.length())
      elements_failed(sequence);
    const char *const p = in_.rd_ptr();
    const bool swapped = in_.byte_order() != QEL_CDR::BYTE_ORDER_NATIVE;
    if (!appending() || (!swapped && kind != CORBA::tk_boolean)) {
      if (!in_.skip_bytes(static_cast<size_t>(bytes)) ||
          (appending() && !out_->write_array(p, size, align, count)))
        elements_failed(sequence);
      return TRAVERSE_CONTINUE;
    }
    std::vector<char> host(static_cast<size_t>(bytes));
    bool ok = kind == CORBA::tk_boolean
                  ? in_.read_boolean_array(
                        reinterpret_cast<CORBA::Boolean *>(host.data()), count)
                  : in_.read_array(host.data(), size, align, count);
    ok = ok && out_->write_array(host.data(), size, align, count);
    if (!ok)
      elements_failed(sequence);
    return TRAVERSE_CONTINUE;
  }

  // The discriminator's value, widened, read (and written) by its kind.
  bool discriminator(CORBA::TCKind kind, int64_t &v) {
    // A discriminator of the integer type of `zero`.
    const auto integer = [&](auto zero) {
      decltype(zero) x = zero;
      return (in_ >> x) && (!appending() || (*out_ << x)) &&
             (v = static_cast<int64_t>(x), true);
    };
    switch (kind) {
    case CORBA::tk_short:
      return integer(CORBA::Short{0});
    case CORBA::tk_ushort:
      return integer(CORBA::UShort{0});
    case CORBA::tk_long:
      return integer(CORBA::Long{0});
    case CORBA::tk_ulong:
    case CORBA::tk_enum:
      return integer(CORBA::ULong{0});
    case CORBA::tk_longlong:
      return integer(CORBA::LongLong{0});
    case CORBA::tk_ulonglong:
      return integer(CORBA::ULongLong{0});
    case CORBA::tk_boolean: {
      CORBA::Octet o = 0;
      return in_.read_octet(o) &&
             (!appending() || out_->write_boolean(o != 0)) &&
             (v = o != 0, true);
    }
    case CORBA::tk_char: {
      CORBA::Char c = 0;
      return in_.read_char(c) && (!appending() || out_->write_char(c)) &&
             (v = static_cast<unsigned char>(c), true);
    }
    default:
      return false;
    }
  }

  static bool default_label(const CORBA::Any &label) {
    CORBA::TypeCode_var const type(label.type());
    CORBA::Octet o = 1;
    return type->kind() == CORBA::tk_octet &&
           (label >>= QEL_InputCDR::to_octet(o)) && o == 0;
  }

  // A branch label, widened like the discriminator.
  static bool label_value(const CORBA::Any &label, CORBA::TCKind kind,
                          TypeCode_ptr disc, int64_t &v);

  traverse_status union_value(TypeCode_ptr tc) {
    TypeCode_var const disc(tc->discriminator_type());
    TypeCode_var const plain(ZOT::unaliased_typecode(disc.in()));
    int64_t d = 0;
    if (!discriminator(plain->kind(), d))
      return TRAVERSE_STOP;
    const ULong count = tc->member_count();
    const CORBA::Long default_index = tc->default_index();
    ULong chosen = count;
    for (ULong i = 0; i < count && chosen == count; ++i) {
      if (default_index >= 0 && i == static_cast<ULong>(default_index))
        continue;
      CORBA::Any_var const label(tc->member_label(i));
      // The default member's label (an octet 0) anywhere but at the
      // default index: the TypeCode contradicts itself.
      if (default_label(label.in()))
        raise_bad_typecode();
      int64_t l = 0;
      if (label_value(label.in(), plain->kind(), plain.in(), l) && l == d)
        chosen = i;
    }
    if (chosen == count && default_index >= 0)
      chosen = static_cast<ULong>(default_index);
    if (chosen >= count)
      return TRAVERSE_CONTINUE;
    TypeCode_var const member(tc->member_type(chosen));
    return value(member.in());
  }

  // A value's header: a tag of value_tag_base or above whose low bits say
  // what follows (a codebase URL, none, one or a list of repository ids)
  // and whether the state is chunked; 0 for a null value, and the
  // indirection marker for a value written before.
  static constexpr ULong value_tag_base = 0x7fffff00U;
  static constexpr ULong codebase_flag = 0x01U;
  static constexpr ULong type_info_mask = 0x06U;
  static constexpr ULong single_id = 0x02U;
  static constexpr ULong id_list = 0x06U;
  static constexpr ULong chunked_flag = 0x08U;
  static constexpr ULong indirection = 0xffffffffU;

  [[noreturn]] void value_failed() {
    failed("ZOT_Marshal_Value", CORBA::COMPLETED_MAYBE);
  }

  bool write_ulong(ULong x) { return !appending() || (*out_ << x); }

  // The offset of an indirection, read after its marker: it points back
  // before itself. An append cannot carry it over, as the bytes it points
  // to move.
  bool indirection_offset() {
    CORBA::Long offset = 0;
    return !appending() && (in_ >> offset) && offset < -4;
  }

  // A repository id or codebase URL, or an indirection to one written
  // before. `id` receives the string's bytes (with its NUL) when given.
  bool header_string(std::string *id) {
    ULong n = 0;
    if (!(in_ >> n))
      return false;
    if (n == indirection)
      return indirection_offset();
    if (n == 0 || n > in_.length())
      return false;
    const char *const p = in_.rd_ptr();
    if (!in_.skip_bytes(n) || p[n - 1] != '\0')
      return false;
    if (id != nullptr)
      id->assign(p, n - 1);
    return !appending() || out_->write_string(n - 1, p);
  }

  // The header after the tag. `expected` is the id the state must have
  // when it is not chunked (a derived type's state could not be walked).
  bool value_header(ULong tag, TypeCode_ptr expected) {
    if ((tag & codebase_flag) != 0 && !header_string(nullptr))
      return false;
    std::string id;
    switch (tag & type_info_mask) {
    case 0:
      break;
    case single_id:
      if (!header_string(&id))
        return false;
      break;
    case id_list: {
      ULong count = 0; // each id takes at least its length
      if (!(in_ >> count) || count == 0 || count > in_.length() / 4U ||
          !write_ulong(count))
        return false;
      for (ULong i = 0; i < count; ++i)
        if (!header_string(i == 0 ? &id : nullptr))
          return false;
      break;
    }
    default:
      return false;
    }
    return expected == nullptr || (tag & chunked_flag) != 0 || id.empty() ||
           id == expected->id();
  }

  traverse_status value_instance(TypeCode_ptr tc) {
    ULong tag = 0;
    if (!(in_ >> tag))
      value_failed();
    if (tag == 0)
      return write_ulong(tag) ? TRAVERSE_CONTINUE
                              : (value_failed(), TRAVERSE_STOP);
    if (tag == indirection) {
      if (!indirection_offset())
        value_failed();
      return TRAVERSE_CONTINUE;
    }
    // A chunked state is only stepped over: copying it would need its
    // chunks rebuilt around the re-encoded members.
    const bool chunked = (tag & chunked_flag) != 0;
    if (tag < value_tag_base || (chunked && appending()) || !write_ulong(tag) ||
        !value_header(tag, tc))
      value_failed();
    if (chunked)
      return chunks();
    return value_state(tc);
  }

  // The state of a value without header: a box's content, or the base
  // type's state then the value's own members.
  traverse_status value_state(TypeCode_ptr tc) {
    if (++depth_ > max_depth)
      raise_marshal(CORBA::COMPLETED_NO);
    traverse_status s = TRAVERSE_CONTINUE;
    if (tc->kind() == CORBA::tk_value_box) {
      TypeCode_var const content(tc->content_type());
      s = value(content.in());
    } else {
      TypeCode_var const base(tc->concrete_base_type());
      TypeCode_var const plain(
          base.in() != nullptr ? ZOT::unaliased_typecode(base.in()) : nullptr);
      const CORBA::TCKind k =
          plain.in() != nullptr ? plain->kind() : CORBA::tk_null;
      if (k != CORBA::tk_null && k != CORBA::tk_value && k != CORBA::tk_event)
        value_failed();
      if (k != CORBA::tk_null)
        s = value_state(plain.in());
      if (s == TRAVERSE_CONTINUE)
        s = members(tc);
    }
    --depth_;
    if (s != TRAVERSE_CONTINUE)
      value_failed();
    return s;
  }

  // Steps over a chunked state: chunks of counted bytes, the headers of
  // nested values (whose state is chunked too) and null values, up to the
  // end tag that closes the outermost value. An end tag -n closes nesting
  // level n and every level inside it. Between chunks a marker of -1 is
  // always taken as that end tag, never as an indirection.
  traverse_status chunks() {
    int64_t level = 1;
    for (;;) {
      CORBA::Long h = 0;
      if (!(in_ >> h))
        value_failed();
      if (h < 0) {
        if (-static_cast<int64_t>(h) > level)
          value_failed();
        level = -static_cast<int64_t>(h) - 1;
        if (level == 0)
          return TRAVERSE_CONTINUE;
      } else if (static_cast<ULong>(h) >= value_tag_base) {
        const ULong tag = static_cast<ULong>(h);
        if ((tag & chunked_flag) == 0 || !value_header(tag, nullptr) ||
            ++level > static_cast<int64_t>(max_depth))
          value_failed();
      } else if (h > 0) {
        if (static_cast<ULong>(h) > in_.length() ||
            !in_.skip_bytes(static_cast<size_t>(h)))
          value_failed();
      } // 0: a nested null value
    }
  }

  ZOT_InputCDR &in_;
  ZOT_OutputCDR *const out_;
  const char *const start_;
  uint64_t visits_ = 0;
  unsigned depth_ = 0;
};

} // namespace
} // namespace ZOT

#include "zot/any_typecode/Union_Case_Enum_T.h"

namespace ZOT {
namespace {

bool Walker::label_value(const CORBA::Any &label, CORBA::TCKind kind,
                         TypeCode_ptr, int64_t &v) {
  // A label of the integer type of `zero`.
  const auto integer = [&](auto zero) {
    decltype(zero) x = zero;
    return (label >>= x) && (v = static_cast<int64_t>(x), true);
  };
  switch (kind) {
  case CORBA::tk_short:
    return integer(CORBA::Short{0});
  case CORBA::tk_ushort:
    return integer(CORBA::UShort{0});
  case CORBA::tk_long:
    return integer(CORBA::Long{0});
  case CORBA::tk_ulong:
    return integer(CORBA::ULong{0});
  case CORBA::tk_longlong:
    return integer(CORBA::LongLong{0});
  case CORBA::tk_ulonglong:
    return integer(CORBA::ULongLong{0});
  case CORBA::tk_boolean: {
    CORBA::Boolean x = false;
    return (label >>= QEL_InputCDR::to_boolean(x)) && (v = x ? 1 : 0, true);
  }
  case CORBA::tk_char: {
    CORBA::Char x = 0;
    return (label >>= QEL_InputCDR::to_char(x)) &&
           (v = static_cast<unsigned char>(x), true);
  }
  case CORBA::tk_enum: {
    CORBA::ULong x = 0;
    return ZOT::TypeCode::enum_label_value(label, x) && (v = x, true);
  }
  default:
    return false;
  }
}

} // namespace

traverse_status ZOT_Marshal_Object::perform_skip(CORBA::TypeCode_ptr tc,
                                                 ZOT_InputCDR *in) {
  if (tc == nullptr || in == nullptr)
    return TRAVERSE_STOP;
  return Walker(*in, nullptr).value(tc);
}

traverse_status ZOT_Marshal_Object::perform_append(CORBA::TypeCode_ptr tc,
                                                   ZOT_InputCDR *in,
                                                   ZOT_OutputCDR *out) {
  if (tc == nullptr || in == nullptr || out == nullptr)
    return TRAVERSE_STOP;
  return Walker(*in, out).value(tc);
}

} // namespace ZOT
