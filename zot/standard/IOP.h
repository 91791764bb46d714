#ifndef ZOT_IOP_H
#define ZOT_IOP_H

// The IOP module: object references (IORs) with their tagged profiles and
// components, and service contexts. What a profile or component holds is
// the business of the object-reference code; here are the types and their
// CDR.

#include "zot/sequences/Basic_Sequences.h"
#include "zot/types/String_Manager_T.h"

namespace IOP {

typedef CORBA::ULong ProfileId;
typedef CORBA::ULong ComponentId;
typedef CORBA::ULong ServiceId;

constexpr ProfileId TAG_INTERNET_IOP = 0;

struct TaggedProfile {
  ProfileId tag = 0;
  CORBA::OctetSeq profile_data;
  static void _zot_any_destructor(void *x);
};

ZOT_DECLARE_SEQUENCE(TaggedProfileSeq,
                     ZOT::unbounded_value_sequence<TaggedProfile>)

struct IOR {
  ZOT::String_Manager type_id;
  TaggedProfileSeq profiles;
  static void _zot_any_destructor(void *x);
};

struct TaggedComponent {
  ComponentId tag = 0;
  CORBA::OctetSeq component_data;
  static void _zot_any_destructor(void *x);
};

ZOT_DECLARE_SEQUENCE(MultipleComponentProfile,
                     ZOT::unbounded_value_sequence<TaggedComponent>)
ZOT_DECLARE_SEQUENCE(TaggedComponentSeq,
                     ZOT::unbounded_value_sequence<TaggedComponent>)

struct ServiceContext {
  ServiceId context_id = 0;
  CORBA::OctetSeq context_data;
  static void _zot_any_destructor(void *x);
};

ZOT_DECLARE_SEQUENCE(ServiceContextList,
                     ZOT::unbounded_value_sequence<ServiceContext>)

[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const TaggedProfile &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, TaggedProfile &x);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const IOR &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, IOR &x);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const TaggedComponent &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, TaggedComponent &x);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const ServiceContext &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, ServiceContext &x);

} // namespace IOP

#endif // ZOT_IOP_H
