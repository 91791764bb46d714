#ifndef ZOT_PORTABLE_SERVER_POLICY_OPTABLE_H
#define ZOT_PORTABLE_SERVER_POLICY_OPTABLE_H

// The operation table of the CORBA::Policy skeleton: a perfect hash over
// its three operations and the built-in ones. hash = length + weight of
// the first character + weight of the last one.

#include "zot/portable_server/Perfect_Hash_OpTable.h"

class ZOT_CORBA_Policy_Perfect_Hash_OpTable : public ZOT_Perfect_Hash_OpTable {
public:
  unsigned int hash(const char *str, unsigned int len) override;
  // The slot whose name is exactly the `len` characters at `str`, or null.
  const ZOT_operation_db_entry *lookup(const char *str,
                                       unsigned int len) override;
};

#endif // ZOT_PORTABLE_SERVER_POLICY_OPTABLE_H
