// The Bank module's skeleton code, as an IDL compiler emits it.

#include "Bank_Skeleton.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "Bank_Arguments.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Caller_Arguments.h"
#include "zot/portable_server/Search_OpTables.h"
#include "zot/portable_server/Servant_Cast.h"
#include "zot/portable_server/Upcall_Command.h"
#include "zot/portable_server/Upcall_Wrapper.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/SystemException.h"

namespace POA_Bank {
namespace {

using namespace Bank_Args;
using ZOT::Portable_Server::Caller_Arguments;
using ZOT::Portable_Server::caller_holder;
using ZOT::Portable_Server::servant_as;
using ZOT::Portable_Server::Servant_Upcall;

// The holders of a direct call from this process: always the caller's.
class Direct_Arguments {
public:
  Direct_Arguments(ZOT::Argument **args, int count)
      : args_(args), count_(count) {}
  template <class C, class S> decltype(auto) value(int i) const {
    return caller_holder<C>(args_, count_, i).arg();
  }

private:
  ZOT::Argument **args_;
  int count_;
};

// Element `i` of a call's holders as the stub's holder C or the
// skeleton's S (`holders` is a Caller_Arguments or a Direct_Arguments):
// both give the same type.
template <class C, class S, class Holders>
decltype(auto) arg(const Holders &holders, int i) {
  return holders.template value<C, S>(i);
}

// Each operation once, as a function object on the servant and the call's
// holders: a request from the network (the skeleton's holders), a call
// through the POA from this process (the stub's) and a direct call (the
// stub's again) all run it.

struct Get_Owner {
  template <class H> void operator()(Account &servant, const H &h) const {
    arg<Ret_String, Ret_String_S>(h, 0) = servant.owner();
  }
};

struct Balance {
  template <class H> void operator()(Account &servant, const H &h) const {
    arg<Ret_LongLong, Ret_LongLong_S>(h, 0) = servant.balance();
  }
};

struct Deposit {
  template <class H> void operator()(Account &servant, const H &h) const {
    servant.deposit(arg<In_Entry, In_Entry_S>(h, 1));
  }
};

struct Withdraw {
  template <class H> void operator()(Account &servant, const H &h) const {
    servant.withdraw(arg<In_Entry, In_Entry_S>(h, 1));
  }
};

struct Post {
  template <class H> void operator()(Account &servant, const H &h) const {
    servant.post(arg<In_Entries, In_Entries_S>(h, 1));
  }
};

struct History {
  template <class H> void operator()(Account &servant, const H &h) const {
    CORBA::LongLong &balance = arg<Out_LongLong, Out_LongLong_S>(h, 1);
    arg<Ret_Entries, Ret_Entries_S>(h, 0) = servant.history(balance);
  }
};

struct Transfer {
  template <class H> void operator()(Account &servant, const H &h) const {
    servant.transfer(arg<In_Account, In_Account_S>(h, 1),
                     arg<Inout_Entry, Inout_Entry_S>(h, 2));
  }
};

struct Note {
  template <class H> void operator()(Account &servant, const H &h) const {
    servant.note(arg<In_String, In_String_S>(h, 1));
  }
};

struct Open {
  template <class H> void operator()(Branch &servant, const H &h) const {
    arg<Ret_Account, Ret_Account_S>(h, 0) =
        servant.open(arg<In_String, In_String_S>(h, 1));
  }
};

struct Shutdown {
  template <class H> void operator()(Branch &servant, const H &) const {
    servant.shutdown();
  }
};

// What the upcall wrapper runs once the request's arguments are read,
// before the reply is written.
template <class Servant, class Op> class Command : public ZOT::Upcall_Command {
public:
  Command(Servant &servant, const Caller_Arguments &holders)
      : servant_(servant), holders_(holders) {}
  void execute() override { Op()(servant_, holders_); }

private:
  Servant &servant_;
  const Caller_Arguments &holders_;
};

// A request for operation Op with the skeleton's holders `args`: the
// wrapper reads elements 1.. from the request, runs the command inside the
// server's request interceptors, then writes element 0 and the rest into
// the reply. The TypeCodes of the user exceptions (none here) are only
// for those interceptors.
template <class Servant, class Op>
void upcall(ZOT_ServerRequest &request, void *servant_upcall, void *servant,
            ZOT::Argument *const *args, size_t count) {
  Servant &target =
      servant_as<Servant>(static_cast<ZOT_ServantBase *>(servant));
  const Caller_Arguments holders(request, args);
  Command<Servant, Op> command(target, holders);
  ZOT::Upcall_Wrapper().upcall(request, args, count, command,
                               static_cast<Servant_Upcall *>(servant_upcall),
                               nullptr, 0);
}

// A direct call of operation Op from this process
// (-ORBCollocationStrategy direct): the caller's holders, no POA.
template <class Servant, class Op>
void direct(ZOT_Abstract_ServantBase *servant, ZOT::Argument **args,
            int count) {
  Op()(servant_as<Servant>(servant), Direct_Arguments(args, count));
}

// The skeleton functions: each makes the operation's skeleton holders,
// the return value first.

void get_owner_skel(ZOT_ServerRequest &request, void *upcall_, void *servant) {
  Ret_String_S ret;
  ZOT::Argument *const args[] = {&ret};
  upcall<Account, Get_Owner>(request, upcall_, servant, args, 1);
}

void balance_skel(ZOT_ServerRequest &request, void *upcall_, void *servant) {
  Ret_LongLong_S ret;
  ZOT::Argument *const args[] = {&ret};
  upcall<Account, Balance>(request, upcall_, servant, args, 1);
}

void deposit_skel(ZOT_ServerRequest &request, void *upcall_, void *servant) {
  ZOT::Void_Return_Argument ret;
  In_Entry_S e;
  ZOT::Argument *const args[] = {&ret, &e};
  upcall<Account, Deposit>(request, upcall_, servant, args, 2);
}

void withdraw_skel(ZOT_ServerRequest &request, void *upcall_, void *servant) {
  ZOT::Void_Return_Argument ret;
  In_Entry_S e;
  ZOT::Argument *const args[] = {&ret, &e};
  upcall<Account, Withdraw>(request, upcall_, servant, args, 2);
}

void post_skel(ZOT_ServerRequest &request, void *upcall_, void *servant) {
  ZOT::Void_Return_Argument ret;
  In_Entries_S batch;
  ZOT::Argument *const args[] = {&ret, &batch};
  upcall<Account, Post>(request, upcall_, servant, args, 2);
}

void history_skel(ZOT_ServerRequest &request, void *upcall_, void *servant) {
  Ret_Entries_S ret;
  Out_LongLong_S balance;
  ZOT::Argument *const args[] = {&ret, &balance};
  upcall<Account, History>(request, upcall_, servant, args, 2);
}

void transfer_skel(ZOT_ServerRequest &request, void *upcall_, void *servant) {
  ZOT::Void_Return_Argument ret;
  In_Account_S to;
  Inout_Entry_S e;
  ZOT::Argument *const args[] = {&ret, &to, &e};
  upcall<Account, Transfer>(request, upcall_, servant, args, 3);
}

void note_skel(ZOT_ServerRequest &request, void *upcall_, void *servant) {
  ZOT::Void_Return_Argument ret;
  In_String_S memo;
  ZOT::Argument *const args[] = {&ret, &memo};
  upcall<Account, Note>(request, upcall_, servant, args, 2);
}

void open_skel(ZOT_ServerRequest &request, void *upcall_, void *servant) {
  Ret_Account_S ret;
  In_String_S owner;
  ZOT::Argument *const args[] = {&ret, &owner};
  upcall<Branch, Open>(request, upcall_, servant, args, 2);
}

void shutdown_skel(ZOT_ServerRequest &request, void *upcall_, void *servant) {
  ZOT::Void_Return_Argument ret;
  ZOT::Argument *const args[] = {&ret};
  upcall<Branch, Shutdown>(request, upcall_, servant, args, 1);
}

// An operation table searched by name: `Rows` sorted by strcmp. The names
// every object answers come first ('_' sorts before the letters).
template <size_t N> class Sorted_OpTable : public ZOT_Binary_Search_OpTable {
public:
  explicit Sorted_OpTable(const ZOT_operation_db_entry (&rows)[N])
      : rows_(rows) {}
  const ZOT_operation_db_entry *lookup(const char *name) override {
    const ZOT_operation_db_entry *const end = rows_ + N;
    const ZOT_operation_db_entry *const row = std::lower_bound(
        rows_, end, name, [](const ZOT_operation_db_entry &r, const char *n) {
          return std::strcmp(r.opname, n) < 0;
        });
    return row != end && std::strcmp(row->opname, name) == 0 ? row : nullptr;
  }

private:
  const ZOT_operation_db_entry *rows_;
};

// Whether `rows` are in the order the search needs.
constexpr bool sorted(const ZOT_operation_db_entry *rows, size_t count) {
  for (size_t i = 1; i < count; ++i)
    if (std::string_view(rows[i - 1].opname) >= rows[i].opname)
      return false;
  return true;
}

constexpr ZOT_operation_db_entry account_rows[] = {
    {"_component", &ZOT_ServantBase::_component_thru_poa_skel, nullptr},
    {"_get_owner", &get_owner_skel, &direct<Account, Get_Owner>},
    {"_interface", &ZOT_ServantBase::_interface_skel, nullptr},
    {"_is_a", &ZOT_ServantBase::_is_a_thru_poa_skel, nullptr},
    {"_non_existent", &ZOT_ServantBase::_non_existent_thru_poa_skel, nullptr},
    {"_repository_id", &ZOT_ServantBase::_repository_id_thru_poa_skel, nullptr},
    {"balance", &balance_skel, &direct<Account, Balance>},
    {"deposit", &deposit_skel, &direct<Account, Deposit>},
    {"history", &history_skel, &direct<Account, History>},
    {"note", &note_skel, &direct<Account, Note>},
    {"post", &post_skel, &direct<Account, Post>},
    {"transfer", &transfer_skel, &direct<Account, Transfer>},
    {"withdraw", &withdraw_skel, &direct<Account, Withdraw>},
};
static_assert(sorted(account_rows, std::size(account_rows)));
Sorted_OpTable<std::size(account_rows)> account_table(account_rows);

constexpr ZOT_operation_db_entry branch_rows[] = {
    {"_component", &ZOT_ServantBase::_component_thru_poa_skel, nullptr},
    {"_interface", &ZOT_ServantBase::_interface_skel, nullptr},
    {"_is_a", &ZOT_ServantBase::_is_a_thru_poa_skel, nullptr},
    {"_non_existent", &ZOT_ServantBase::_non_existent_thru_poa_skel, nullptr},
    {"_repository_id", &ZOT_ServantBase::_repository_id_thru_poa_skel, nullptr},
    {"open", &open_skel, &direct<Branch, Open>},
    {"shutdown", &shutdown_skel, &direct<Branch, Shutdown>},
};
static_assert(sorted(branch_rows, std::size(branch_rows)));
Sorted_OpTable<std::size(branch_rows)> branch_table(branch_rows);

bool is_own_id(const char *type_id, const char *own) {
  return type_id != nullptr &&
         (std::strcmp(type_id, own) == 0 ||
          std::strcmp(type_id, "IDL:omg.org/CORBA/Object:1.0") == 0);
}

// A reference to `servant` as a T (see _this() in the header).
template <class T> T *this_reference(ZOT_ServantBase &servant) {
  ZOT_Stub *const stub = servant._create_stub();
  // A reference made here may skip the wire when its ORB optimises calls
  // on its own objects.
  const bool collocated =
      stub->servant_orb() != nullptr &&
      stub->servant_orb()->orb_core()->optimize_collocation_objects();
  CORBA::Object_ptr object =
      new (std::nothrow) CORBA::Object(stub, collocated, &servant);
  if (object == nullptr) {
    stub->_decr_refcnt();
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  }
  CORBA::Object_var holder = object;
  return T::_unchecked_narrow(object);
}

} // namespace

// ----- Account

Account::Account() {
  optable_ = &account_table;
}

Account::Account(const Account &rhs) : ZOT_ServantBase(rhs) {
  optable_ = &account_table;
}

CORBA::Boolean Account::_is_a(const char *type_id) {
  return is_own_id(type_id, Bank::Account::repository_id);
}

const char *Account::_interface_repository_id() const {
  return Bank::Account::repository_id;
}

void Account::_dispatch(ZOT_ServerRequest &request, void *servant_upcall) {
  synchronous_upcall_dispatch(request, servant_upcall, this);
}

Bank::Account_ptr Account::_this() {
  return this_reference<Bank::Account>(*this);
}

// ----- Branch

Branch::Branch() {
  optable_ = &branch_table;
}

Branch::Branch(const Branch &rhs) : ZOT_ServantBase(rhs) {
  optable_ = &branch_table;
}

CORBA::Boolean Branch::_is_a(const char *type_id) {
  return is_own_id(type_id, Bank::Branch::repository_id);
}

const char *Branch::_interface_repository_id() const {
  return Bank::Branch::repository_id;
}

void Branch::_dispatch(ZOT_ServerRequest &request, void *servant_upcall) {
  synchronous_upcall_dispatch(request, servant_upcall, this);
}

Bank::Branch_ptr Branch::_this() {
  return this_reference<Bank::Branch>(*this);
}

} // namespace POA_Bank
