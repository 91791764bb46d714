#ifndef ZOT_EXAMPLES_BANK_CLIENT_H
#define ZOT_EXAMPLES_BANK_CLIENT_H

// The bank example's client: it opens two accounts and calls every
// operation of Bank.idl, checking each result: a struct in and inout, a
// sequence of a thousand structs each way, the user exception and its
// member, a system exception, an object reference passed and one
// returned, and a oneway. It uses the standard C++ mapping of the module
// and nothing else, so any ORB's code for it serves: include this file
// after the stub header (Bank_Stub.h here; omniORB's Bank.hh in the
// interoperability client of the tests).

#include <cstdio>
#include <cstring>
#include <string>

namespace bank_client {

class Checks {
public:
  // `pass` names the run in the lines printed; `verbose` prints the checks
  // that held as well as those that failed.
  Checks(std::string pass, bool verbose)
      : pass_(std::move(pass)), verbose_(verbose) {}
  void operator()(bool good, const std::string &what) {
    ++count_;
    if (!good)
      ++failed_;
    if (!good || verbose_)
      std::printf("%s: %s: %s\n", pass_.c_str(), good ? "ok" : "FAILED",
                  what.c_str());
  }
  // Prints the totals; the number of failed checks.
  int report() const {
    std::printf("%s: %d checks, %d failed\n", pass_.c_str(), count_, failed_);
    return failed_;
  }

private:
  std::string pass_;
  bool verbose_;
  int count_ = 0;
  int failed_ = 0;
};

inline Bank::Entry entry(const std::string &memo, CORBA::LongLong cents) {
  Bank::Entry e;
  e.memo = memo.c_str();
  e.cents = cents;
  return e;
}

inline bool same(const Bank::Entry &e, const std::string &memo,
                 CORBA::LongLong cents) {
  return memo == e.memo.in() && e.cents == cents;
}

// The `available` of the Insufficient that `call` raised; -1 for none.
template <class F> CORBA::LongLong insufficient(F call) {
  try {
    call();
  } catch (const Bank::Insufficient &ex) {
    return ex.available;
  }
  return -1;
}

template <class F> bool raises_bad_param(F call) {
  try {
    call();
  } catch (const CORBA::BAD_PARAM &) {
    return true;
  }
  return false;
}

// Calls every operation on the accounts "alice<suffix>" and "bob<suffix>",
// which must be new.
inline void exercise(Bank::Branch_ptr branch, const std::string &suffix,
                     Checks &check) {
  const std::string alice_name = "alice" + suffix, bob_name = "bob" + suffix;
  Bank::Account_var alice = branch->open(alice_name.c_str());
  Bank::Account_var bob = branch->open(bob_name.c_str());
  CORBA::String_var name = alice->owner();
  check(alice_name == name.in(), "open, _get_owner");

  alice->deposit(entry("salary", 10000));
  check(alice->balance() == 10000, "deposit, balance");
  check(insufficient([&] { alice->withdraw(entry("car", 20000)); }) == 10000,
        "withdraw raises Insufficient{available 10000}");
  alice->withdraw(entry("rent", 3000));
  check(alice->balance() == 7000, "withdraw");
  check(raises_bad_param([&] { alice->deposit(entry("nothing", 0)); }),
        "deposit of 0 raises BAD_PARAM");

  const CORBA::ULong n = 1000;
  Bank::Entries batch(n);
  batch.length(n);
  for (CORBA::ULong i = 0; i < n; ++i)
    batch[i] = entry("#" + std::to_string(i), 1);
  alice->post(batch);
  check(alice->balance() == 8000, "post of 1000 entries");
  batch[n - 1].cents = -100000;
  check(insufficient([&] { alice->post(batch); }) == 8000,
        "post of an overdrawing batch raises Insufficient{available 8000}");

  CORBA::LongLong balance = 0;
  Bank::Entries_var entries = alice->history(balance);
  bool good = balance == 8000 && entries->length() == n + 2 &&
              same(entries[0], "salary", 10000) &&
              same(entries[1], "rent", -3000);
  for (CORBA::ULong i = 0; good && i < n; ++i)
    good = same(entries[i + 2], "#" + std::to_string(i), 1);
  check(good, "history: 1002 entries and the balance (out)");

  Bank::Entry lunch = entry("lunch", 500);
  alice->transfer(bob.in(), lunch);
  check(same(lunch, "to " + bob_name + ": lunch", -500),
        "transfer: the inout entry");
  check(alice->balance() == 7500 && bob->balance() == 500,
        "transfer: both balances");
  Bank::Entry too_much = entry("house", 1000000);
  check(insufficient([&] { alice->transfer(bob.in(), too_much); }) == 7500,
        "transfer raises Insufficient{available 7500}");
  check(raises_bad_param(
            [&] { alice->transfer(Bank::Account::_nil(), too_much); }),
        "transfer to a nil reference raises BAD_PARAM");

  bob->note("seen");
  Bank::Entries_var bobs = bob->history(balance);
  check(bobs->length() == 2 &&
            same(bobs[0], "from " + alice_name + ": lunch", 500) &&
            same(bobs[1], "seen", 0),
        "note (oneway), then the payee's history");
}

} // namespace bank_client

#endif // ZOT_EXAMPLES_BANK_CLIENT_H
