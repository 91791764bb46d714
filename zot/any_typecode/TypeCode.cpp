#include "zot/any_typecode/TypeCode.h"

#include <cstring>
#include <functional>

#include "zot/types/ORB_Constants.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "zot/any_typecode/TypeCode_Marshal.h"
#include "zot/any_typecode/Walk_Memo.h"

namespace CORBA {

namespace {

[[noreturn]] void raise_nil_argument() {
  throw BAD_PARAM(OMGVMCID | 13U, COMPLETED_NO);
}

// id() or name() of `tc`. A kind without them answers BadKind: the
// comparison then skips that step, which this models as "no string"
// (such kinds are not asked, as raising costs far more than comparing).
const char *string_or_null(const TypeCode *tc,
                           const char *(TypeCode::*query)() const) {
  if (!ZOT::TypeCode::has_id(tc->kind()))
    return nullptr;
  try {
    return (tc->*query)();
  } catch (const TypeCode::BadKind &) {
    return nullptr;
  }
}

const char *id_or_null(const TypeCode *tc) {
  return string_or_null(tc, &TypeCode::id);
}

const char *name_or_null(const TypeCode *tc) {
  return string_or_null(tc, &TypeCode::name);
}

bool same(const char *a, const char *b) {
  return std::strcmp(a, b) == 0;
}

// Whether TypeCodes of `kind` hold nested TypeCodes, so that comparing
// them walks on.
bool has_nested(TCKind kind) {
  switch (kind) {
  case tk_struct:
  case tk_except:
  case tk_union:
  case tk_sequence:
  case tk_array:
  case tk_alias:
  case tk_value:
  case tk_value_box:
  case tk_event:
    return true;
  default:
    return false;
  }
}

// One pair of TypeCodes compared, strictly (equal) or not (equivalent).
struct Compared {
  const TypeCode *mine;
  const TypeCode *its;
  bool strict;
  bool operator==(const Compared &o) const {
    return mine == o.mine && its == o.its && strict == o.strict;
  }
};
struct Compared_Hash {
  size_t operator()(const Compared &c) const {
    const std::hash<const void *> h;
    return h(c.mine) * 31U + h(c.its) + (c.strict ? 1U : 0U);
  }
};

// The pairs of TypeCodes with nested ones that the outermost equal() or
// equivalent() running on this thread has compared, or is comparing.
typedef ZOT::TypeCode::Walk_Memo<Compared, bool, Compared_Hash> Comparison;
thread_local Comparison *current_comparison = nullptr;

// compare() of one pair, or what the comparison running on this thread
// already knows of it: a pair being compared further out (a recursive
// TypeCode met again) holds as far as this walk can tell, and a pair met
// again through another path (a shared TypeCode) is not compared again.
// Every step of a comparison must hold for it to hold, so the first pair
// found different decides the outermost answer.
template <class Compare>
Boolean compare_in(Comparison &memo, const Compared &pair, Compare compare) {
  if (const bool *known = memo.find(pair))
    return *known;
  memo.add(pair, true);
  const Boolean result = compare();
  if (!result)
    *memo.find(pair) = false;
  return result;
}

template <class Compare>
Boolean compare_once(const TypeCode *mine, const TypeCode *its, bool strict,
                     Compare compare) {
  const Compared pair{mine, its, strict};
  if (Comparison *const running = current_comparison)
    return compare_in(*running, pair, compare);
  Comparison memo;
  ZOT::TypeCode::Current_Walk<Comparison> const scope(current_comparison, memo);
  return compare_in(memo, pair, compare);
}

} // namespace

TypeCode_ptr TypeCode::_duplicate(TypeCode_ptr tc) {
  if (tc != nullptr)
    tc->zot_duplicate();
  return tc;
}

void TypeCode::_zot_any_destructor(void *x) {
  release(static_cast<TypeCode_ptr>(x));
}

void release(TypeCode_ptr tc) {
  if (tc != nullptr)
    tc->zot_release();
}

Boolean TypeCode::equal(TypeCode_ptr tc) const {
  if (tc == this)
    return true;
  if (tc == nullptr)
    raise_nil_argument();
  if (kind_ != tc->kind_)
    return false;
  const char *const my_id = id_or_null(this);
  const char *const its_id = my_id == nullptr ? nullptr : id_or_null(tc);
  if (my_id != nullptr && its_id != nullptr) {
    if (!same(my_id, its_id))
      return false;
    const char *const my_name = name_or_null(this);
    const char *const its_name = my_name ? name_or_null(tc) : nullptr;
    if (my_name != nullptr && its_name != nullptr && !same(my_name, its_name))
      return false;
  }
  if (!has_nested(kind_))
    return equal_i(tc);
  return compare_once(this, tc, true, [&] { return equal_i(tc); });
}

Boolean TypeCode::equivalent(TypeCode_ptr tc) const {
  if (tc == this)
    return true;
  if (tc == nullptr)
    raise_nil_argument();
  // Only an alias needs a reference to what it stands for; the caller's
  // references keep the others alive.
  if (kind_ != tk_alias && tc->kind_ != tk_alias)
    return equivalent_unaliased(this, tc);
  // unaliased_typecode wants a non-const pointer; it only counts.
  TypeCode_var const mine(
      ZOT::unaliased_typecode(const_cast<TypeCode_ptr>(this)));
  TypeCode_var const its(ZOT::unaliased_typecode(tc));
  return equivalent_unaliased(mine.in(), its.in());
}

Boolean TypeCode::equivalent_unaliased(const TypeCode *mine, TypeCode_ptr its) {
  if (mine == its)
    return true;
  if (mine->kind_ != its->kind_)
    return false;
  const char *const my_id = id_or_null(mine);
  const char *const its_id = my_id ? id_or_null(its) : nullptr;
  if (my_id != nullptr && its_id != nullptr && *my_id != '\0' &&
      *its_id != '\0')
    return same(my_id, its_id);
  if (!has_nested(mine->kind_))
    return mine->equivalent_i(its);
  return compare_once(mine, its, false,
                      [&] { return mine->equivalent_i(its); });
}

bool TypeCode::zot_marshal_kind(ZOT_OutputCDR &cdr) const {
  return cdr << static_cast<ULong>(kind_);
}

// The parameterless kinds; every other kind overrides this.
bool TypeCode::zot_marshal(ZOT_OutputCDR &, ULong) const {
  return true;
}

const char *TypeCode::id_i() const {
  throw BadKind();
}
const char *TypeCode::name_i() const {
  throw BadKind();
}
ULong TypeCode::member_count_i() const {
  throw BadKind();
}
const char *TypeCode::member_name_i(ULong) const {
  throw BadKind();
}
TypeCode_ptr TypeCode::member_type_i(ULong) const {
  throw BadKind();
}
Any *TypeCode::member_label_i(ULong) const {
  throw BadKind();
}
TypeCode_ptr TypeCode::discriminator_type_i() const {
  throw BadKind();
}
Long TypeCode::default_index_i() const {
  throw BadKind();
}
ULong TypeCode::length_i() const {
  throw BadKind();
}
TypeCode_ptr TypeCode::content_type_i() const {
  throw BadKind();
}
UShort TypeCode::fixed_digits_i() const {
  throw BadKind();
}
Short TypeCode::fixed_scale_i() const {
  throw BadKind();
}
Visibility TypeCode::member_visibility_i(ULong) const {
  throw BadKind();
}
ValueModifier TypeCode::type_modifier_i() const {
  throw BadKind();
}
TypeCode_ptr TypeCode::concrete_base_type_i() const {
  throw BadKind();
}

TypeCode::BadKind::BadKind()
    : ZOT_User_Exception_T(ZOT_CORBA_PREFIX "TypeCode/BadKind:1.0", "BadKind") {
}
TypeCode::BadKind::~BadKind() = default;
TypeCode_ptr TypeCode::BadKind::_zot_type() const {
  return _tc_BadKind;
}

TypeCode::Bounds::Bounds()
    : ZOT_User_Exception_T(ZOT_CORBA_PREFIX "TypeCode/Bounds:1.0", "Bounds") {}
TypeCode::Bounds::~Bounds() = default;
TypeCode_ptr TypeCode::Bounds::_zot_type() const {
  return _tc_Bounds;
}

bool operator<<(ZOT_OutputCDR &strm, TypeCode_ptr tc) {
  return ZOT::TypeCode::marshal(strm, tc, 0);
}

bool operator<<(ZOT_OutputCDR &strm, const TypeCode::BadKind &e) {
  return strm << e._rep_id();
}
bool operator>>(ZOT_InputCDR &, TypeCode::BadKind &) {
  return true;
}
bool operator<<(ZOT_OutputCDR &strm, const TypeCode::Bounds &e) {
  return strm << e._rep_id();
}
bool operator>>(ZOT_InputCDR &, TypeCode::Bounds &) {
  return true;
}

} // namespace CORBA

namespace ZOT {

CORBA::TypeCode_ptr unaliased_typecode(CORBA::TypeCode_ptr tc) {
  if (tc == nullptr)
    CORBA::raise_nil_argument();
  CORBA::TypeCode_var current(CORBA::TypeCode::_duplicate(tc));
  while (current->kind() == CORBA::tk_alias)
    current = current->content_type();
  return current._retn();
}

CORBA::TCKind unaliased_kind(CORBA::TypeCode_ptr tc) {
  // Most TypeCodes are no alias: no reference to count then.
  if (tc != nullptr && tc->kind() != CORBA::tk_alias)
    return tc->kind();
  CORBA::TypeCode_var const unaliased(unaliased_typecode(tc));
  return unaliased->kind();
}

} // namespace ZOT
