// Reading TypeCodes from CDR (operator>> of TypeCode.h).
//
// Every encapsulation is read through a stream of its own over its N bytes
// (alignment counted from its first octet, its own byte order), and the
// enclosing stream continues at its end, so trailing bytes never
// desynchronise the rest and the enclosing byte order is never touched.
// An indirection must point at the kind field of a TypeCode read earlier
// in the same top-level read: one already complete is shared; one whose
// parameters are still being read is a recursive reference. Counts are
// checked against the bytes left before anything is allocated; nesting,
// and what the indirections stand for written out in full, are bounded.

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

struct Placeholder {
  std::string id;
  TypeCode_var type;
};

// Where the kind field of a TypeCode of this read lies, with the stream it
// was read from, so that an indirection can be checked and followed.
struct Position {
  const char *at;
  const char *end; // of the stream it was read from
  int byte_order;
  CORBA::TCKind kind;
  // Once done: its size written out in full. While open and read again
  // for an indirection: the size of that reading.
  uint64_t full_size;
  // The TypeCode read there, once complete.
  TypeCode_var done;
  // While open: what an indirection to an alias, value box, sequence or
  // array that encloses it read there (once, then shared).
  TypeCode_var again;
};

// What the indirections of one top-level read may point at, shared by its
// independent reads.
struct Targets {
  std::vector<Position> positions; // in the order of the bytes
  // How much longer the TypeCode read so far is written out in full, every
  // indirection to an earlier TypeCode replaced by that TypeCode, than its
  // bytes. A few bytes of indirections to indirections can stand for an
  // exponential size, which every later writing or comparison would pay.
  uint64_t growth = 0;
};

// Far above what a real type's repetitions add up to, and what a TypeCode
// of 1 MiB without indirections costs to write.
constexpr uint64_t max_growth = uint64_t{1} << 20;

// One top-level read, or an independent read within one: its recursion
// lists, the first byte indirections may reach, the nesting depth and the
// TypeCodes read so far.
struct Read_Context {
  const char *base;
  unsigned depth;
  Targets *targets;
  std::vector<Placeholder> placeholders;
  // The struct, union and value ids whose members are being read.
  std::vector<std::string> open_ids;
  // Reading an enclosing TypeCode again for an indirection to it: it
  // records no positions and follows no further such indirection.
  bool again = false;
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

bool finish_top_level(const Read_Context &ctx);

// A complete, independent read (a union discriminator, a value's base).
bool independent_read(ZOT_InputCDR &in, TypeCode_var &tc,
                      const Read_Context &outer) {
  Read_Context ctx{outer.base, outer.depth + 1, outer.targets, {},
                   {},         outer.again};
  if (ctx.depth > max_depth)
    return false;
  TypeCode_ptr raw = nullptr;
  const bool ok = read_any_kind(in, raw, ctx) && finish_top_level(ctx);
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

// The placeholders of `id`.
std::vector<Placeholder *> find_recursive_tc(const char *id,
                                             Read_Context &ctx) {
  std::vector<Placeholder *> found;
  for (Placeholder &p : ctx.placeholders)
    if (p.id == id)
      found.push_back(&p);
  return found;
}

// Fills every placeholder of `id` not yet set with `fill(Recursive &)`; the
// result is the first placeholder, or null when there is none. False when
// a placeholder of that id is of another family or kind.
template <class Recursive, class Fill>
bool complete(const char *id, CORBA::TCKind kind, Read_Context &ctx,
              TypeCode_ptr &result, Fill fill) {
  result = nullptr;
  for (Placeholder *p : find_recursive_tc(id, ctx)) {
    auto *const r = dynamic_cast<Recursive *>(p->type.in());
    if (r == nullptr || r->kind() != kind)
      return false;
    if (!r->members_set())
      fill(*r);
    if (result == nullptr)
      result = CORBA::TypeCode::_duplicate(r);
  }
  return true;
}

// The recursive TypeCode of `id` (a new reference), made when this read
// has none yet.
bool placeholder_for(CORBA::TCKind kind, const char *id, TypeCode_ptr &tc,
                     Read_Context &ctx) {
  std::vector<Placeholder *> const found = find_recursive_tc(id, ctx);
  if (!found.empty()) {
    tc = CORBA::TypeCode::_duplicate(found.front()->type.in());
    return true;
  }
  TypeCode_ptr placeholder = nullptr;
  if (kind == CORBA::tk_struct)
    placeholder = new Recursive_Struct(kind, id);
  else if (kind == CORBA::tk_union)
    placeholder = new Recursive_Union(kind, id);
  else
    placeholder = new Recursive_Value(kind, id);
  ctx.placeholders.push_back({id, TypeCode_var(placeholder)});
  tc = CORBA::TypeCode::_duplicate(placeholder);
  return true;
}

// Reading the members of `id`: a struct, union or value met again while
// its own members are read (through an alias an indirection read once
// more) is the recursive reference itself, not read a second time.
class Open_Id {
public:
  Open_Id(Read_Context &ctx, const char *id) : ctx_(ctx) {
    reentered_ = false;
    for (const std::string &open : ctx.open_ids)
      reentered_ = reentered_ || open == id;
    if (!reentered_)
      ctx.open_ids.emplace_back(id);
  }
  ~Open_Id() {
    if (!reentered_)
      ctx_.open_ids.pop_back();
  }
  Open_Id(const Open_Id &) = delete;
  Open_Id &operator=(const Open_Id &) = delete;
  bool reentered() const { return reentered_; }

private:
  Read_Context &ctx_;
  bool reentered_;
};

bool tc_struct_factory(CORBA::TCKind kind, ZOT_InputCDR &outer,
                       TypeCode_ptr &tc, Read_Context &ctx) {
  Encapsulation encap(outer);
  ZOT_InputCDR &in = encap.in();
  CORBA::String_var id, name;
  ULong count = 0;
  if (!encap.ok() || !read_string(in, id))
    return false;
  Open_Id const open(ctx, id.in());
  if (open.reentered() && kind != CORBA::tk_except)
    return placeholder_for(kind, id.in(), tc, ctx);
  if (ctx.again)
    return false; // only what encloses the indirection is read again
  if (!read_string(in, name) || !(in >> count) || !count_fits(in, count, 9))
    return false;
  std::vector<Dynamic_Struct_Field> fields(count);
  for (ULong i = 0; i < count; ++i)
    if (!read_string(in, fields[i].name) ||
        !tc_demarshal(in, fields[i].type, ctx))
      return false;
  if (kind == CORBA::tk_except) {
    tc = new Dynamic_Struct(kind, id.in(), name.in(), std::move(fields), count);
    return true;
  }
  if (!complete<Recursive_Struct>(id.in(), kind, ctx, tc,
                                  [&](Recursive_Struct &r) {
                                    r.set_members(name.in(), fields, count);
                                  }))
    return false;
  if (tc == nullptr)
    tc = new Dynamic_Struct(kind, id.in(), name.in(), std::move(fields), count);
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

Dynamic_Cases copy_cases(const Dynamic_Cases &cases) {
  Dynamic_Cases out;
  out.reserve(cases.size());
  for (const auto &c : cases)
    out.emplace_back(c->clone());
  return out;
}

bool tc_union_factory(CORBA::TCKind kind, ZOT_InputCDR &outer, TypeCode_ptr &tc,
                      Read_Context &ctx) {
  Encapsulation encap(outer);
  ZOT_InputCDR &in = encap.in();
  CORBA::String_var id, name;
  TypeCode_var disc;
  CORBA::Long default_index = 0;
  ULong count = 0;
  if (!encap.ok() || !read_string(in, id))
    return false;
  Open_Id const open(ctx, id.in());
  if (open.reentered())
    return placeholder_for(kind, id.in(), tc, ctx);
  if (ctx.again)
    return false;
  if (!read_string(in, name) || !independent_read(in, disc, ctx) ||
      !valid_discriminator(disc->kind()) || !(in >> default_index) ||
      !(in >> count) || !count_fits(in, count, 9))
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
  if (!complete<Recursive_Union>(
          id.in(), kind, ctx, tc, [&](Recursive_Union &r) {
            r.set_members(name.in(), TypeCode_var(disc), copy_cases(cases),
                          count, default_index);
          }))
    return false;
  if (tc == nullptr)
    tc = new Dynamic_Union(id.in(), name.in(), disc._retn(), std::move(cases),
                           count, default_index);
  return true;
}

bool tc_value_factory(CORBA::TCKind kind, ZOT_InputCDR &outer, TypeCode_ptr &tc,
                      Read_Context &ctx) {
  Encapsulation encap(outer);
  ZOT_InputCDR &in = encap.in();
  CORBA::String_var id, name;
  CORBA::ValueModifier modifier = 0;
  TypeCode_var base;
  ULong count = 0;
  if (!encap.ok() || !read_string(in, id))
    return false;
  Open_Id const open(ctx, id.in());
  if (open.reentered())
    return placeholder_for(kind, id.in(), tc, ctx);
  if (ctx.again)
    return false;
  if (!read_string(in, name) || !(in >> modifier) ||
      !independent_read(in, base, ctx) || !(in >> count) ||
      !count_fits(in, count, 11))
    return false;
  std::vector<Dynamic_Value_Field> fields(count);
  for (ULong i = 0; i < count; ++i)
    if (!read_string(in, fields[i].name) ||
        !tc_demarshal(in, fields[i].type, ctx) || !(in >> fields[i].visibility))
      return false;
  if (!complete<Recursive_Value>(
          id.in(), kind, ctx, tc, [&](Recursive_Value &r) {
            r.set_members(name.in(), modifier, base, fields, count);
          }))
    return false;
  if (tc == nullptr)
    tc = new Dynamic_Value(kind, id.in(), name.in(), modifier, base._retn(),
                           std::move(fields), count);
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

// An indirection stands for `size` bytes more of the TypeCode written out
// in full; false once that has grown too large.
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

// An indirection to a TypeCode whose parameters are being read, so one
// that encloses the indirection: a struct, union, value or event becomes
// the recursive reference of its id. An alias, value box, sequence or
// array is read again from its kind down to the first struct, union or
// value (a recursive reference there); that reading does not follow
// another such indirection, so each costs at most the depth, and its
// result is kept for the next indirection to the same place. Anything
// else cannot enclose a legal reference to itself.
bool tc_enclosing(Position &target, ZOT_InputCDR &in, TypeCode_ptr &tc,
                  Read_Context &ctx) {
  ZOT_InputCDR again(target.at, static_cast<size_t>(target.end - target.at),
                     target.byte_order, 1, 2);
  again.char_translator(in.char_translator());
  again.wchar_translator(in.wchar_translator());
  switch (target.kind) {
  case CORBA::tk_struct:
  case CORBA::tk_union:
  case CORBA::tk_value:
  case CORBA::tk_event: {
    CORBA::String_var id;
    if (!again.skip_bytes(4))
      return false;
    Encapsulation encap(again);
    return encap.ok() && read_string(encap.in(), id) &&
           placeholder_for(target.kind, id.in(), tc, ctx);
  }
  case CORBA::tk_alias:
  case CORBA::tk_value_box:
  case CORBA::tk_sequence:
  case CORBA::tk_array: {
    if (target.again.in() == nullptr) {
      if (ctx.again)
        return false;
      Reading_Again const mode(ctx);
      if (!tc_demarshal(again, target.again, ctx))
        return false;
      target.full_size = static_cast<uint64_t>(again.rd_ptr() - target.at);
    }
    tc = CORBA::TypeCode::_duplicate(target.again.in());
    return grow(target.full_size, ctx);
  }
  default:
    return false;
  }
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
    return grow(target->full_size, ctx);
  }
  return tc_enclosing(*target, in, tc, ctx);
}

bool read_any_kind(ZOT_InputCDR &in, TypeCode_ptr &tc, Read_Context &ctx) {
  if (in.align_read(4) != 0)
    return false;
  const char *const at = in.rd_ptr();
  ULong kind = 0;
  if (!(in >> kind) || !ZOT::TypeCode::is_valid_kind(kind, true))
    return false;
  if (kind == ZOT::TypeCode::indirection_marker)
    return tc_demarshal_indirection(in, tc, ctx);
  const auto tk = static_cast<CORBA::TCKind>(kind);
  if (ctx.again)
    return factories[kind](tk, in, tc, ctx);
  // Recorded before the parameters, so that an indirection from inside
  // finds it open.
  Targets &targets = *ctx.targets;
  const size_t index = targets.positions.size();
  const uint64_t growth_before = targets.growth;
  targets.positions.push_back(
      {at, in.wr_ptr(), in.byte_order(), tk, 0, {}, {}});
  if (!factories[kind](tk, in, tc, ctx))
    return false;
  Position &p = targets.positions[index];
  p.done = CORBA::TypeCode::_duplicate(tc);
  p.full_size =
      static_cast<uint64_t>(in.rd_ptr() - at) + targets.growth - growth_before;
  return true;
}

bool members_set(TypeCode_ptr placeholder) {
  if (auto *s = dynamic_cast<const Recursive_Struct *>(placeholder))
    return s->members_set();
  if (auto *u = dynamic_cast<const Recursive_Union *>(placeholder))
    return u->members_set();
  auto *v = dynamic_cast<const Recursive_Value *>(placeholder);
  return v != nullptr && v->members_set();
}

// A reference no TypeCode of the read completed (its id names a type of
// another kind, or none at all) would leave an empty TypeCode behind.
bool finish_top_level(const Read_Context &ctx) {
  for (const Placeholder &p : ctx.placeholders)
    if (!members_set(p.type.in()))
      return false;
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
    ZOT::TypeCodeFactory::Read_Context ctx{strm.rd_ptr(), 0, &targets, {}, {}};
    TypeCode_ptr raw = nullptr;
    const bool ok = ZOT::TypeCodeFactory::read_any_kind(strm, raw, ctx) &&
                    ZOT::TypeCodeFactory::finish_top_level(ctx);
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
