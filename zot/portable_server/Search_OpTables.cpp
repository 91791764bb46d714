#include "zot/portable_server/Search_OpTables.h"

#include "zot/types/Debug.h"

int ZOT_Search_OpTable::find(const char *opname, ZOT_Skeleton &skel,
                             unsigned int) {
  const ZOT_operation_db_entry *const row = entry(opname);
  return row != nullptr ? found(*row, skel) : -1;
}

int ZOT_Search_OpTable::find(const char *opname, ZOT_Collocated_Skeleton &skel,
                             ZOT::Collocation_Strategy strategy, unsigned int) {
  const ZOT_operation_db_entry *const row = entry(opname);
  return row != nullptr ? found(*row, skel, strategy) : -1;
}

int ZOT_Search_OpTable::bind(const char *, ZOT::Operation_Skeletons) {
  return 0;
}

const ZOT_operation_db_entry *ZOT_Search_OpTable::entry(const char *opname) {
  // The generated search compares names: a null one is never passed on.
  const ZOT_operation_db_entry *const row =
      opname != nullptr ? lookup(opname) : nullptr;
  // The kind's line as it always was, then the name that missed.
  if (row == nullptr)
    ZOTLIB_LOG(LM_ERROR, "%Coperation '%C' is not in the table\n", miss_,
               printable_name(opname).c_str());
  return row;
}
