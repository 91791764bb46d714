// An omniORB client of the Bank module (examples/Bank.idl), the independent
// peer that calls every operation of the bank example's server.
//
//   omni_bank_client [-ORB options...] <reference> table <suffix>
//   omni_bank_client [-ORB options...] <reference> shutdown
//
// -ORB options go to omniORB (for example "-ORBmaxGIOPVersion 1.1").
// "table" opens the accounts "alice<suffix>" and "bob<suffix>" (new ones
// for each suffix) and calls every operation (examples/Bank_Client.h),
// printing "omniORB<suffix>: ok: <check>" or "...: FAILED: <check>" for
// each; it exits 0 when every check held. Exits 1 on an unexpected CORBA
// exception, printing its name and, for a system exception,
// "minor 0x<code>".

#include <cstdio>
#include <string>

#include "Bank.hh"

// After omniORB's stub header: the client's calls use the module's types.
#include "Bank_Client.h"

int main(int argc, char *argv[]) {
  try {
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
    if (argc < 3) {
      std::fprintf(stderr,
                   "usage: %s [-ORB options] <reference> table <suffix> | "
                   "shutdown\n",
                   argv[0]);
      return 1;
    }
    CORBA::Object_var obj = orb->string_to_object(argv[1]);
    Bank::Branch_var branch = Bank::Branch::_narrow(obj);
    const std::string command = argv[2];
    int result = 1;
    if (CORBA::is_nil(branch)) {
      std::printf("FAILED: _narrow (\"_is_a\") gave nil\n");
    } else if (command == "table" && argc > 3) {
      bank_client::Checks check(std::string("omniORB") + argv[3], true);
      bank_client::exercise(branch, argv[3], check);
      result = check.report() == 0 ? 0 : 1;
    } else if (command == "shutdown") {
      branch->shutdown();
      result = 0;
    } else {
      std::fprintf(stderr, "omni_bank_client: unknown command %s\n",
                   command.c_str());
    }
    orb->destroy();
    return result;
  } catch (const CORBA::SystemException &ex) {
    std::printf("%s minor 0x%lx\n", ex._name(),
                static_cast<unsigned long>(ex.minor()));
    return 1;
  } catch (const CORBA::Exception &ex) {
    std::printf("%s\n", ex._name());
    return 1;
  }
}
