// The bank example: a server of the Bank module (Bank.idl) and its client.
//
// The server activates its Branch in the Root POA and serves the accounts
// from a child POA with the PERSISTENT and USER_ID policies: an account's
// object id is its owner's name, and a servant activator incarnates its
// servant on the first call. The accounts' money lives in a ledger apart
// from the servants. The client (Bank_Client.h) opens two accounts and
// calls every operation, checking each result.
//
//   zot_bank_demo          the server in a child process and the client;
//                          then the same calls inside one process, through
//                          the POA ("thru_poa") and straight to the
//                          servant where the reference carries it ("best")
//   zot_bank_demo --serve [-ORB options]
//                          the server alone: prints the Branch's IOR and
//                          serves until a client calls shutdown()

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Bank_Skeleton.h"
#include "Bank_Stub.h"
#include "zot/orb/ORB.h"
#include "zot/policies/LocalObject.h"
#include "zot/portable_server/ObjectId_Conversions.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/portable_server/ServantActivator.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

// After the stub header: the client's calls use the module's types.
#include "Bank_Client.h"

namespace {

// ----- The server

// One account's money and what moved it.
struct Book {
  CORBA::LongLong balance = 0;
  std::vector<Bank::Entry> entries;

  void add(const char *memo, CORBA::LongLong cents) {
    if (__builtin_add_overflow(balance, cents, &balance))
      throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
    Bank::Entry e;
    e.memo = memo;
    e.cents = cents;
    entries.push_back(e);
  }
};

// The accounts' books, kept apart from their servants: a servant comes
// and goes with its activation, the money stays.
class Ledger {
public:
  void open(const std::string &owner) {
    std::lock_guard<std::mutex> guard(mutex_);
    books_[owner];
  }
  bool has(const std::string &owner) {
    std::lock_guard<std::mutex> guard(mutex_);
    return books_.count(owner) != 0;
  }
  // Runs `f` on the owner's book with the ledger locked; its result.
  template <class F> auto with(const std::string &owner, F f) {
    std::lock_guard<std::mutex> guard(mutex_);
    return f(books_.at(owner));
  }

private:
  std::mutex mutex_;
  std::map<std::string, Book> books_;
};

class Account_Servant : public POA_Bank::Account {
public:
  Account_Servant(Ledger &ledger, std::string owner)
      : ledger_(ledger), owner_(std::move(owner)) {}

  char *owner() override { return CORBA::string_dup(owner_.c_str()); }
  CORBA::LongLong balance() override {
    return ledger_.with(owner_, [](Book &b) { return b.balance; });
  }
  void deposit(const Bank::Entry &e) override { pay_in(e.memo, e.cents); }
  void withdraw(const Bank::Entry &e) override { pay_out(e.memo, e.cents); }
  void post(const Bank::Entries &batch) override {
    ledger_.with(owner_, [&](Book &b) {
      Book after = b;
      for (CORBA::ULong i = 0; i < batch.length(); ++i) {
        after.add(batch[i].memo, batch[i].cents);
        if (after.balance < 0)
          throw Bank::Insufficient(b.balance);
      }
      b = std::move(after);
    });
  }
  Bank::Entries *history(CORBA::LongLong_out balance) override {
    auto result = std::make_unique<Bank::Entries>();
    ledger_.with(owner_, [&](Book &b) {
      result->length(static_cast<CORBA::ULong>(b.entries.size()));
      for (CORBA::ULong i = 0; i < result->length(); ++i)
        (*result)[i] = b.entries[i];
      balance = b.balance;
    });
    return result.release();
  }
  // The money leaves this account first; should the payee refuse it, it
  // comes back.
  void transfer(Bank::Account_ptr to, Bank::Entry &e) override {
    if (CORBA::is_nil(to))
      throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
    CORBA::String_var payee = to->owner();
    const std::string debit =
        "to " + std::string(payee.in()) + ": " + e.memo.in();
    pay_out(debit.c_str(), e.cents);
    Bank::Entry credit;
    credit.memo = ("from " + owner_ + ": " + e.memo.in()).c_str();
    credit.cents = e.cents;
    try {
      to->deposit(credit);
    } catch (...) {
      pay_in(("back: " + debit).c_str(), e.cents);
      throw;
    }
    e.memo = debit.c_str();
    e.cents = -e.cents;
  }
  void note(const char *memo) override {
    ledger_.with(owner_, [&](Book &b) { b.add(memo, 0); });
  }

private:
  void pay_in(const char *memo, CORBA::LongLong cents) {
    if (cents <= 0)
      throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
    ledger_.with(owner_, [&](Book &b) { b.add(memo, cents); });
  }
  void pay_out(const char *memo, CORBA::LongLong cents) {
    if (cents <= 0)
      throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
    ledger_.with(owner_, [&](Book &b) {
      if (cents > b.balance)
        throw Bank::Insufficient(b.balance);
      b.add(memo, -cents);
    });
  }

  Ledger &ledger_;
  const std::string owner_;
};

// Makes an account's servant on the first call for its id and lets it go
// when the POA is done with it.
class Account_Activator : public virtual PortableServer::ServantActivator,
                          public virtual CORBA::LocalObject {
public:
  explicit Account_Activator(Ledger &ledger) : ledger_(ledger) {}

  PortableServer::Servant incarnate(const PortableServer::ObjectId &oid,
                                    PortableServer::POA_ptr) override {
    const std::string owner(reinterpret_cast<const char *>(oid.get_buffer()),
                            oid.length());
    if (!ledger_.has(owner))
      throw CORBA::OBJECT_NOT_EXIST(0, CORBA::COMPLETED_NO);
    return new Account_Servant(ledger_, owner);
  }
  void etherealize(const PortableServer::ObjectId &, PortableServer::POA_ptr,
                   PortableServer::Servant servant, CORBA::Boolean,
                   CORBA::Boolean remaining_activations) override {
    if (!remaining_activations)
      servant->_remove_ref();
  }

private:
  Ledger &ledger_;
};

class Branch_Servant : public POA_Bank::Branch {
public:
  Branch_Servant(CORBA::ORB_ptr orb, PortableServer::POA_ptr accounts,
                 Ledger &ledger)
      : orb_(orb), accounts_(accounts), ledger_(ledger) {}

  // A reference made from the id alone: the account's servant is
  // incarnated when a call first comes for it.
  Bank::Account_ptr open(const char *owner) override {
    if (owner == nullptr || *owner == '\0')
      throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
    ledger_.open(owner);
    PortableServer::ObjectId_var id = PortableServer::string_to_ObjectId(owner);
    if (id.ptr() == nullptr)
      throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
    CORBA::Object_var obj = accounts_->create_reference_with_id(
        id.in(), Bank::Account::repository_id);
    return Bank::Account::_unchecked_narrow(obj.in());
  }
  // Ends orb->run(); waiting here would wait for this very request.
  void shutdown() override { orb_->shutdown(false); }

private:
  CORBA::ORB_ptr orb_;
  PortableServer::POA_ptr accounts_;
  Ledger &ledger_;
};

PortableServer::POA_ptr root_poa(CORBA::ORB_ptr orb) {
  CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
  return PortableServer::POA::_narrow(obj.in());
}

// The accounts' POA: ids of our own that stay valid across restarts (on
// the same endpoint), servants made by the activator. It shares the Root
// POA's manager, so one activate() lets requests in to both.
PortableServer::POA_ptr accounts_poa(PortableServer::POA_ptr root,
                                     Ledger &ledger) {
  CORBA::PolicyList policies(3);
  policies.length(3);
  policies[0] = root->create_lifespan_policy(PortableServer::PERSISTENT);
  policies[1] = root->create_id_assignment_policy(PortableServer::USER_ID);
  policies[2] = root->create_request_processing_policy(
      PortableServer::USE_SERVANT_MANAGER);
  PortableServer::POAManager_var manager = root->the_POAManager();
  PortableServer::POA_var poa =
      root->create_POA("accounts", manager.in(), policies);
  for (CORBA::ULong i = 0; i < policies.length(); ++i)
    policies[i]->destroy();
  PortableServer::ServantActivator_var activator =
      new Account_Activator(ledger);
  poa->set_servant_manager(activator.in());
  return poa._retn();
}

// The server's objects in an ORB. The ORB is destroyed with it, before
// the servant and the ledger its POAs use.
class Bank_Server {
public:
  explicit Bank_Server(CORBA::ORB_ptr orb)
      : orb_(CORBA::ORB::_duplicate(orb)), root_(root_poa(orb)),
        accounts_(accounts_poa(root_.in(), ledger_)),
        branch_(orb, accounts_.in(), ledger_) {}
  ~Bank_Server() {
    try {
      orb_->destroy();
    } catch (const CORBA::Exception &ex) {
      std::fprintf(stderr, "server: %s\n", ex._info().c_str());
    }
  }

  // Activates the Branch, lets requests in and gives its reference.
  Bank::Branch_ptr start() {
    PortableServer::ObjectId_var id = root_->activate_object(&branch_);
    CORBA::Object_var obj = root_->id_to_reference(id.in());
    PortableServer::POAManager_var manager = root_->the_POAManager();
    manager->activate();
    return Bank::Branch::_unchecked_narrow(obj.in());
  }

private:
  CORBA::ORB_var orb_;
  Ledger ledger_;
  PortableServer::POA_var root_;
  PortableServer::POA_var accounts_;
  Branch_Servant branch_;
};

// ----- The client (Bank_Client.h)

// Calls every operation of a fresh branch; the number of failed checks.
int exercise(Bank::Branch_ptr branch, const char *pass) {
  bank_client::Checks check(std::string("client (") + pass + ")", false);
  bank_client::exercise(branch, "", check);
  return check.report();
}

// ----- The programs

CORBA::ORB_ptr make_orb(const char *id, std::vector<std::string> options) {
  options.insert(options.begin(), id);
  std::vector<char *> argv;
  for (std::string &option : options)
    argv.push_back(option.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(options.size());
  return CORBA::ORB_init(argc, argv.data(), id);
}

// Serves until a client calls shutdown(); the Branch's IOR goes to `out`.
int serve(FILE *out, std::vector<std::string> options) {
  options.insert(options.end(), {"-ORBListenEndpoints", "iiop://127.0.0.1:0"});
  CORBA::ORB_var orb = make_orb("bank_server", options);
  Bank_Server server(orb.in());
  Bank::Branch_var branch = server.start();
  CORBA::String_var ior = orb->object_to_string(branch.in());
  std::fprintf(out, "%s\n", ior.in());
  std::fflush(out);
  orb->run(); // until shutdown()
  return 0;
}

// The client's calls to a server in a child process.
int remote_pass() {
  int fds[2];
  if (pipe(fds) != 0)
    return 1;
  const pid_t server = fork();
  if (server < 0)
    return 1;
  if (server == 0) {
    close(fds[0]);
    int status = 1;
    try {
      if (FILE *const out = fdopen(fds[1], "w"))
        status = serve(out, {});
    } catch (const CORBA::Exception &ex) {
      std::printf("server: %s\n", ex._info().c_str());
    }
    std::fflush(stdout);
    _exit(status);
  }
  close(fds[1]);
  std::string ior;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n')
    ior += c;
  close(fds[0]);
  int failures = 1;
  bool stopped = false;
  CORBA::ORB_var orb = make_orb("bank_client", {});
  try {
    CORBA::Object_var obj = orb->string_to_object(ior.c_str());
    Bank::Branch_var branch = Bank::Branch::_narrow(obj.in()); // asks it
    if (!CORBA::is_nil(branch.in())) {
      failures = exercise(branch.in(), "remote");
      branch->shutdown();
      stopped = true;
    }
  } catch (const CORBA::Exception &ex) {
    std::printf("client (remote): %s\n", ex._info().c_str());
  }
  orb->destroy();
  if (!stopped)
    kill(server, SIGTERM);
  int status = 0;
  waitpid(server, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? failures : 1;
}

// The client's calls to a server in the same ORB: no network. "thru_poa"
// passes each call through the accounts' POA (its manager, its current,
// the servant activator); "best" calls the servant's direct functions
// when the reference carries its servant (the Branch's does; an account's,
// made from its id before any servant existed, does not and goes through
// the POA). A direct call sees no POA current and does not keep its
// servant alive: "best" suits this server because the Branch's servant
// outlives every reference to it and no servant asks the current
// (docs/orb.md, "Calls within the process").
int collocated_pass(const char *strategy) {
  CORBA::ORB_var orb =
      make_orb(strategy, {"-ORBListenEndpoints", "iiop://127.0.0.1:0",
                          "-ORBCollocationStrategy", strategy});
  try {
    Bank_Server server(orb.in());
    Bank::Branch_var branch = server.start();
    return exercise(branch.in(), strategy);
  } catch (const CORBA::Exception &ex) {
    std::printf("client (%s): %s\n", strategy, ex._info().c_str());
    return 1;
  }
}

} // namespace

int main(int argc, char *argv[]) {
  if (argc >= 2 && std::strcmp(argv[1], "--serve") == 0) {
    try {
      return serve(stdout, std::vector<std::string>(argv + 2, argv + argc));
    } catch (const CORBA::Exception &ex) {
      std::fprintf(stderr, "server: %s\n", ex._info().c_str());
      return 1;
    }
  }
  // One line at a time, so that the two processes' lines interleave in order.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int failures = remote_pass();
  failures += collocated_pass("thru_poa");
  failures += collocated_pass("best");
  return failures == 0 ? 0 : 1;
}
