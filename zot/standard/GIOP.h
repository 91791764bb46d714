#ifndef ZOT_GIOP_H
#define ZOT_GIOP_H

// The GIOP module: the message types, reply and locate statuses, the
// version, and how a GIOP 1.2 request names its target (an object key, one
// tagged profile, or a whole reference with the chosen profile's index).

#include "zot/standard/IOP.h"

namespace GIOP {

enum MsgType : CORBA::ULong {
  Request = 0,
  Reply = 1,
  CancelRequest = 2,
  LocateRequest = 3,
  LocateReply = 4,
  CloseConnection = 5,
  MessageError = 6,
  Fragment = 7
};

enum ReplyStatusType : CORBA::ULong {
  NO_EXCEPTION = 0,
  USER_EXCEPTION = 1,
  SYSTEM_EXCEPTION = 2,
  LOCATION_FORWARD = 3,
  LOCATION_FORWARD_PERM = 4,
  NEEDS_ADDRESSING_MODE = 5
};

enum LocateStatusType : CORBA::ULong {
  UNKNOWN_OBJECT = 0,
  OBJECT_HERE = 1,
  OBJECT_FORWARD = 2,
  OBJECT_FORWARD_PERM = 3,
  LOC_SYSTEM_EXCEPTION = 4,
  LOC_NEEDS_ADDRESSING_MODE = 5
};

typedef CORBA::Short AddressingDisposition;
constexpr AddressingDisposition KeyAddr = 0;
constexpr AddressingDisposition ProfileAddr = 1;
constexpr AddressingDisposition ReferenceAddr = 2;

struct Version {
  CORBA::Octet major = 0;
  CORBA::Octet minor = 0;
  static void _zot_any_destructor(void *x);
};

struct IORAddressingInfo {
  CORBA::ULong selected_profile_index = 0;
  IOP::IOR ior;
  static void _zot_any_destructor(void *x);
};

// A union over the addressing disposition with one heap-held member. A new
// one has the discriminator -32768 and no member. Members are allocated
// without throwing: when memory runs out the member stays null and errno
// is ENOMEM.
class TargetAddress {
public:
  TargetAddress() = default;
  TargetAddress(const TargetAddress &rhs);
  TargetAddress &operator=(const TargetAddress &rhs);
  ~TargetAddress();

  AddressingDisposition _d() const { return disc_; }
  // Sets the discriminator alone; the member goes.
  void _d(AddressingDisposition d);
  // No member, whatever the discriminator.
  void _reset();

  void object_key(const CORBA::OctetSeq &key);
  // Null unless the discriminator is KeyAddr and the member exists.
  const CORBA::OctetSeq *object_key() const;
  CORBA::OctetSeq *object_key();
  void profile(const IOP::TaggedProfile &profile);
  const IOP::TaggedProfile *profile() const;
  IOP::TaggedProfile *profile();
  void ior(const IORAddressingInfo &ior);
  const IORAddressingInfo *ior() const;
  IORAddressingInfo *ior();

  static void _zot_any_destructor(void *x);

private:
  AddressingDisposition disc_ = -32768;
  void *member_ = nullptr;
};

// The version as two octets, without the fragmentation offer.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const Version &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, Version &x);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const IORAddressingInfo &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, IORAddressingInfo &x);
// The discriminator, then the member. Reading a discriminator that names
// no member succeeds with none.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const TargetAddress &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, TargetAddress &x);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, MsgType x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, MsgType &x);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, ReplyStatusType x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, ReplyStatusType &x);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, LocateStatusType x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, LocateStatusType &x);

} // namespace GIOP

#endif // ZOT_GIOP_H
