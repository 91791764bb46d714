#ifndef ZOT_EXAMPLES_BANK_STUB_H
#define ZOT_EXAMPLES_BANK_STUB_H

// The client side of the Bank module (Bank.idl), written as an IDL compiler
// emits it: the struct, its sequence and the user exception with their CDR
// operators, then a reference class per interface whose operations
// describe each call to the invocation adapter. The server side
// (Bank_Skeleton.h) uses the same types.

#include "zot/cdr/User_Exception_T.h"
#include "zot/policies/Object.h"
#include "zot/sequences/Seq_VarOut_T.h"
#include "zot/sequences/Sequence_Definition.h"
#include "zot/sequences/Unbounded_Value_Sequence_T.h"
#include "zot/types/String_Manager_T.h"

namespace Bank {

struct Entry {
  ZOT::String_Manager memo; // "" at first, never null
  CORBA::LongLong cents = 0;
};
[[nodiscard]] bool operator<<(ZOT_OutputCDR &cdr, const Entry &e);
[[nodiscard]] bool operator>>(ZOT_InputCDR &cdr, Entry &e);

ZOT_DECLARE_SEQUENCE(Entries, ZOT::unbounded_value_sequence<Entry>)
typedef ZOT_Seq_Var_T<Entries> Entries_var;
typedef ZOT_Seq_Out_T<Entries> Entries_out;

class Insufficient : public ZOT_User_Exception_T<Insufficient> {
public:
  Insufficient();
  explicit Insufficient(CORBA::LongLong available_);

  CORBA::LongLong available = 0;

  static const char *const repository_id;
};
// The repository id, then the members: the reply's exception body.
[[nodiscard]] bool operator<<(ZOT_OutputCDR &cdr, const Insufficient &e);
// The members alone: the caller has read the id to choose the type.
[[nodiscard]] bool operator>>(ZOT_InputCDR &cdr, Insufficient &e);

class Account;
typedef Account *Account_ptr;
class Branch;
typedef Branch *Branch_ptr;

// What the reference templates (_var, _out) need of an interface.
template <class T> struct Objref_Traits_Of {
  static T *duplicate(T *p) { return T::_duplicate(p); }
  static void release(T *p) { CORBA::release(p); }
  static T *nil() { return nullptr; }
  static bool marshal(T *const p, ZOT_OutputCDR &cdr) {
    return CORBA::Object::marshal(p, cdr);
  }
};

} // namespace Bank

namespace ZOT {
template <>
struct Objref_Traits<Bank::Account> : Bank::Objref_Traits_Of<Bank::Account> {};
template <>
struct Objref_Traits<Bank::Branch> : Bank::Objref_Traits_Of<Bank::Branch> {};
} // namespace ZOT

namespace Bank {

typedef ZOT_Objref_Var_T<Account> Account_var;
typedef ZOT_Objref_Out_T<Account> Account_out;
typedef ZOT_Objref_Var_T<Branch> Branch_var;
typedef ZOT_Objref_Out_T<Branch> Branch_out;

// A reference read from a stream, as an Account or Branch without asking
// the object (the operation's signature says what it is); nil for nil.
[[nodiscard]] bool operator>>(ZOT_InputCDR &cdr, Account_ptr &p);
[[nodiscard]] bool operator>>(ZOT_InputCDR &cdr, Branch_ptr &p);

class Account : public virtual CORBA::Object {
public:
  static Account_ptr _duplicate(Account_ptr obj);
  static void _zot_release(Account_ptr obj);
  // Nil for nil, or when the object says it is no Account (a remote "_is_a").
  static Account_ptr _narrow(CORBA::Object_ptr obj);
  // Nil for nil; otherwise an Account over the object's stub, unasked.
  static Account_ptr _unchecked_narrow(CORBA::Object_ptr obj);
  static Account_ptr _nil() { return nullptr; }

  virtual char *owner();
  virtual CORBA::LongLong balance();
  virtual void deposit(const Entry &e);
  virtual void withdraw(const Entry &e);
  virtual void post(const Entries &batch);
  virtual Entries *history(CORBA::LongLong_out balance);
  virtual void transfer(Account_ptr to, Entry &e);
  virtual void note(const char *memo);

  CORBA::Boolean _is_a(const char *type_id) override;
  const char *_interface_repository_id() const override;
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override;

  static const char *const repository_id;

protected:
  Account(ZOT_Stub *stub, CORBA::Boolean collocated = false,
          ZOT_Abstract_ServantBase *servant = nullptr,
          ZOT_ORB_Core *orb_core = nullptr);
  ~Account() override = default;
};

class Branch : public virtual CORBA::Object {
public:
  static Branch_ptr _duplicate(Branch_ptr obj);
  static void _zot_release(Branch_ptr obj);
  static Branch_ptr _narrow(CORBA::Object_ptr obj);
  static Branch_ptr _unchecked_narrow(CORBA::Object_ptr obj);
  static Branch_ptr _nil() { return nullptr; }

  virtual Account_ptr open(const char *owner);
  virtual void shutdown();

  CORBA::Boolean _is_a(const char *type_id) override;
  const char *_interface_repository_id() const override;
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override;

  static const char *const repository_id;

protected:
  Branch(ZOT_Stub *stub, CORBA::Boolean collocated = false,
         ZOT_Abstract_ServantBase *servant = nullptr,
         ZOT_ORB_Core *orb_core = nullptr);
  ~Branch() override = default;
};

} // namespace Bank

#endif // ZOT_EXAMPLES_BANK_STUB_H
