#ifndef ZOT_PARSER_REGISTRY_H
#define ZOT_PARSER_REGISTRY_H

// The object-URL parsers of one ORB core, in the order the resource
// factory names them. The parsers belong to the core's gestalt; the
// registry holds only their addresses.

#include <cstddef>
#include <memory>

class ZOT_IOR_Parser;
class ZOT_ORB_Core;

class ZOT_Parser_Registry {
public:
  ZOT_Parser_Registry() = default;
  ZOT_Parser_Registry(const ZOT_Parser_Registry &) = delete;
  ZOT_Parser_Registry &operator=(const ZOT_Parser_Registry &) = delete;

  // Finds the parsers the core's resource factory names in the core's
  // gestalt; a name that gives no parser is skipped. -1 without a resource
  // factory or names, or (ENOMEM) when the list cannot be made.
  int open(ZOT_ORB_Core *orb_core);

  // The first parser that takes `ior`; null when none does.
  ZOT_IOR_Parser *match_parser(const char *ior) const;

  size_t parser_count() const { return parser_count_; }

private:
  std::unique_ptr<ZOT_IOR_Parser *[]> parsers_;
  size_t parser_count_ = 0;
};

#endif // ZOT_PARSER_REGISTRY_H
