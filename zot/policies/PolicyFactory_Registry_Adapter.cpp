/*
 * Defines the virtual destructors of the two abstract registry classes out of line.
 */
#include "zot/policies/PolicyFactory_Registry_Adapter.h"

ZOT::PolicyFactory_Registry_Adapter::~PolicyFactory_Registry_Adapter() =
    default;

ZOT_PolicyFactory_Registry_Factory::~ZOT_PolicyFactory_Registry_Factory() =
    default;
