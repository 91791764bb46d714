/*
 * Returns the map parameters by reference to the factory's own member, so they live only as long
 * as it does.
 */
#include "zot/orb/Server_Strategy_Factory.h"

ZOT_Server_Strategy_Factory::~ZOT_Server_Strategy_Factory() = default;

const ZOT_Server_Strategy_Factory::Active_Object_Map_Creation_Parameters &
ZOT_Server_Strategy_Factory::active_object_map_creation_parameters() const {
  return active_object_map_creation_parameters_;
}
