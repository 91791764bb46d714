// omniORB's client of the oneway flood benchmark (bench/
// Oneway_Flood_Bench.cpp): bench/support/Oneway_Flood_Client.h over
// omniidl's code of examples/Bank.idl.
//
//   omni_oneway_flood_client <count> <octets> <reference> [-ORB options...]

#include "Bank.hh"

// After omniORB's stub header: the client's calls use the module's types.
#include "support/Oneway_Flood_Client.h"

int main(int argc, char *argv[]) {
  return oneway_flood::run(argc, argv);
}
