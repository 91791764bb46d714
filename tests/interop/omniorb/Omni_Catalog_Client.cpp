// An omniORB client of the Catalog module (tests/interop/idl/Catalog.idl),
// the independent peer that calls every operation of our hand-bound
// skeleton: an enum in every direction, a struct with an anonymous
// sequence<octet> member in, inout, out and returned.
//
//   omni_catalog_client [-ORB options...] <reference>
//
// -ORB options go to omniORB (for example "-ORBmaxGIOPVersion 1.1"). Runs
// the calls of support/Catalog_Client.h with items of 0, 5 and 70000
// octets, printing one line per failed check; exits 0 when every check
// held. Exits 1 on a CORBA exception, printing its name and, for a system
// exception, "minor 0x<code>".

#include <cstdio>
#include <string>

#include "Catalog.hh"

// After omniORB's stub header: the calls use the module's types.
#include "support/Catalog_Client.h"

int main(int argc, char *argv[]) {
  try {
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
    if (argc < 2) {
      std::fprintf(stderr, "usage: %s [-ORB options] <reference>\n", argv[0]);
      return 1;
    }
    CORBA::Object_var obj = orb->string_to_object(argv[1]);
    Catalog::Store_var store = Catalog::Store::_narrow(obj);
    int failures = 0;
    if (CORBA::is_nil(store)) {
      std::printf("FAILED: _narrow (\"_is_a\") gave nil\n");
      ++failures;
    }
    for (CORBA::ULong size : {0u, 5u, 70000u}) {
      if (failures != 0)
        break;
      for (const std::string &line : catalog_client::exercise(store, size)) {
        std::printf("FAILED: %s\n", line.c_str());
        ++failures;
      }
    }
    orb->destroy();
    return failures == 0 ? 0 : 1;
  } catch (const CORBA::SystemException &ex) {
    std::printf("%s minor 0x%lx\n", ex._name(),
                static_cast<unsigned long>(ex.minor()));
    return 1;
  } catch (const CORBA::Exception &ex) {
    std::printf("%s\n", ex._name());
    return 1;
  }
}
