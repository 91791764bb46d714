/*
 * Turns an operation name into a skeleton, or into a collocated skeleton for a given strategy.
 * Both `find` forms get their row from `entry`, which guards the derived class's `lookup` and logs
 * a miss, and pass a hit to `found`, which fills `skel`.
 */
#include "zot/portable_server/Perfect_Hash_OpTable.h"

#include "zot/types/Debug.h"

int ZOT_Perfect_Hash_OpTable::find(const char *opname, ZOT_Skeleton &skel,
                                   unsigned int length) {
  const ZOT_operation_db_entry *const row = entry(opname, length);
  if (row == nullptr) {
    // Cleared on a miss, so the caller is not left with a skeleton from an earlier search.
    skel = nullptr;
    return -1;
  }
  return found(*row, skel);
}

int ZOT_Perfect_Hash_OpTable::find(const char *opname,
                                   ZOT_Collocated_Skeleton &skel,
                                   ZOT::Collocation_Strategy strategy,
                                   unsigned int length) {
  const ZOT_operation_db_entry *const row = entry(opname, length);
  if (row == nullptr) {
    skel = nullptr;
    return -1;
  }
  return found(*row, skel, strategy);
}

// Adds nothing: rows come from `lookup` alone, and 0 is returned for whatever name is given.
int ZOT_Perfect_Hash_OpTable::bind(const char *, ZOT::Operation_Skeletons) {
  return 0;
}

const ZOT_operation_db_entry *
ZOT_Perfect_Hash_OpTable::entry(const char *opname, unsigned int length) {
  // The generated lookup reads the name: a null one is never passed on.
  const ZOT_operation_db_entry *const row =
      opname != nullptr ? lookup(opname, length) : nullptr;
  if (row == nullptr)
    ZOTLIB_LOG(LM_ERROR,
               "ZOT_Perfect_Hash_OpTable:find for operation '%C' (length=%d) "
               "failed\n",
               printable_name(opname).c_str(), static_cast<int>(length));
  return row;
}
