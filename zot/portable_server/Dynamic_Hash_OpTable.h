#ifndef ZOT_PORTABLE_SERVER_DYNAMIC_HASH_OPTABLE_H
#define ZOT_PORTABLE_SERVER_DYNAMIC_HASH_OPTABLE_H

// The table kind built at run time from an array of entries: a hash map
// from names to skeletons. The map keeps its own copy of each name and
// frees it with the entry. The length argument is not used; misses are
// not logged.

#include "qel/Functor.h"
#include "qel/Hash_Map_Manager_T.h"
#include "qel/Null_Mutex.h"
#include "zot/portable_server/Operation_Table.h"

class QEL_Allocator;

class ZOT_Dynamic_Hash_OpTable : public ZOT_Operation_Table {
public:
  // `table_size` buckets from `alloc` (null: the process allocator), then
  // each of the `entries` rows of `db` in order; a row that cannot be
  // bound is logged and skipped. A table whose buckets cannot be allocated
  // answers every call with -1.
  ZOT_Dynamic_Hash_OpTable(const ZOT_operation_db_entry *db,
                           unsigned int entries, unsigned int table_size,
                           QEL_Allocator *alloc);
  ~ZOT_Dynamic_Hash_OpTable() override;

  // -1 with ENOENT for a name not bound (or null).
  int find(const char *opname, ZOT_Skeleton &skel,
           unsigned int length = 0) override;
  int find(const char *opname, ZOT_Collocated_Skeleton &skel,
           ZOT::Collocation_Strategy strategy,
           unsigned int length = 0) override;
  // 0 when bound; 1 when the name is already there (the first skeletons
  // stay); -1 with ENOMEM when there is no room (or no buckets).
  int bind(const char *opname, ZOT::Operation_Skeletons skels) override;

private:
  typedef QEL_Hash_Map_Manager_Ex<const char *, ZOT::Operation_Skeletons,
                                  QEL_Hash<const char *>,
                                  QEL_Equal_To<const char *>, QEL_Null_Mutex>
      Map;

  int find(const char *opname, ZOT::Operation_Skeletons &skels) const;

  Map map_;
};

#endif // ZOT_PORTABLE_SERVER_DYNAMIC_HASH_OPTABLE_H
