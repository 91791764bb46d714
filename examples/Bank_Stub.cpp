// The Bank module's stub code, as an IDL compiler emits it.

#include "Bank_Stub.h"

#include <cstring>
#include <new>

#include "Bank_Arguments.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/invocation/Invocation_Adapter.h"
#include "zot/invocation/Stub.h"
#include "zot/sequences/Sequence_CDR_T.h"
#include "zot/types/Exception_Data.h"
#include "zot/types/SystemException.h"

namespace Bank {

// The members go out as memo, then cents. The `&&` stops at the first failed write, so cents is
// not written after a memo that failed.
bool operator<<(ZOT_OutputCDR &cdr, const Entry &e) {
  return cdr << e.memo.in() && cdr << e.cents;
}

// Reads in the writer's order; a member added to one operator has to be added to the other at the
// same place, or the two sides misread the stream. When this returns false, e may already hold the
// new memo.
bool operator>>(ZOT_InputCDR &cdr, Entry &e) {
  return cdr >> e.memo.out() && cdr >> e.cents;
}

ZOT_DEFINE_SEQUENCE_CDR(Entries)

const char *const Insufficient::repository_id = "IDL:Bank/Insufficient:1.0";

// Leaves `available` at its initial 0, for the extraction operator to fill in.
Insufficient::Insufficient()
    : ZOT_User_Exception_T(repository_id, "Insufficient") {}

Insufficient::Insufficient(CORBA::LongLong available_)
    : ZOT_User_Exception_T(repository_id, "Insufficient"),
      available(available_) {}

bool operator<<(ZOT_OutputCDR &cdr, const Insufficient &e) {
  return cdr << e._rep_id() && cdr << e.available;
}

bool operator>>(ZOT_InputCDR &cdr, Insufficient &e) {
  return cdr >> e.available;
}

namespace {

// Both bits are set, so a call on a servant of this process may take the route through the POA or
// the direct one. Every operation below passes this same mask.
constexpr int collocation =
    ZOT::ZOT_CO_THRU_POA_STRATEGY | ZOT::ZOT_CO_DIRECT_STRATEGY;

// The user exceptions an operation may raise: the adapter makes the one
// whose id a reply names.
const ZOT::Exception_Data insufficient[] = {
    {Insufficient::repository_id, Insufficient::_alloc, nullptr}};

// What every reference class does alike.

// Nil for nil; `obj` itself when it is a T already; otherwise a new T
// that shares the object's stub, made by `make(stub, obj)`.
template <class T, class Make>
T *unchecked_narrow(CORBA::Object_ptr obj, Make make) {
  if (CORBA::is_nil(obj))
    return nullptr;
  // CORBA::Object is a virtual base, so only a dynamic_cast can go down from it. The duplicate
  // gives the caller a count of its own, as the newly made T does, so the result is released the
  // same way in both cases.
  if (T *same = dynamic_cast<T *>(obj))
    return T::_duplicate(same);
  ZOT_Stub *const stub = obj->_stubobj();
  if (stub == nullptr)
    return nullptr;
  // The new reference shares the stub: one more reference to it.
  stub->_incr_refcnt();
  // The count is taken before the T exists because the T will own it. The makers use a nothrow
  // new, so running out of memory shows as null here, and the count must be given back before the
  // throw.
  T *const made = make(stub, obj);
  if (made == nullptr) {
    stub->_decr_refcnt();
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  }
  return made;
}

// Adds to the count and returns the same pointer, not a copy; nil passes through.
template <class T> T *duplicate(T *obj) {
  if (obj != nullptr)
    obj->_add_ref();
  return obj;
}

// The nil test comes first so that `_is_a` has an object to run on. An exception from `_is_a`
// passes to the caller rather than turning into nil. `obj` stays the caller's to release.
template <class T> T *narrow(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj) || !obj->_is_a(T::repository_id))
    return nullptr;
  return T::_unchecked_narrow(obj);
}

// Settles the ids known here without a call. False means only "not one of these two": asked of an
// Account, "IDL:Bank/Branch:1.0" fails both comparisons and the caller goes on to
// CORBA::Object::_is_a.
bool is_own_id(const char *type_id, const char *own) {
  return type_id != nullptr &&
         (std::strcmp(type_id, own) == 0 ||
          std::strcmp(type_id, "IDL:omg.org/CORBA/Object:1.0") == 0);
}

// Reads a reference as a T: the object base's extraction, then a T over
// its stub.
template <class T> bool read_reference(ZOT_InputCDR &cdr, T *&p) {
  // Owns the plain reference for the length of this function; the T made from it holds its own
  // count and outlives it.
  CORBA::Object_var obj;
  if (!(cdr >> obj.out()))
    return false;
  // Overwrites p without releasing what it held, and leaves it alone if the read failed. A nil
  // reference gives true with p null, so success does not promise an object.
  p = T::_unchecked_narrow(obj.in());
  return true;
}

} // namespace

bool operator>>(ZOT_InputCDR &cdr, Account_ptr &p) {
  return read_reference(cdr, p);
}

bool operator>>(ZOT_InputCDR &cdr, Branch_ptr &p) {
  return read_reference(cdr, p);
}

// ----- Account

const char *const Account::repository_id = "IDL:Bank/Account:1.0";

// With CORBA::Object as a virtual base, these arguments take effect only when Account is the most
// derived class; a class derived from it must initialise the base itself.
Account::Account(ZOT_Stub *stub, CORBA::Boolean collocated,
                 ZOT_Abstract_ServantBase *servant, ZOT_ORB_Core *orb_core)
    : CORBA::Object(stub, collocated, servant, orb_core) {}

Account_ptr Account::_duplicate(Account_ptr obj) {
  return duplicate(obj);
}

void Account::_zot_release(Account_ptr obj) {
  CORBA::release(obj);
}

Account_ptr Account::_narrow(CORBA::Object_ptr obj) {
  return narrow<Account>(obj);
}

Account_ptr Account::_unchecked_narrow(CORBA::Object_ptr obj) {
  // The `new` is in a lambda here because the constructor is protected: the shared template could
  // not call it, while a lambda in a member function can.
  return unchecked_narrow<Account>(
      obj, [](ZOT_Stub *stub, CORBA::Object_ptr from) {
        // The collocation flag and servant come from the source object, so narrowing does not
        // change how calls reach the target.
        return new (std::nothrow) Account(stub, from->_is_collocated(),
                                          from->_servant(), stub->orb_core());
      });
}

// The qualified call runs the base's version; an unqualified one would come back here.
CORBA::Boolean Account::_is_a(const char *type_id) {
  return is_own_id(type_id, repository_id) || CORBA::Object::_is_a(type_id);
}

const char *Account::_interface_repository_id() const {
  return repository_id;
}

CORBA::Boolean Account::marshal(ZOT_OutputCDR &cdr) {
  // The base's own writer: the static one would call back here.
  return CORBA::Object::marshal(cdr);
}

// Each operation: its argument array (the return value first), then the
// adapter with the operation's name and length, the ways a call on a
// servant of this process may go (-ORBCollocationStrategy chooses) and,
// for an operation without in or inout parameters, `false` last.

char *Account::owner() {
  Bank_Args::Ret_String ret;
  ZOT::Argument *args[] = {&ret};
  // The count covers the return holder, and the length must match the name: "_get_owner" has 10
  // characters.
  ZOT::Invocation_Adapter adapter(this, args, 1, "_get_owner", 10, collocation,
                                  ZOT::ZOT_TWOWAY_INVOCATION,
                                  ZOT::ZOT_SYNCHRONOUS_INVOCATION, false);
  adapter.invoke(nullptr, 0);
  // Hands the string over to the caller, who must free it.
  return ret.retn();
}

CORBA::LongLong Account::balance() {
  Bank_Args::Ret_LongLong ret;
  ZOT::Argument *args[] = {&ret};
  ZOT::Invocation_Adapter adapter(this, args, 1, "balance", 7, collocation,
                                  ZOT::ZOT_TWOWAY_INVOCATION,
                                  ZOT::ZOT_SYNCHRONOUS_INVOCATION, false);
  adapter.invoke(nullptr, 0);
  return ret.retn();
}

void Account::deposit(const Entry &e) {
  ZOT::Void_Return_Argument ret;
  Bank_Args::In_Entry in_e(e);
  ZOT::Argument *args[] = {&ret, &in_e};
  ZOT::Invocation_Adapter adapter(this, args, 2, "deposit", 7, collocation);
  adapter.invoke(nullptr, 0);
}

void Account::withdraw(const Entry &e) {
  ZOT::Void_Return_Argument ret;
  Bank_Args::In_Entry in_e(e);
  ZOT::Argument *args[] = {&ret, &in_e};
  ZOT::Invocation_Adapter adapter(this, args, 2, "withdraw", 8, collocation);
  // The 1 is the length of `insufficient` and must grow with that array.
  adapter.invoke(insufficient, 1);
}

void Account::post(const Entries &batch) {
  ZOT::Void_Return_Argument ret;
  Bank_Args::In_Entries in_batch(batch);
  ZOT::Argument *args[] = {&ret, &in_batch};
  ZOT::Invocation_Adapter adapter(this, args, 2, "post", 4, collocation);
  adapter.invoke(insufficient, 1);
}

// The out parameter takes element 1, after the returned sequence at element 0. The caller owns the
// sequence.
Entries *Account::history(CORBA::LongLong_out balance) {
  Bank_Args::Ret_Entries ret;
  Bank_Args::Out_LongLong out_balance(balance);
  ZOT::Argument *args[] = {&ret, &out_balance};
  ZOT::Invocation_Adapter adapter(this, args, 2, "history", 7, collocation,
                                  ZOT::ZOT_TWOWAY_INVOCATION,
                                  ZOT::ZOT_SYNCHRONOUS_INVOCATION, false);
  adapter.invoke(nullptr, 0);
  return ret.retn();
}

// `e` travels both ways: its value goes out with the request and the reply's value replaces it.
// The adapter's last argument therefore stays at its default instead of `false`.
void Account::transfer(Account_ptr to, Entry &e) {
  ZOT::Void_Return_Argument ret;
  Bank_Args::In_Account in_to(to);
  Bank_Args::Inout_Entry inout_e(e);
  ZOT::Argument *args[] = {&ret, &in_to, &inout_e};
  ZOT::Invocation_Adapter adapter(this, args, 3, "transfer", 8, collocation);
  adapter.invoke(insufficient, 1);
}

// A oneway call has no reply to bring back a result or a user exception, so the exception list is
// empty. The void holder still fills element 0 to keep memo at element 1.
void Account::note(const char *memo) {
  ZOT::Void_Return_Argument ret;
  Bank_Args::In_String in_memo(memo);
  ZOT::Argument *args[] = {&ret, &in_memo};
  ZOT::Invocation_Adapter adapter(this, args, 2, "note", 4, collocation,
                                  ZOT::ZOT_ONEWAY_INVOCATION);
  adapter.invoke(nullptr, 0);
}

// ----- Branch

const char *const Branch::repository_id = "IDL:Bank/Branch:1.0";

Branch::Branch(ZOT_Stub *stub, CORBA::Boolean collocated,
               ZOT_Abstract_ServantBase *servant, ZOT_ORB_Core *orb_core)
    : CORBA::Object(stub, collocated, servant, orb_core) {}

Branch_ptr Branch::_duplicate(Branch_ptr obj) {
  return duplicate(obj);
}

void Branch::_zot_release(Branch_ptr obj) {
  CORBA::release(obj);
}

Branch_ptr Branch::_narrow(CORBA::Object_ptr obj) {
  return narrow<Branch>(obj);
}

Branch_ptr Branch::_unchecked_narrow(CORBA::Object_ptr obj) {
  // As in Account, the lambda is what gives the template access to the protected constructor.
  return unchecked_narrow<Branch>(
      obj, [](ZOT_Stub *stub, CORBA::Object_ptr from) {
        return new (std::nothrow) Branch(stub, from->_is_collocated(),
                                         from->_servant(), stub->orb_core());
      });
}

CORBA::Boolean Branch::_is_a(const char *type_id) {
  return is_own_id(type_id, repository_id) || CORBA::Object::_is_a(type_id);
}

const char *Branch::_interface_repository_id() const {
  return repository_id;
}

CORBA::Boolean Branch::marshal(ZOT_OutputCDR &cdr) {
  return CORBA::Object::marshal(cdr);
}

Account_ptr Branch::open(const char *owner) {
  Bank_Args::Ret_Account ret;
  Bank_Args::In_String in_owner(owner);
  ZOT::Argument *args[] = {&ret, &in_owner};
  ZOT::Invocation_Adapter adapter(this, args, 2, "open", 4, collocation);
  adapter.invoke(nullptr, 0);
  // The caller receives the reference and must release it.
  return ret.retn();
}

// Unlike `note`, this is a twoway call: it has no result, but still waits for the reply.
void Branch::shutdown() {
  ZOT::Void_Return_Argument ret;
  ZOT::Argument *args[] = {&ret};
  ZOT::Invocation_Adapter adapter(this, args, 1, "shutdown", 8, collocation,
                                  ZOT::ZOT_TWOWAY_INVOCATION,
                                  ZOT::ZOT_SYNCHRONOUS_INVOCATION, false);
  adapter.invoke(nullptr, 0);
}

} // namespace Bank
