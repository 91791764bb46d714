#include "zot/Connector.h"

#include <cstring>

ZOT_Connector::~ZOT_Connector() = default;

ZOT_Profile *ZOT_Connector::corbaloc_scan(const char *address, size_t &length) {
  if (check_prefix(address) != 0)
    return nullptr;
  length = std::strcspn(address, ",/");
  return make_profile();
}
