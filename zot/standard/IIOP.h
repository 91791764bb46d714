/*
 * Declares a host and port pair, a list of such pairs and a context that wraps the list, with
 * stream operators that report failure by returning false.
 */
#ifndef ZOT_IIOP_H
#define ZOT_IIOP_H

// The IIOP module's listen points, which bidirectional GIOP sends in a
// service context.

#include "zot/sequences/Basic_Sequences.h"
#include "zot/types/String_Manager_T.h"

namespace IIOP {

struct ListenPoint {
  ZOT::String_Manager host;
  CORBA::UShort port = 0;
  static void _zot_any_destructor(void *x);
};

// Has to stand after ListenPoint, its element type, and before the context, which holds a list by
// value. The list's CDR is defined in IIOP.cpp.
ZOT_DECLARE_SEQUENCE(ListenPointList,
                     ZOT::unbounded_value_sequence<ListenPoint>)

struct BiDirIIOPServiceContext {
  ListenPointList listen_points;
  static void _zot_any_destructor(void *x);
};

[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const ListenPoint &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, ListenPoint &x);
[[nodiscard]] bool operator<<(ZOT_OutputCDR &strm,
                              const BiDirIIOPServiceContext &x);
[[nodiscard]] bool operator>>(ZOT_InputCDR &strm, BiDirIIOPServiceContext &x);

} // namespace IIOP

#endif // ZOT_IIOP_H
