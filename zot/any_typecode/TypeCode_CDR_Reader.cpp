// Reading TypeCodes from CDR (operator>> of TypeCode.h).
//
// Every encapsulation is read through a stream of its own over its N bytes
// (alignment counted from its first octet, its own byte order), and the
// enclosing stream continues at its end, so trailing bytes never
// desynchronise the rest and the enclosing byte order is never touched.
// An indirection must point at the kind field of a TypeCode read earlier
// in the same top-level read: one already complete is shared; one whose
// parameters are still being read is a recursive reference. Only
// indirections link two TypeCodes of a read: repository ids, empty or
// repeated, never do. Counts are checked against the bytes left before
// anything is allocated; nesting, and what reading enclosing TypeCodes
// again adds to the writing of the result, are bounded.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zot/cdr/InputCDR.h"
#include "zot/any_typecode/Dynamic_Variants.h"
#include "zot/any_typecode/TypeCode_Constants.h"

namespace ZOT {
namespace TypeCodeFactory {
namespace {

using CORBA::TypeCode_ptr;
using CORBA::TypeCode_var;
using CORBA::ULong;
using namespace ZOT::TypeCode;

constexpr unsigned max_depth = 256;

// Where the kind field of a TypeCode of this read lies, with the stream it
// was read from, so that an indirection can be checked and followed.
struct Position {
  const char *at;
  const char *end; // of the stream it was read from
  int byte_order;
  CORBA::TCKind kind;
  // The TypeCode read there, once complete.
  TypeCode_var done;
  // While open: a struct, union, value or event that an indirection from
  // inside refers to, its id only until its members are read here; an
  // alias, value box, sequence or array read again (once) for one.
  TypeCode_var recursive;
  TypeCode_var again;
};

// What the indirections of one top-level read may point at, shared by its
// independent reads.
struct Targets {
  std::vector<Position> positions; // in the order of the bytes
  // How much longer our writer writes the result than its bytes: what
  // reading enclosing TypeCodes again added. Everything else read is
  // written once, a TypeCode met again as an indirection to it.
  uint64_t growth = 0;
};

// Far above what real types add, so that what the reader builds, and what
// is written of it, stays within a small multiple of its bytes.
constexpr uint64_t max_growth = uint64_t{1} << 20;

// One top-level read, or an independent read within one: the first byte
// indirections may reach, the nesting depth and the TypeCodes read so far.
struct Read_Context {
  const char *base;
  unsigned depth;
  Targets *targets;
  // The first position of this independent read: an indirection from
  // inside it may not refer to a TypeCode that encloses it.
  size_t first;
  // The position whose factory runs next, until it starts.
  size_t opening = 0;
  // Reading an enclosing TypeCode again for an indirection to it.
  bool again = false;
  // While reading again: the bytes of the TypeCode read last.
  uint64_t span = 0;
};

bool read_any_kind(ZOT_InputCDR &in, TypeCode_ptr &tc, Read_Context &ctx);

// A stream over the encapsulation at `in`'s read position; `in` moves past
// it. Not ok when the length does not fit in what is left.
class Encapsulation {
public:
  explicit Encapsulation(ZOT_InputCDR &in) {
    ULong n = 0;
    const char *begin = nullptr;
    if ((in >> n) && n != 0) {
      begin = in.rd_ptr();
      if (n > in.length() || !in.skip_bytes(n))
        begin = nullptr;
    }
    // Not ok: an empty stream, so that in() is always a stream.
    static const char nothing = 0;
    const int order = begin == nullptr || begin[0] != 0
                          ? QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN
                          : QEL_CDR::BYTE_ORDER_BIG_ENDIAN;
    stream_.emplace(begin != nullptr ? begin : &nothing,
                    begin != nullptr ? n : 0, order, 1, 2);
    stream_->char_translator(in.char_translator());
    stream_->wchar_translator(in.wchar_translator());
    ok_ = begin != nullptr && stream_->skip_bytes(1);
  }
  bool ok() const { return ok_; }
  ZOT_InputCDR &in() { return *stream_; }

private:
  std::optional<ZOT_InputCDR> stream_;
  bool ok_ = false;
};

bool read_string(ZOT_InputCDR &in, CORBA::String_var &s) {
  char *raw = nullptr;
  const bool ok = in.read_string(raw) && in.good_bit();
  s = raw;
  return ok && raw != nullptr;
}

// Whether `count` items of at least `min_size` encoded bytes each can
// still follow.
bool count_fits(const ZOT_InputCDR &in, ULong count, size_t min_size) {
  return static_cast<uint64_t>(count) * min_size <= in.length();
}

struct Depth {
  explicit Depth(Read_Context &ctx) : ctx_(ctx) { ++ctx_.depth; }
  ~Depth() { --ctx_.depth; }
  bool ok() const { return ctx_.depth <= max_depth; }
  Read_Context &ctx_;
};

// A nested TypeCode of the current read.
bool tc_demarshal(ZOT_InputCDR &in, TypeCode_var &tc, Read_Context &ctx) {
  Depth const depth(ctx);
  TypeCode_ptr raw = nullptr;
  const bool ok = depth.ok() && read_any_kind(in, raw, ctx);
  tc = raw;
  return ok && raw != nullptr;
}

// A complete, independent read (a union discriminator, a value's base).
bool independent_read(ZOT_InputCDR &in, TypeCode_var &tc,
                      const Read_Context &outer) {
  Read_Context ctx{outer.base, outer.depth + 1, outer.targets,
                   outer.targets->positions.size()};
  if (ctx.depth > max_depth)
    return false;
  TypeCode_ptr raw = nullptr;
  const bool ok = read_any_kind(in, raw, ctx);
  tc = raw;
  return ok && raw != nullptr;
}

TypeCode_ptr constant_of(CORBA::TCKind kind) {
  static TypeCode_ptr const *const table[] = {&CORBA::_tc_null,
                                              &CORBA::_tc_void,
                                              &CORBA::_tc_short,
                                              &CORBA::_tc_long,
                                              &CORBA::_tc_ushort,
                                              &CORBA::_tc_ulong,
                                              &CORBA::_tc_float,
                                              &CORBA::_tc_double,
                                              &CORBA::_tc_boolean,
                                              &CORBA::_tc_char,
                                              &CORBA::_tc_octet,
                                              &CORBA::_tc_any,
                                              &CORBA::_tc_TypeCode,
                                              &CORBA::_tc_Principal,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              &CORBA::_tc_longlong,
                                              &CORBA::_tc_ulonglong,
                                              &CORBA::_tc_longdouble,
                                              &CORBA::_tc_wchar};
  return *table[kind];
}

// --- the factories ---------------------------------------------------------

typedef bool (*Factory)(CORBA::TCKind, ZOT_InputCDR &, TypeCode_ptr &,
                        Read_Context &);

bool tc_constant_factory(CORBA::TCKind kind, ZOT_InputCDR &, TypeCode_ptr &tc,
                         Read_Context &) {
  tc = constant_of(kind); // constants count nothing
  return true;
}

bool tc_string_factory(CORBA::TCKind kind, ZOT_InputCDR &in, TypeCode_ptr &tc,
                       Read_Context &) {
  ULong bound = 0;
  if (!(in >> bound))
    return false;
  if (bound == 0)
    tc = kind == CORBA::tk_string ? CORBA::_tc_string : CORBA::_tc_wstring;
  else
    tc = new Dynamic_String(kind, bound);
  return true;
}

bool tc_fixed_factory(CORBA::TCKind, ZOT_InputCDR &in, TypeCode_ptr &tc,
                      Read_Context &) {
  CORBA::UShort digits = 0;
  CORBA::Short scale = 0;
  if (!(in >> digits) || !(in >> scale))
    return false;
  tc = new Dynamic_Fixed(digits, scale);
  return true;
}

bool tc_objref_factory(CORBA::TCKind kind, ZOT_InputCDR &outer,
                       TypeCode_ptr &tc, Read_Context &) {
  Encapsulation encap(outer);
  CORBA::String_var id;
  if (!encap.ok() || !read_string(encap.in(), id))
    return false;
  TypeCode_ptr const known = kind == CORBA::tk_objref ? CORBA::_tc_Object
                             : kind == CORBA::tk_component
                                 ? CORBA::_tc_Component
                             : kind == CORBA::tk_home ? CORBA::_tc_Home
                                                      : nullptr;
  if (known != nullptr && std::strcmp(known->id(), id.in()) == 0) {
    tc = known;
    return true;
  }
  CORBA::String_var name;
  if (!read_string(encap.in(), name))
    return false;
  tc = new Dynamic_Objref(kind, id.in(), name.in());
  return true;
}

bool tc_enum_factory(CORBA::TCKind, ZOT_InputCDR &outer, TypeCode_ptr &tc,
                     Read_Context &) {
  Encapsulation encap(outer);
  ZOT_InputCDR &in = encap.in();
  CORBA::String_var id, name;
  ULong count = 0;
  if (!encap.ok() || !read_string(in, id) || !read_string(in, name) ||
      !(in >> count) || !count_fits(in, count, 5))
    return false;
  std::vector<CORBA::String_var> names(count);
  for (ULong i = 0; i < count; ++i)
    if (!read_string(in, names[i]))
      return false;
  tc = new Dynamic_Enum(id.in(), name.in(), std::move(names), count);
  return true;
}

bool tc_sequence_factory(CORBA::TCKind kind, ZOT_InputCDR &outer,
                         TypeCode_ptr &tc, Read_Context &ctx) {
  Encapsulation encap(outer);
  TypeCode_var element;
  ULong length = 0;
  if (!encap.ok() || !tc_demarshal(encap.in(), element, ctx) ||
      !(encap.in() >> length))
    return false;
  tc = new Dynamic_Sequence(kind, element._retn(), length);
  return true;
}

// The name and content of an alias or value box, after its id.
bool read_alias_rest(CORBA::TCKind kind, ZOT_InputCDR &in, const char *id,
                     TypeCode_ptr &tc, Read_Context &ctx) {
  CORBA::String_var name;
  TypeCode_var content;
  if (!read_string(in, name) || !tc_demarshal(in, content, ctx))
    return false;
  tc = new Dynamic_Alias(kind, id, name.in(), content._retn());
  return true;
}

bool tc_alias_factory(CORBA::TCKind kind, ZOT_InputCDR &outer, TypeCode_ptr &tc,
                      Read_Context &ctx) {
  Encapsulation encap(outer);
  CORBA::String_var id;
  return encap.ok() && read_string(encap.in(), id) &&
         read_alias_rest(kind, encap.in(), id.in(), tc, ctx);
}

// The TypeCode opened at position `self` once its members are read: the
// recursive reference an indirection from inside made, now given its
// members by `fill`, or else `make()`.
template <class Recursive, class Fill, class Make>
void complete(size_t self, Read_Context &ctx, TypeCode_ptr &tc, Fill fill,
              Make make) {
  auto *const r =
      dynamic_cast<Recursive *>(ctx.targets->positions[self].recursive.in());
  if (r == nullptr) {
    tc = make();
    return;
  }
  fill(*r);
  tc = CORBA::TypeCode::_duplicate(r);
}

bool tc_struct_factory(CORBA::TCKind kind, ZOT_InputCDR &outer,
                       TypeCode_ptr &tc, Read_Context &ctx) {
  const size_t self = ctx.opening;
  Encapsulation encap(outer);
  ZOT_InputCDR &in = encap.in();
  CORBA::String_var id, name;
  ULong count = 0;
  if (!encap.ok() || !read_string(in, id) || !read_string(in, name) ||
      !(in >> count) || !count_fits(in, count, 9))
    return false;
  std::vector<Dynamic_Struct_Field> fields(count);
  for (ULong i = 0; i < count; ++i)
    if (!read_string(in, fields[i].name) ||
        !tc_demarshal(in, fields[i].type, ctx))
      return false;
  complete<Recursive_Struct>(
      self, ctx, tc,
      [&](Recursive_Struct &r) { r.set_members(name.in(), fields, count); },
      [&] {
        return new Dynamic_Struct(kind, id.in(), name.in(), std::move(fields),
                                  count);
      });
  return true;
}

// One union label in the discriminator's type, as a new branch.
Dynamic_Case *read_branch(ZOT_InputCDR &in, TypeCode_ptr disc,
                          Read_Context &ctx) {
  const auto branch = [&](auto label) -> Dynamic_Case * {
    CORBA::String_var name;
    TypeCode_var type;
    if (!read_string(in, name) || !tc_demarshal(in, type, ctx))
      return nullptr;
    return new Dynamic_Case_T<decltype(label)>(label, name.in(), type._retn());
  };
  // A label of the integer type of `zero`.
  const auto integer = [&](auto zero) -> Dynamic_Case * {
    decltype(zero) v = zero;
    return in >> v ? branch(v) : nullptr;
  };
  switch (disc->kind()) {
  case CORBA::tk_boolean: {
    CORBA::Octet o = 0;
    return in.read_octet(o) ? branch(CORBA::Boolean(o != 0)) : nullptr;
  }
  case CORBA::tk_char: {
    CORBA::Char c = 0;
    return in.read_char(c) ? branch(c) : nullptr;
  }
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
  case CORBA::tk_enum: {
    CORBA::ULong v = 0;
    CORBA::String_var name;
    TypeCode_var type;
    if (!(in >> v) || !read_string(in, name) || !tc_demarshal(in, type, ctx))
      return nullptr;
    return new Dynamic_Case_Enum(CORBA::TypeCode::_duplicate(disc), v,
                                 name.in(), type._retn());
  }
  default:
    return nullptr;
  }
}

bool valid_discriminator(CORBA::TCKind kind) {
  switch (kind) {
  case CORBA::tk_short:
  case CORBA::tk_long:
  case CORBA::tk_ushort:
  case CORBA::tk_ulong:
  case CORBA::tk_boolean:
  case CORBA::tk_char:
  case CORBA::tk_enum:
  case CORBA::tk_longlong:
  case CORBA::tk_ulonglong:
    return true;
  default:
    return false;
  }
}

bool tc_union_factory(CORBA::TCKind, ZOT_InputCDR &outer, TypeCode_ptr &tc,
                      Read_Context &ctx) {
  const size_t self = ctx.opening;
  Encapsulation encap(outer);
  ZOT_InputCDR &in = encap.in();
  CORBA::String_var id, name;
  TypeCode_var disc;
  CORBA::Long default_index = 0;
  ULong count = 0;
  if (!encap.ok() || !read_string(in, id) || !read_string(in, name) ||
      !independent_read(in, disc, ctx) || !valid_discriminator(disc->kind()) ||
      !(in >> default_index) || !(in >> count) || !count_fits(in, count, 9))
    return false;
  // omniORB writes -2 for a union whose cases cover every value.
  if (default_index < 0)
    default_index = -1;
  Dynamic_Cases cases;
  cases.reserve(count);
  for (ULong i = 0; i < count; ++i) {
    Dynamic_Case *const branch = read_branch(in, disc.in(), ctx);
    if (branch == nullptr)
      return false;
    cases.emplace_back(branch);
  }
  complete<Recursive_Union>(
      self, ctx, tc,
      [&](Recursive_Union &r) {
        r.set_members(name.in(), TypeCode_var(disc), std::move(cases), count,
                      default_index);
      },
      [&] {
        return new Dynamic_Union(id.in(), name.in(), disc._retn(),
                                 std::move(cases), count, default_index);
      });
  return true;
}

bool tc_value_factory(CORBA::TCKind kind, ZOT_InputCDR &outer, TypeCode_ptr &tc,
                      Read_Context &ctx) {
  const size_t self = ctx.opening;
  Encapsulation encap(outer);
  ZOT_InputCDR &in = encap.in();
  CORBA::String_var id, name;
  CORBA::ValueModifier modifier = 0;
  TypeCode_var base;
  ULong count = 0;
  if (!encap.ok() || !read_string(in, id) || !read_string(in, name) ||
      !(in >> modifier) || !independent_read(in, base, ctx) || !(in >> count) ||
      !count_fits(in, count, 11))
    return false;
  std::vector<Dynamic_Value_Field> fields(count);
  for (ULong i = 0; i < count; ++i)
    if (!read_string(in, fields[i].name) ||
        !tc_demarshal(in, fields[i].type, ctx) || !(in >> fields[i].visibility))
      return false;
  complete<Recursive_Value>(
      self, ctx, tc,
      [&](Recursive_Value &r) {
        r.set_members(name.in(), modifier, base, fields, count);
      },
      [&] {
        return new Dynamic_Value(kind, id.in(), name.in(), modifier,
                                 base._retn(), std::move(fields), count);
      });
  return true;
}

Factory const factories[CORBA::tk_event + 1] = {
    tc_constant_factory, tc_constant_factory, tc_constant_factory,
    tc_constant_factory, tc_constant_factory, tc_constant_factory,
    tc_constant_factory, tc_constant_factory, tc_constant_factory,
    tc_constant_factory, tc_constant_factory, tc_constant_factory,
    tc_constant_factory, tc_constant_factory,
    tc_objref_factory,   // 14
    tc_struct_factory,   // 15
    tc_union_factory,    // 16
    tc_enum_factory,     // 17
    tc_string_factory,   // 18
    tc_sequence_factory, // 19
    tc_sequence_factory, // 20 array
    tc_alias_factory,    // 21
    tc_struct_factory,   // 22 except
    tc_constant_factory, tc_constant_factory, tc_constant_factory,
    tc_constant_factory,
    tc_string_factory, // 27 wstring
    tc_fixed_factory,  // 28
    tc_value_factory,  // 29
    tc_alias_factory,  // 30 value box
    tc_objref_factory,   tc_objref_factory,   tc_objref_factory,
    tc_objref_factory,   tc_objref_factory, // 31 to 35
    tc_value_factory,                       // 36 event
};

// The position of this read whose kind field is at `at`, or null when no
// TypeCode of this read starts there (a length, a string, a member).
Position *position_at(const char *at, Read_Context &ctx) {
  std::vector<Position> &all = ctx.targets->positions;
  auto const found = std::lower_bound(
      all.begin(), all.end(), at,
      [](const Position &p, const char *a) { return p.at < a; });
  return found != all.end() && found->at == at ? &*found : nullptr;
}

// Reading again adds `size` bytes to what our writer writes of the
// result; false once that has grown too large.
bool grow(uint64_t size, Read_Context &ctx) {
  ctx.targets->growth += size;
  return ctx.targets->growth <= max_growth;
}

// Clears the read-again mode however the read leaves.
class Reading_Again {
public:
  explicit Reading_Again(Read_Context &ctx) : ctx_(ctx) { ctx_.again = true; }
  ~Reading_Again() { ctx_.again = false; }
  Reading_Again(const Reading_Again &) = delete;
  Reading_Again &operator=(const Reading_Again &) = delete;

private:
  Read_Context &ctx_;
};

bool is_recursive_kind(CORBA::TCKind kind) {
  return kind == CORBA::tk_struct || kind == CORBA::tk_union ||
         kind == CORBA::tk_value || kind == CORBA::tk_event;
}

bool is_read_again_kind(CORBA::TCKind kind) {
  return kind == CORBA::tk_alias || kind == CORBA::tk_value_box ||
         kind == CORBA::tk_sequence || kind == CORBA::tk_array;
}

// The recursive reference to the struct, union, value or event open at
// `target`, whose parameters `params` reads (a new reference). Made with
// the id read there by the first indirection to it, and given its members
// when they have been read.
bool recursive_reference(Position &target, ZOT_InputCDR &params,
                         TypeCode_ptr &tc) {
  if (target.recursive.in() == nullptr) {
    Encapsulation encap(params);
    CORBA::String_var id;
    if (!encap.ok() || !read_string(encap.in(), id))
      return false;
    if (target.kind == CORBA::tk_struct)
      target.recursive = new Recursive_Struct(target.kind, id.in());
    else if (target.kind == CORBA::tk_union)
      target.recursive = new Recursive_Union(target.kind, id.in());
    else
      target.recursive = new Recursive_Value(target.kind, id.in());
  } else if (!Encapsulation(params).ok()) {
    return false;
  }
  tc = CORBA::TypeCode::_duplicate(target.recursive.in());
  return true;
}

// An indirection to the TypeCode open at `target`, one that encloses the
// indirection: a struct, union, value or event is the recursive reference
// to it. An alias, value box, sequence or array is read again (once, then
// shared), from its kind down to the first struct, union or value, which
// is that reference; every TypeCode on the way encloses the indirection
// too, as each holds one nested TypeCode. Anything else cannot enclose a
// legal reference to itself.
bool tc_enclosing(Position &target, ZOT_InputCDR &in, TypeCode_ptr &tc,
                  Read_Context &ctx) {
  ZOT_InputCDR again(target.at, static_cast<size_t>(target.end - target.at),
                     target.byte_order, 1, 2);
  again.char_translator(in.char_translator());
  again.wchar_translator(in.wchar_translator());
  if (is_recursive_kind(target.kind))
    return again.skip_bytes(4) && recursive_reference(target, again, tc);
  if (!is_read_again_kind(target.kind))
    return false;
  if (target.again.in() == nullptr) {
    // Reading again while reading again: a type made of itself alone.
    if (ctx.again)
      return false;
    Reading_Again const mode(ctx);
    TypeCode_var ignored;
    if (!tc_demarshal(again, ignored, ctx))
      return false;
  }
  tc = CORBA::TypeCode::_duplicate(target.again.in());
  return true;
}

// After the marker: the offset back to the kind of a TypeCode read before.
bool tc_demarshal_indirection(ZOT_InputCDR &in, TypeCode_ptr &tc,
                              Read_Context &ctx) {
  if (in.align_read(4) != 0)
    return false;
  const char *const field = in.rd_ptr();
  CORBA::Long offset = 0;
  if (!(in >> offset) || offset >= -4)
    return false;
  const uint64_t back = static_cast<uint64_t>(-static_cast<int64_t>(offset));
  if (back > static_cast<uint64_t>(field - ctx.base))
    return false;
  Position *const target = position_at(field - back, ctx);
  if (target == nullptr)
    return false;
  if (target->done.in() != nullptr) {
    tc = CORBA::TypeCode::_duplicate(target->done.in());
    return true;
  }
  if (target - ctx.targets->positions.data() <
      static_cast<std::ptrdiff_t>(ctx.first))
    return false; // an independent read within the target
  return tc_enclosing(*target, in, tc, ctx);
}

// The TypeCode at `at` read again: one that encloses the indirection being
// followed, and so still open. What it adds to the result written out is
// counted: its own bytes (those of its nested TypeCode counted apart), or
// an indirection's for one that is shared.
bool read_again(const char *at, ULong kind, ZOT_InputCDR &in, TypeCode_ptr &tc,
                Read_Context &ctx) {
  constexpr uint64_t indirection_size = 8;
  if (kind == ZOT::TypeCode::indirection_marker) {
    if (!tc_demarshal_indirection(in, tc, ctx))
      return false;
    ctx.span = static_cast<uint64_t>(in.rd_ptr() - at);
    return grow(indirection_size, ctx);
  }
  Position *const p = position_at(at, ctx);
  if (p == nullptr || p->done.in() != nullptr)
    return false;
  if (is_recursive_kind(p->kind) || p->again.in() != nullptr) {
    bool ok = false;
    if (p->again.in() == nullptr) {
      ok = recursive_reference(*p, in, tc);
    } else if (Encapsulation(in).ok()) {
      tc = CORBA::TypeCode::_duplicate(p->again.in());
      ok = true;
    }
    ctx.span = static_cast<uint64_t>(in.rd_ptr() - at);
    return ok && grow(indirection_size, ctx);
  }
  if (!is_read_again_kind(p->kind) || !factories[kind](p->kind, in, tc, ctx))
    return false;
  const uint64_t nested = ctx.span;
  ctx.span = static_cast<uint64_t>(in.rd_ptr() - at);
  p->again = CORBA::TypeCode::_duplicate(tc);
  return grow(ctx.span - nested, ctx);
}

bool read_any_kind(ZOT_InputCDR &in, TypeCode_ptr &tc, Read_Context &ctx) {
  if (in.align_read(4) != 0)
    return false;
  const char *const at = in.rd_ptr();
  ULong kind = 0;
  if (!(in >> kind) || !ZOT::TypeCode::is_valid_kind(kind, true))
    return false;
  if (ctx.again)
    return read_again(at, kind, in, tc, ctx);
  if (kind == ZOT::TypeCode::indirection_marker)
    return tc_demarshal_indirection(in, tc, ctx);
  const auto tk = static_cast<CORBA::TCKind>(kind);
  // Recorded before the parameters, so that an indirection from inside
  // finds it open.
  std::vector<Position> &positions = ctx.targets->positions;
  const size_t index = positions.size();
  positions.push_back({at, in.wr_ptr(), in.byte_order(), tk, {}, {}, {}});
  ctx.opening = index;
  if (!factories[kind](tk, in, tc, ctx))
    return false;
  positions[index].done = CORBA::TypeCode::_duplicate(tc);
  return true;
}

} // namespace
} // namespace TypeCodeFactory
} // namespace ZOT

namespace CORBA {

bool operator>>(ZOT_InputCDR &strm, TypeCode_ptr &tc) {
  tc = nullptr;
  try {
    ZOT::TypeCodeFactory::Targets targets;
    // Most TypeCodes hold a few nested ones: one allocation, not several.
    targets.positions.reserve(8);
    ZOT::TypeCodeFactory::Read_Context ctx{strm.rd_ptr(), 0, &targets, 0};
    TypeCode_ptr raw = nullptr;
    const bool ok = ZOT::TypeCodeFactory::read_any_kind(strm, raw, ctx);
    if (!ok) {
      CORBA::release(raw);
      return false;
    }
    tc = raw;
    return true;
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return false;
  }
}

} // namespace CORBA
