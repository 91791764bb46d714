/*
 * Implements the addressing union's storage and the CDR of the GIOP types. The union keeps one
 * untyped heap pointer whose real type only the discriminator tells, so a member is replaced by
 * way of _reset while the old discriminator still stands. The stream reader builds a whole value
 * before passing it to a setter, and the writer reaches the member through the getters, which give
 * null when there is none.
 */
#include "zot/standard/GIOP.h"

#include <cerrno>
#include <new>

#include "zot/cdr/Enum_CDR_T.h"

namespace GIOP {

namespace {

// A heap copy made without throwing; null with ENOMEM.
template <class T> T *copy_of(const T &x) {
  try {
    return new T(x);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return nullptr;
  }
}

} // namespace

// The cast must name the type x was allocated as, because delete picks the destructor from it.
void Version::_zot_any_destructor(void *x) {
  delete static_cast<Version *>(x);
}

void IORAddressingInfo::_zot_any_destructor(void *x) {
  delete static_cast<IORAddressingInfo *>(x);
}

void TargetAddress::_zot_any_destructor(void *x) {
  delete static_cast<TargetAddress *>(x);
}

TargetAddress::TargetAddress(const TargetAddress &rhs) {
  *this = rhs;
}

TargetAddress &TargetAddress::operator=(const TargetAddress &rhs) {
  // Without this test _reset would delete the very member that is about to be copied.
  if (this == &rhs)
    return *this;
  _reset();
  switch (rhs.disc_) {
  case KeyAddr:
    if (rhs.object_key() != nullptr)
      object_key(*rhs.object_key());
    break;
  case ProfileAddr:
    if (rhs.profile() != nullptr)
      profile(*rhs.profile());
    break;
  case ReferenceAddr:
    if (rhs.ior() != nullptr)
      ior(*rhs.ior());
    break;
  default:
    break;
  }
  // A setter has already stored this; the line matters when rhs has no member or its discriminator
  // is none of the three. For an rhs holding 7, nothing is copied and disc_ becomes 7.
  disc_ = rhs.disc_;
  return *this;
}

TargetAddress::~TargetAddress() {
  _reset();
}

void TargetAddress::_reset() {
  // disc_ must still describe the old member here, as it picks the type to delete. It is left
  // unchanged, and deleting a null member does nothing.
  switch (disc_) {
  case KeyAddr:
    delete static_cast<CORBA::OctetSeq *>(member_);
    break;
  case ProfileAddr:
    delete static_cast<IOP::TaggedProfile *>(member_);
    break;
  case ReferenceAddr:
    delete static_cast<IORAddressingInfo *>(member_);
    break;
  default:
    break;
  }
  member_ = nullptr;
}

void TargetAddress::_d(AddressingDisposition d) {
  _reset();
  disc_ = d;
}

// Copying before _reset lets key refer to this union's own member. When the copy finds no memory,
// the old member still goes and the union is left as KeyAddr with a null member. The profile and
// ior setters work the same way.
void TargetAddress::object_key(const CORBA::OctetSeq &key) {
  CORBA::OctetSeq *const copy = copy_of(key);
  _reset();
  disc_ = KeyAddr;
  member_ = copy;
}

const CORBA::OctetSeq *TargetAddress::object_key() const {
  return disc_ == KeyAddr ? static_cast<CORBA::OctetSeq *>(member_) : nullptr;
}

CORBA::OctetSeq *TargetAddress::object_key() {
  return disc_ == KeyAddr ? static_cast<CORBA::OctetSeq *>(member_) : nullptr;
}

void TargetAddress::profile(const IOP::TaggedProfile &profile) {
  IOP::TaggedProfile *const copy = copy_of(profile);
  _reset();
  disc_ = ProfileAddr;
  member_ = copy;
}

const IOP::TaggedProfile *TargetAddress::profile() const {
  return disc_ == ProfileAddr ? static_cast<IOP::TaggedProfile *>(member_)
                              : nullptr;
}

IOP::TaggedProfile *TargetAddress::profile() {
  return disc_ == ProfileAddr ? static_cast<IOP::TaggedProfile *>(member_)
                              : nullptr;
}

void TargetAddress::ior(const IORAddressingInfo &ior) {
  IORAddressingInfo *const copy = copy_of(ior);
  _reset();
  disc_ = ReferenceAddr;
  member_ = copy;
}

const IORAddressingInfo *TargetAddress::ior() const {
  return disc_ == ReferenceAddr ? static_cast<IORAddressingInfo *>(member_)
                                : nullptr;
}

IORAddressingInfo *TargetAddress::ior() {
  return disc_ == ReferenceAddr ? static_cast<IORAddressingInfo *>(member_)
                                : nullptr;
}

bool operator<<(ZOT_OutputCDR &strm, const Version &x) {
  return strm.write_octet(x.major) && strm.write_octet(x.minor);
}

bool operator>>(ZOT_InputCDR &strm, Version &x) {
  return strm.read_octet(x.major) && strm.read_octet(x.minor);
}

bool operator<<(ZOT_OutputCDR &strm, const IORAddressingInfo &x) {
  return (strm << x.selected_profile_index) && (strm << x.ior);
}

bool operator>>(ZOT_InputCDR &strm, IORAddressingInfo &x) {
  return (strm >> x.selected_profile_index) && (strm >> x.ior);
}

// A discriminator such as 7 is written alone and counts as success. One of the three without its
// member gives false, though the discriminator is already in the stream by then.
bool operator<<(ZOT_OutputCDR &strm, const TargetAddress &x) {
  if (!(strm << x._d()))
    return false;
  switch (x._d()) {
  case KeyAddr:
    return x.object_key() != nullptr && (strm << *x.object_key());
  case ProfileAddr:
    return x.profile() != nullptr && (strm << *x.profile());
  case ReferenceAddr:
    return x.ior() != nullptr && (strm << *x.ior());
  default:
    return true;
  }
}

namespace {

// Reads a member of type T into the union through its setter.
template <class T, class SET>
bool read_member(ZOT_InputCDR &strm, TargetAddress &x, SET set) {
  // Reading into a local first leaves x as it was when the stream fails part-way.
  T value;
  if (!(strm >> value))
    return false;
  (x.*set)(value);
  return true;
}

} // namespace

bool operator>>(ZOT_InputCDR &strm, TargetAddress &x) {
  AddressingDisposition d = 0;
  if (!(strm >> d))
    return false;
  switch (d) {
  case KeyAddr:
    // The cast picks the setter from the overloads of object_key; SET cannot be deduced from the
    // bare name.
    return read_member<CORBA::OctetSeq>(
        strm, x,
        static_cast<void (TargetAddress::*)(const CORBA::OctetSeq &)>(
            &TargetAddress::object_key));
  case ProfileAddr:
    return read_member<IOP::TaggedProfile>(
        strm, x,
        static_cast<void (TargetAddress::*)(const IOP::TaggedProfile &)>(
            &TargetAddress::profile));
  case ReferenceAddr:
    return read_member<IORAddressingInfo>(
        strm, x,
        static_cast<void (TargetAddress::*)(const IORAddressingInfo &)>(
            &TargetAddress::ior));
  default:
    // Drops any earlier member but keeps the unknown value, so writing x again sends the same
    // discriminator.
    x._d(d);
    return true;
  }
}

bool operator<<(ZOT_OutputCDR &strm, MsgType x) {
  return ZOT::write_enum(strm, x);
}
// A CORBA::ULong reference cannot bind to an enum variable, so reading goes through a helper.
bool operator>>(ZOT_InputCDR &strm, MsgType &x) {
  return ZOT::read_enum(strm, x);
}
bool operator<<(ZOT_OutputCDR &strm, ReplyStatusType x) {
  return ZOT::write_enum(strm, x);
}
bool operator>>(ZOT_InputCDR &strm, ReplyStatusType &x) {
  return ZOT::read_enum(strm, x);
}
bool operator<<(ZOT_OutputCDR &strm, LocateStatusType x) {
  return ZOT::write_enum(strm, x);
}
bool operator>>(ZOT_InputCDR &strm, LocateStatusType &x) {
  return ZOT::read_enum(strm, x);
}

} // namespace GIOP
