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

bool write(ZOT_OutputCDR &cdr, CORBA::TypeCode_ptr tc, CORBA::ULong offset,
           Written &written, bool outermost) {
  if (tc == nullptr)
    return false;
  const CORBA::ULong at = aligned_offset(offset);
  // A TypeCode with an id met again is written as an indirection; a
  // sequence or array, whose own part is no longer than an indirection to
  // its element, is written again, so that a recursive reference goes to
  // the struct, union or value itself, the only targets some readers take.
  if (has_id(tc->kind())) {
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
