/*
 * Resolves the parser names of the resource factory to services once, in open, and then offers
 * each object URL to them in that order. Until open succeeds the count is zero and match_parser
 * finds nothing.
 */
#include "zot/orb/Parser_Registry.h"

#include <cerrno>

#include <new>

#include "qel/Dynamic_Service_T.h"
#include "qel/Log_Msg.h"
#include "zot/types/Debug.h"
#include "zot/orb/IOR_Parser.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Resource_Factory.h"

int ZOT_Parser_Registry::open(ZOT_ORB_Core *orb_core) {
  ZOT_Resource_Factory *const factory = orb_core->resource_factory();
  if (factory == nullptr)
    return -1;
  char **names = nullptr;
  int count = 0;
  // A factory may return 0 and leave both outputs untouched, as the base one does, so the null
  // start value is tested too.
  if (factory->get_parser_names(names, count) != 0 || names == nullptr ||
      count <= 0)
    return -1;
  parsers_.reset(new (std::nothrow) ZOT_IOR_Parser *[count]());
  if (parsers_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  size_t found = 0;
  for (int i = 0; i < count; ++i) {
    ZOT_IOR_Parser *const parser =
        QEL_Dynamic_Service<ZOT_IOR_Parser>::instance(orb_core->configuration(),
                                                      names[i]);
    if (parser != nullptr)
      parsers_[found++] = parser;
    else
      ZOTLIB_TRACE(0, LM_DEBUG,
                   "ZOT (%P|%t) Failed to find Service Object for %C.\n",
                   names[i]);
  }
  // Found parsers are packed to the front: with three names and the second missing, slots 0 and 1
  // are filled and the count is 2.
  parser_count_ = found;
  return 0;
}

ZOT_IOR_Parser *ZOT_Parser_Registry::match_parser(const char *ior) const {
  for (size_t i = 0; i < parser_count_; ++i)
    if (parsers_[i]->match_prefix(ior))
      return parsers_[i];
  return nullptr;
}
