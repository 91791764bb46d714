#ifndef ZOT_OBJECT_REFERENCE_TEMPLATE_H
#define ZOT_OBJECT_REFERENCE_TEMPLATE_H

// The object reference templates an object adapter reports to IOR
// interceptors, and the factories its references may come from. Both are
// made by an outside library's object-reference-template adapter; the
// broker only passes them on, so they stay opaque here.

#include "zot/sequences/Sequence_Definition.h"
#include "zot/sequences/Unbounded_Value_Sequence_T.h"

namespace PortableInterceptor {

class ObjectReferenceTemplate;
class ObjectReferenceFactory;

// Templates lent by their adapters for one report: not owned.
ZOT_DECLARE_SEQUENCE_CLASS(
    ObjectReferenceTemplateSeq,
    ZOT::unbounded_value_sequence<ObjectReferenceTemplate *>)

} // namespace PortableInterceptor

#endif // ZOT_OBJECT_REFERENCE_TEMPLATE_H
