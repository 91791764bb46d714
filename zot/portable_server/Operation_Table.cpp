#include "zot/portable_server/Operation_Table.h"

ZOT_Operation_Table::~ZOT_Operation_Table() = default;

int ZOT_Operation_Table::found(const ZOT_operation_db_entry &entry,
                               ZOT_Skeleton &skel) {
  skel = entry.skel_ptr;
  return 0;
}

int ZOT_Operation_Table::found(const ZOT_operation_db_entry &entry,
                               ZOT_Collocated_Skeleton &skel,
                               ZOT::Collocation_Strategy strategy) {
  if (strategy != ZOT::ZOT_CS_DIRECT_STRATEGY)
    return -1;
  skel = entry.direct_skel_ptr;
  return 0;
}
