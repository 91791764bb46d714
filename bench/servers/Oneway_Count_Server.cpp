// The server of the oneway flood benchmark (bench/Oneway_Flood_Bench.cpp),
// written as README.md writes a server (ORB_init with
// "-ORBListenEndpoints", one servant activated in the Root POA, its IOR
// printed as the first line, orb->run()): a Bank::Account whose note()
// counts the notes and their octets in memory shared with the benchmark,
// so that what arrived is known whatever became of the client. balance()
// answers the notes counted so far; the account's other operations are
// not served. Runs until it is ended by a signal.
//
//   oneway_count_server PORT COUNTS_FD
//
// PORT 0: any free one. COUNTS_FD: an inherited descriptor of at least
// two 64-bit words, mapped shared: the notes, then their octets.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>

#include "Bank_Skeleton.h"
#include "zot/orb/ORB.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

namespace {

class Counting_Account : public POA_Bank::Account {
public:
  explicit Counting_Account(uint64_t *counts) : counts_(counts) {}

  char *owner() override { return CORBA::string_dup("flood"); }
  CORBA::LongLong balance() override {
    return static_cast<CORBA::LongLong>(
        __atomic_load_n(&counts_[0], __ATOMIC_ACQUIRE));
  }
  void note(const char *memo) override {
    __atomic_fetch_add(&counts_[1], std::strlen(memo), __ATOMIC_RELAXED);
    __atomic_fetch_add(&counts_[0], 1, __ATOMIC_RELEASE);
  }
  void deposit(const Bank::Entry &) override { refuse(); }
  void withdraw(const Bank::Entry &) override { refuse(); }
  void post(const Bank::Entries &) override { refuse(); }
  Bank::Entries *history(CORBA::LongLong_out) override { refuse(); }
  void transfer(Bank::Account_ptr, Bank::Entry &) override { refuse(); }

private:
  [[noreturn]] static void refuse() {
    throw CORBA::NO_IMPLEMENT(0, CORBA::COMPLETED_NO);
  }

  uint64_t *const counts_;
};

} // namespace

int main(int argc, char *argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PORT COUNTS_FD\n", argv[0]);
    return 2;
  }
  void *const shared =
      ::mmap(nullptr, 2 * sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED,
             std::atoi(argv[2]), 0);
  if (shared == MAP_FAILED) {
    std::perror("oneway_count_server: mmap");
    return 2;
  }
  std::string name = argv[0], listen = "-ORBListenEndpoints",
              address = std::string("iiop://127.0.0.1:") + argv[1];
  char *orb_argv[] = {&name[0], &listen[0], &address[0], nullptr};
  int orb_argc = 3;
  try {
    CORBA::ORB_var orb = CORBA::ORB_init(orb_argc, orb_argv);
    Counting_Account servant(static_cast<uint64_t *>(shared));
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var root = PortableServer::POA::_narrow(obj.in());
    PortableServer::ObjectId_var id = root->activate_object(&servant);
    CORBA::Object_var account = root->id_to_reference(id.in());
    CORBA::String_var ior = orb->object_to_string(account.in());
    std::printf("%s\n", ior.in());
    std::fflush(stdout);
    PortableServer::POAManager_var manager = root->the_POAManager();
    manager->activate();
    orb->run();
    orb->destroy();
  } catch (const CORBA::Exception &ex) {
    std::fprintf(stderr, "oneway_count_server: %s\n", ex._name());
    return 1;
  }
  return 0;
}
