/*
 * Turns a client's operation name into log text, one octet at a time.
 */
#include "zot/portable_server/Operation_Table.h"

#include <cstdio>

ZOT_Operation_Table::~ZOT_Operation_Table() = default;

std::string ZOT_Operation_Table::printable_name(const char *opname) {
  if (opname == nullptr)
    return "<null string>";
  std::string text;
  for (const char *p = opname; *p != '\0'; ++p) {
    // Unsigned, so that octet 0xE9 prints as \xE9 and is not sign-extended.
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
