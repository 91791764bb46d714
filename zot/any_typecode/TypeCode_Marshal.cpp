#include "zot/any_typecode/TypeCode_Marshal.h"

#include <cstdint>

#include "zot/any_typecode/Walk_Memo.h"

namespace ZOT {
namespace TypeCode {
namespace {

// Where the kind of each TypeCode written once lies in the write in
// progress on this thread.
typedef Walk_Memo<const CORBA::TypeCode *, CORBA::ULong> Written;
thread_local Written *current_write = nullptr;

// The kinds met again written as an indirection: those with an
// encapsulation, except a sequence or array, whose own part is no longer
// than an indirection to its element. So a recursive reference goes to
// the struct, union or value itself, the only targets some readers take.
bool written_once(CORBA::TCKind kind) {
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

bool write(ZOT_OutputCDR &cdr, CORBA::TypeCode_ptr tc, CORBA::ULong offset,
           Written &written, bool outermost) {
  if (tc == nullptr)
    return false;
  const CORBA::ULong at = aligned_offset(offset);
  if (written_once(tc->kind())) {
    if (const CORBA::ULong *first = written.find(tc)) {
      // Negative: the first occurrence lies before this offset field.
      const CORBA::Long back = static_cast<CORBA::Long>(
          static_cast<int64_t>(*first) - static_cast<int64_t>(at + 4U));
      return (cdr << CORBA::ULong{indirection_marker}) && (cdr << back);
    }
    // Not the outermost TypeCode: a reference to it from inside writes it
    // out once more and later ones go to that copy. So every target lies
    // in a little-endian encapsulation, as every indirection does (readers
    // that read a target in the order of its indirection, as Combat does,
    // would misread a big-endian outermost), and what is written does not
    // depend on the stream's order.
    if (!outermost)
      written.add(tc, at);
  }
  return tc->zot_marshal_kind(cdr) && tc->zot_marshal(cdr, at + 4U);
}

} // namespace

bool marshal(ZOT_OutputCDR &cdr, CORBA::TypeCode_ptr tc, CORBA::ULong offset) {
  Written written;
  Current_Walk<Written> const scope(current_write, written);
  return write(cdr, tc, offset, written, true);
}

bool marshal_nested(ZOT_OutputCDR &cdr, CORBA::TypeCode_ptr tc,
                    CORBA::ULong offset) {
  // A TypeCode's parameters written on their own start a write of their
  // own.
  if (current_write == nullptr)
    return marshal(cdr, tc, offset);
  return write(cdr, tc, offset, *current_write, false);
}

} // namespace TypeCode
} // namespace ZOT
