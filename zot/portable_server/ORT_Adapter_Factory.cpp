/*
 * Gives the adapter factory's service interface its out-of-line destructor.
 */
#include "zot/portable_server/ORT_Adapter_Factory.h"

namespace ZOT {

ORT_Adapter_Factory::~ORT_Adapter_Factory() = default;

} // namespace ZOT
