/*
 * Keeps the factory's defaulted destructor in this one translation unit.
 */
#include "zot/Protocol_Factory.h"

ZOT_Protocol_Factory::~ZOT_Protocol_Factory() = default;
