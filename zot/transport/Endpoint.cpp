/*
 * Supplies the default endpoint walk, which filters nothing and ignores the core.
 */
#include "zot/transport/Endpoint.h"

ZOT_Endpoint *ZOT_Endpoint::next_filtered(ZOT_ORB_Core *, ZOT_Endpoint *root) {
  return root == nullptr ? this : next();
}
