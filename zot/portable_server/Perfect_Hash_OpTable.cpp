#include "zot/portable_server/Perfect_Hash_OpTable.h"

#include <cstdio>
#include <string>

#include "zot/types/Debug.h"

namespace {

// The name as it may stand in a log line: octets outside 0x20-0x7E (and
// the backslash that introduces an escape) become "\xHH".
std::string printable(const char *name) {
  std::string text;
  for (const char *p = name; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c <= 0x7E && c != '\\') {
      text += static_cast<char>(c);
      continue;
    }
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02X", c);
    text += escape;
  }
  return text;
}

void log_miss(const char *opname, unsigned int length) {
  const std::string name =
      opname != nullptr ? printable(opname) : "<null string>";
  ZOTLIB_LOG(LM_ERROR,
             "ZOT_Perfect_Hash_OpTable:find for operation '%C' (length=%d) "
             "failed\n",
             name.c_str(), static_cast<int>(length));
}

} // namespace

int ZOT_Perfect_Hash_OpTable::find(const char *opname, ZOT_Skeleton &skel,
                                   unsigned int length) {
  const ZOT_operation_db_entry *const row = entry(opname, length);
  if (row == nullptr) {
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

int ZOT_Perfect_Hash_OpTable::bind(const char *, ZOT::Operation_Skeletons) {
  return 0;
}

const ZOT_operation_db_entry *
ZOT_Perfect_Hash_OpTable::entry(const char *opname, unsigned int length) {
  // The generated lookup reads the name: a null one is never passed on.
  const ZOT_operation_db_entry *const row =
      opname != nullptr ? lookup(opname, length) : nullptr;
  if (row == nullptr)
    log_miss(opname, length);
  return row;
}
