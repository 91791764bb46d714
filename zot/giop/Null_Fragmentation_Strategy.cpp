/*
 * Returns 0 with the stream untouched, whatever length is pending.
 */
#include "zot/giop/Null_Fragmentation_Strategy.h"

int ZOT_Null_Fragmentation_Strategy::fragment(ZOT_OutputCDR &, size_t, size_t) {
  return 0;
}
