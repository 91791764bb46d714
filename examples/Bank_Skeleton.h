#ifndef ZOT_EXAMPLES_BANK_SKELETON_H
#define ZOT_EXAMPLES_BANK_SKELETON_H

// The server side of the Bank module (Bank.idl), written as an IDL compiler
// emits it, in the shape of the Echo skeleton (Echo_Skeleton.h): a skeleton
// class per interface derives (virtually) from the POA's servant base and
// declares each operation pure virtual; a servant derives from it and
// implements them. Its operation table (Bank_Skeleton.cpp) maps each
// operation's name to the function that serves a request for it and to the
// one that serves a direct call from this process.

#include "Bank_Stub.h"
#include "zot/portable_server/Servant_Base.h"

namespace POA_Bank {

class Account : public virtual ZOT_ServantBase {
public:
  ~Account() override = default;

  // The id of Bank::Account and of CORBA::Object.
  CORBA::Boolean _is_a(const char *type_id) override;
  const char *_interface_repository_id() const override;
  // Runs the request's skeleton and sends the reply (or the exception).
  void _dispatch(ZOT_ServerRequest &request, void *servant_upcall) override;

  // A new reference to this servant: inside one of its own upcalls the
  // request's object, otherwise through _default_POA() (the Root POA,
  // unless the servant says otherwise), which activates the servant if it
  // is not active there yet.
  Bank::Account_ptr _this();

  // "_get_owner" on the wire: the attribute's reader.
  virtual char *owner() = 0;
  virtual CORBA::LongLong balance() = 0;
  virtual void deposit(const Bank::Entry &e) = 0;
  virtual void withdraw(const Bank::Entry &e) = 0;
  virtual void post(const Bank::Entries &batch) = 0;
  virtual Bank::Entries *history(CORBA::LongLong_out balance) = 0;
  virtual void transfer(Bank::Account_ptr to, Bank::Entry &e) = 0;
  virtual void note(const char *memo) = 0;

protected:
  // Both set the servant base's operation table to the interface's.
  Account();
  Account(const Account &rhs);
};

class Branch : public virtual ZOT_ServantBase {
public:
  ~Branch() override = default;

  CORBA::Boolean _is_a(const char *type_id) override;
  const char *_interface_repository_id() const override;
  void _dispatch(ZOT_ServerRequest &request, void *servant_upcall) override;
  Bank::Branch_ptr _this();

  virtual Bank::Account_ptr open(const char *owner) = 0;
  virtual void shutdown() = 0;

protected:
  Branch();
  Branch(const Branch &rhs);
};

} // namespace POA_Bank

#endif // ZOT_EXAMPLES_BANK_SKELETON_H
