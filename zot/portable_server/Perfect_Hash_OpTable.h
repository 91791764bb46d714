#ifndef ZOT_PORTABLE_SERVER_PERFECT_HASH_OPTABLE_H
#define ZOT_PORTABLE_SERVER_PERFECT_HASH_OPTABLE_H

// The table kind of the generated skeletons: a hash computed when the
// skeleton was generated finds the one candidate entry; the generated
// lookup rejects names of impossible length before hashing and compares at
// most one name. No allocation, no lock.

#include "zot/portable_server/Operation_Table.h"

class ZOT_Perfect_Hash_OpTable : public ZOT_Operation_Table {
public:
  // A miss is logged at LM_ERROR with the name, its control and non-ASCII
  // octets escaped so that a client cannot forge log lines, and the length.
  int find(const char *opname, ZOT_Skeleton &skel,
           unsigned int length = 0) override;
  int find(const char *opname, ZOT_Collocated_Skeleton &skel,
           ZOT::Collocation_Strategy strategy,
           unsigned int length = 0) override;
  int bind(const char *opname, ZOT::Operation_Skeletons skels) override;

  virtual unsigned int hash(const char *str, unsigned int len) = 0;
  // The entry named `str` (`len` characters, never null), or null.
  virtual const ZOT_operation_db_entry *lookup(const char *str,
                                               unsigned int len) = 0;

private:
  const ZOT_operation_db_entry *entry(const char *opname, unsigned int length);
};

#endif // ZOT_PORTABLE_SERVER_PERFECT_HASH_OPTABLE_H
