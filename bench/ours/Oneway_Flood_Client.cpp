// Our client of the oneway flood benchmark (bench/Oneway_Flood_Bench.cpp):
// bench/support/Oneway_Flood_Client.h over the examples' Bank stub.
//
//   oneway_flood_client <count> <octets> <reference> [-ORB options...]

#include "Bank_Stub.h"
#include "zot/orb/ORB.h"
#include "zot/types/SystemException.h"

// After the stub header: the client's calls use the module's types.
#include "support/Oneway_Flood_Client.h"

int main(int argc, char *argv[]) {
  return oneway_flood::run(argc, argv);
}
