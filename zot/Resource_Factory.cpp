/*
 * Supplies the factory's base behaviour, which leaves allocator locking undecided.
 */
#include "zot/Resource_Factory.h"

ZOT_Resource_Factory::~ZOT_Resource_Factory() = default;

// The octet sequence reader shares blocks only on 1, so -1 makes it copy.
int ZOT_Resource_Factory::input_cdr_allocator_type_locked() {
  return -1;
}
