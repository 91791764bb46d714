/*
 * Defines the counter with default visibility, so a build that hides symbols still exports it.
 */
#include "prym_util/PrymUtil.h"

extern "C" {
__attribute__((visibility("default"))) int prym_util_ref_count = 0;
}
