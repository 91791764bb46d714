#ifndef ZOT_PORTABLE_SERVER_SEARCH_OPTABLES_H
#define ZOT_PORTABLE_SERVER_SEARCH_OPTABLES_H

// The two table kinds whose generated subclass searches its own array
// (sorted for the binary search); a miss is logged at LM_ERROR. The length
// argument is not used.

#include "zot/portable_server/Operation_Table.h"

// What the two kinds share; `miss` is each one's log line.
class ZOT_Search_OpTable : public ZOT_Operation_Table {
public:
  int find(const char *opname, ZOT_Skeleton &skel,
           unsigned int length = 0) override;
  int find(const char *opname, ZOT_Collocated_Skeleton &skel,
           ZOT::Collocation_Strategy strategy,
           unsigned int length = 0) override;
  int bind(const char *opname, ZOT::Operation_Skeletons skels) override;

  // The entry named `opname` (never null), or null.
  virtual const ZOT_operation_db_entry *lookup(const char *opname) = 0;

protected:
  explicit ZOT_Search_OpTable(const char *miss) : miss_(miss) {}

private:
  const ZOT_operation_db_entry *entry(const char *opname);

  const char *const miss_;
};

class ZOT_Binary_Search_OpTable : public ZOT_Search_OpTable {
protected:
  ZOT_Binary_Search_OpTable()
      : ZOT_Search_OpTable("ZOT_Binary_Search_Table:find failed\n") {}
};

class ZOT_Linear_Search_OpTable : public ZOT_Search_OpTable {
protected:
  ZOT_Linear_Search_OpTable()
      : ZOT_Search_OpTable("ZOT_Linear_Search_Table:find failed\n") {}
};

#endif // ZOT_PORTABLE_SERVER_SEARCH_OPTABLES_H
