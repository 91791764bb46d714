/*
 * Fills a hash map from an array of operation rows and answers lookups from it. Both public `find`
 * overloads go through the private one, which fetches the pair of skeletons, and then hand out the
 * one asked for. On failure they leave the caller's `skel` untouched.
 */
#include "zot/portable_server/Dynamic_Hash_OpTable.h"

#include <cerrno>

#include "zot/types/Debug.h"

ZOT_Dynamic_Hash_OpTable::ZOT_Dynamic_Hash_OpTable(
    const ZOT_operation_db_entry *db, unsigned int entries,
    unsigned int table_size, QEL_Allocator *alloc)
    : map_(table_size, alloc, alloc) {
  for (unsigned int i = 0; i < entries; ++i) {
    ZOT::Operation_Skeletons skels;
    skels.skel_ptr = db[i].skel_ptr;
    skels.direct_skel_ptr = db[i].direct_skel_ptr;
    // A repeated name gives 1, not -1, so it passes without a log line and the earlier row keeps
    // the name.
    if (bind(db[i].opname, skels) == -1)
      ZOTLIB_LOG(LM_ERROR, "(%P|%t) %p\n", "bind failed");
  }
}

ZOT_Dynamic_Hash_OpTable::~ZOT_Dynamic_Hash_OpTable() = default;

int ZOT_Dynamic_Hash_OpTable::find(const char *opname, ZOT_Skeleton &skel,
                                   unsigned int) {
  ZOT::Operation_Skeletons skels;
  if (find(opname, skels) == -1)
    return -1;
  skel = skels.skel_ptr;
  return 0;
}

int ZOT_Dynamic_Hash_OpTable::find(const char *opname,
                                   ZOT_Collocated_Skeleton &skel,
                                   ZOT::Collocation_Strategy strategy,
                                   unsigned int) {
  ZOT::Operation_Skeletons skels;
  // Only the direct strategy has a skeleton here; any other gets -1 even when the name is bound.
  if (find(opname, skels) == -1 || strategy != ZOT::ZOT_CS_DIRECT_STRATEGY)
    return -1;
  skel = skels.direct_skel_ptr;
  return 0;
}

int ZOT_Dynamic_Hash_OpTable::bind(const char *opname,
                                   ZOT::Operation_Skeletons skels) {
  return map_.bind_i(opname, skels);
}

int ZOT_Dynamic_Hash_OpTable::find(const char *opname,
                                   ZOT::Operation_Skeletons &skels) const {
  // Stops a null name before it reaches the string hash.
  if (opname == nullptr) {
    errno = ENOENT;
    return -1;
  }
  return map_.find_i(opname, skels);
}
