#ifndef ZOT_PORTABLE_SERVER_OPERATION_TABLE_H
#define ZOT_PORTABLE_SERVER_OPERATION_TABLE_H

// How a skeleton class finds an operation by the name a client sent: the
// skeleton that demarshals, calls and marshals it, and the function for
// direct collocated calls. The generated code picks one of four kinds
// (perfect hash, binary search, linear search, dynamic hash); all are
// filled once and then only read, from any thread, without a lock.

#include <string>

#include "zot/policies/Abstract_ServantBase.h"
#include "zot/invocation/Invocation_Utils.h"

namespace ZOT {

struct Operation_Skeletons {
  ZOT_Skeleton skel_ptr = nullptr;
  ZOT_Collocated_Skeleton direct_skel_ptr = nullptr;
};

} // namespace ZOT

// One row of a generated table. The direct skeleton is null for operations
// that cannot be called directly (the built-in ones).
struct ZOT_operation_db_entry {
  const char *opname;
  ZOT_Skeleton skel_ptr;
  ZOT_Collocated_Skeleton direct_skel_ptr;
};

class ZOT_Operation_Table {
public:
  // 0 and `skel` set when `opname` (of `length` characters) is known; -1
  // otherwise.
  virtual int find(const char *opname, ZOT_Skeleton &skel,
                   unsigned int length = 0) = 0;
  // 0 and the direct skeleton for a known name with the direct strategy;
  // -1 for an unknown name or any other strategy.
  virtual int find(const char *opname, ZOT_Collocated_Skeleton &skel,
                   ZOT::Collocation_Strategy strategy,
                   unsigned int length = 0) = 0;
  // Only the dynamic table stores anything; the generated ones answer 0.
  virtual int bind(const char *opname, ZOT::Operation_Skeletons skels) = 0;
  virtual ~ZOT_Operation_Table();

protected:
  // A name a client sent, as it may stand in a log line: octets outside
  // 0x20-0x7E (and the backslash that introduces an escape) become "\xHH";
  // null reads "<null string>".
  static std::string printable_name(const char *opname);

  // The answers of the generated kinds for an entry they found (inline:
  // they are on the path of every request).
  static int found(const ZOT_operation_db_entry &entry, ZOT_Skeleton &skel) {
    skel = entry.skel_ptr;
    return 0;
  }
  static int found(const ZOT_operation_db_entry &entry,
                   ZOT_Collocated_Skeleton &skel,
                   ZOT::Collocation_Strategy strategy) {
    if (strategy != ZOT::ZOT_CS_DIRECT_STRATEGY)
      return -1;
    skel = entry.direct_skel_ptr;
    return 0;
  }
};

#endif // ZOT_PORTABLE_SERVER_OPERATION_TABLE_H
