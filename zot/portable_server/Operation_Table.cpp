#include "zot/portable_server/Operation_Table.h"

ZOT_Operation_Table::~ZOT_Operation_Table() = default;
