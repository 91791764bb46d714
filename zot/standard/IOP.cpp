/*
 * Moves references, profiles, components and service contexts to and from CDR, each tag, id or
 * type string ahead of the data it labels. The octets inside are passed on without being
 * interpreted. Reading fills members in place, so a failure can leave the first one new and the
 * second not.
 */
#include "zot/standard/IOP.h"

#include "zot/sequences/Sequence_CDR_T.h"

namespace IOP {

void TaggedProfile::_zot_any_destructor(void *x) {
  delete static_cast<TaggedProfile *>(x);
}
void IOR::_zot_any_destructor(void *x) {
  delete static_cast<IOR *>(x);
}
void TaggedComponent::_zot_any_destructor(void *x) {
  delete static_cast<TaggedComponent *>(x);
}
void ServiceContext::_zot_any_destructor(void *x) {
  delete static_cast<ServiceContext *>(x);
}

bool operator<<(ZOT_OutputCDR &strm, const TaggedProfile &x) {
  return (strm << x.tag) && (strm << x.profile_data);
}
bool operator>>(ZOT_InputCDR &strm, TaggedProfile &x) {
  return (strm >> x.tag) && (strm >> x.profile_data);
}

bool operator<<(ZOT_OutputCDR &strm, const IOR &x) {
  return (strm << x.type_id.in()) && (strm << x.profiles);
}
bool operator>>(ZOT_InputCDR &strm, IOR &x) {
  return strm.read_string(x.type_id.out()) && (strm >> x.profiles);
}

bool operator<<(ZOT_OutputCDR &strm, const TaggedComponent &x) {
  return (strm << x.tag) && (strm << x.component_data);
}
bool operator>>(ZOT_InputCDR &strm, TaggedComponent &x) {
  return (strm >> x.tag) && (strm >> x.component_data);
}

bool operator<<(ZOT_OutputCDR &strm, const ServiceContext &x) {
  return (strm << x.context_id) && (strm << x.context_data);
}
bool operator>>(ZOT_InputCDR &strm, ServiceContext &x) {
  return (strm >> x.context_id) && (strm >> x.context_data);
}

ZOT_DEFINE_SEQUENCE_CDR(TaggedProfileSeq)
ZOT_DEFINE_SEQUENCE_CDR(MultipleComponentProfile)
ZOT_DEFINE_SEQUENCE_CDR(TaggedComponentSeq)

bool operator<<(ZOT_OutputCDR &strm, const ServiceContextList &seq) {
  return ZOT::marshal_sequence(strm, seq);
}
// Most messages carry no service context: an empty list is read without
// taking a buffer for it.
bool operator>>(ZOT_InputCDR &strm, ServiceContextList &seq) {
  // The count is read here rather than by the general sequence reader, so that zero can be told
  // apart before any element work.
  CORBA::ULong length = 0;
  if (!ZOT::details::read_length(strm, length))
    return false;
  if (length == 0) {
    // The temporary takes over the old elements and destroys them, leaving seq as a newly made
    // list.
    ServiceContextList().swap(seq);
    return true;
  }
  // The count is already consumed, so only the elements are read from here.
  return ZOT::demarshal_elements(strm, length, seq);
}

} // namespace IOP
