/*
 * Gives the abstract stream factory its out-of-line virtual destructor, nothing more.
 */
#include "zot/persistence/Storable_Factory.h"

namespace ZOT {

Storable_Factory::~Storable_Factory() = default;

} // namespace ZOT
