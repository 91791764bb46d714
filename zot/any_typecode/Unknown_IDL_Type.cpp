#include "zot/any_typecode/Unknown_IDL_Type.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qel/Lock_Adapter_T.h"
#include "qel/Message_Block.h"
#include "qel/Thread_Mutex.h"
#include "zot/policies/Object.h"
#include "zot/types/SystemException.h"
#include "zot/any_typecode/Marshal.h"

namespace ZOT {

namespace {

// The one lock that guards the reference count of every held buffer, as
// copies of one held stream made in different threads (extraction,
// marshalling) share its buffer. It is built in this library's own storage
// and never destroyed: held streams may be released by exit-time
// destructors that run after this unit's, and an unloaded library takes
// the storage with it (a heap lock would be lost on each unload).
QEL_Lock *held_buffer_lock() {
  struct Held_Lock {
    QEL_Thread_Mutex mutex;
    QEL_Lock_Adapter<QEL_Thread_Mutex> lock{mutex};
  };
  alignas(Held_Lock) static unsigned char storage[sizeof(Held_Lock)];
  static Held_Lock *const held = new (storage) Held_Lock;
  return &held->lock;
}

const QEL_Message_Block &no_bytes() {
  static const QEL_Message_Block empty(static_cast<size_t>(0));
  return empty;
}

} // namespace

Unknown_IDL_Type::Unknown_IDL_Type(CORBA::TypeCode_ptr tc)
    : Any_Impl(nullptr, tc, true),
      cdr_(&no_bytes(), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN, 1, 2,
           held_buffer_lock()) {}

Unknown_IDL_Type::~Unknown_IDL_Type() = default;

bool Unknown_IDL_Type::marshal_value(ZOT_OutputCDR &cdr) {
  try {
    // A copy shares the held buffer and starts at the value.
    ZOT_InputCDR value(cdr_);
    return ZOT_Marshal_Object::perform_append(type_, &value, &cdr) ==
           TRAVERSE_CONTINUE;
  } catch (const CORBA::Exception &) {
    return false;
  }
}

bool Unknown_IDL_Type::to_object(CORBA::Object_ptr &obj) const {
  try {
    if (unaliased_kind(type_) != CORBA::tk_objref)
      return false;
    ZOT_InputCDR value(cdr_);
    return value >> obj;
  } catch (const CORBA::Exception &) {
    return false;
  }
}

int Unknown_IDL_Type::_zot_byte_order() const {
  return cdr_.byte_order();
}

namespace {

// The read position of `cdr` modulo 8, counted from the stream's own
// position 0 (not from the buffer's address), found on a small window
// that is aligned like the stream.
size_t phase_of(const ZOT_InputCDR &cdr) {
  for (size_t align = QEL_CDR::MAX_ALIGNMENT; align > 1; align /= 2) {
    ZOT_InputCDR probe(cdr, std::min(align, cdr.length()), size_t{0});
    const char *const from = probe.rd_ptr();
    if (probe.good_bit() && probe.align_read(align) == 0)
      return (align - static_cast<size_t>(probe.rd_ptr() - from)) % align;
  }
  return 0;
}

} // namespace

void Unknown_IDL_Type::_zot_decode(ZOT_InputCDR &cdr) {
  const size_t phase = phase_of(cdr);
  const char *const begin = cdr.rd_ptr();
  if (ZOT_Marshal_Object::perform_skip(type_, &cdr) != TRAVERSE_CONTINUE)
    throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
  const size_t size = static_cast<size_t>(cdr.rd_ptr() - begin);
  // One copy into the held stream's own 8-aligned buffer, at the value's
  // position modulo 8, so that its members stay aligned as they were.
  if (cdr_.grow(phase + size) != 0)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  if (size != 0)
    std::memcpy(cdr_.rd_ptr() + phase, begin, size);
  cdr_.reset_byte_order(cdr.byte_order());
  if (!cdr_.skip_bytes(phase))
    throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
  // A value running across GIOP 1.1 Fragments keeps where each one's
  // alignment starts.
  if (cdr_.align_as(cdr, begin) != 0)
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  cdr_.char_translator(cdr.char_translator());
  cdr_.wchar_translator(cdr.wchar_translator());
  CORBA::Octet major = 1, minor = 2;
  cdr.get_version(major, minor);
  cdr_.set_version(major, minor);
}

} // namespace ZOT
