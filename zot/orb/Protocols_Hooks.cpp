/*
 * Defines the destructor once here, not in each includer.
 */
#include "zot/orb/Protocols_Hooks.h"

ZOT_Protocols_Hooks::~ZOT_Protocols_Hooks() = default;
