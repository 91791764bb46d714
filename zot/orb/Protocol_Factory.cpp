/*
 * Defines the destructor once here, not in each includer.
 */
#include "zot/orb/Protocol_Factory.h"

ZOT_Protocol_Factory::~ZOT_Protocol_Factory() = default;
