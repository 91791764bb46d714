// The Echo interface's skeleton code, as an IDL compiler emits it.

#include "support/Echo_Skeleton.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "support/Echo_Arguments.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Basic_SArguments.h"
#include "zot/portable_server/Caller_Arguments.h"
#include "zot/portable_server/Perfect_Hash_OpTable.h"
#include "zot/portable_server/Upcall_Command.h"
#include "zot/portable_server/Upcall_Wrapper.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/SystemException.h"

namespace {

using ZOT::Portable_Server::Caller_Arguments;
using ZOT::Portable_Server::caller_holder;
using ZOT::Portable_Server::Servant_Upcall;

typedef ZOT::In_Basic_SArgument_T<CORBA::Long> In_Long_S;
typedef ZOT::Ret_Basic_SArgument_T<CORBA::Long> Ret_Long_S;

// The servant a skeleton was handed, as an Echo: another class is the
// object adapter's fault, found before anything is read.
POA_Demo::Echo &echo_of(ZOT_Abstract_ServantBase *servant) {
  // The cast has to be dynamic, as Echo derives virtually from ZOT_ServantBase and a static
  // downcast from a virtual base is not allowed. A null servant gives null here and ends in the
  // same exception.
  POA_Demo::Echo *const echo = dynamic_cast<POA_Demo::Echo *>(servant);
  if (echo == nullptr)
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  return *echo;
}

// The void pointer must have been made from a ZOT_ServantBase pointer. It carries no type, so
// casting it straight to another class would miss the pointer adjustment between the bases.
POA_Demo::Echo &echo_of(void *servant) {
  return echo_of(static_cast<ZOT_Abstract_ServantBase *>(
      static_cast<ZOT_ServantBase *>(servant)));
}

// Shared end of the four skeletons. Slot 0 of `args` is the return value and counts in `count`;
// `servant_upcall` must point to a Servant_Upcall.
void run(ZOT_ServerRequest &request, void *servant_upcall,
         ZOT::Argument *const *args, size_t count,
         ZOT::Upcall_Command &command) {
  ZOT::Upcall_Wrapper().upcall(request, args, count, command,
                               static_cast<Servant_Upcall *>(servant_upcall),
                               nullptr, 0);
}

// Runs echo_string on the argument slots: 0 is the result, 1 is `s`. value() is given two types
// per slot, the caller's own holder for a collocated request and the skeleton's argument
// otherwise. The command keeps only references to objects on the skeleton's stack, so it must not
// outlive that call.
class echo_string_Echo : public ZOT::Upcall_Command {
public:
  echo_string_Echo(POA_Demo::Echo &servant, const Caller_Arguments &args)
      : servant_(servant), args_(args) {}
  void execute() override {
    const char *const s =
        args_.value<Demo_Args::In_String, ZOT::In_String_SArgument>(1);
    CORBA::String_var &ret =
        args_.value<Demo_Args::Ret_String, ZOT::Ret_String_SArgument>(0);
    // The String_var takes over the string the servant returns, so the servant must hand out an
    // allocated string that it does not keep.
    ret = servant_.echo_string(s);
  }

private:
  POA_Demo::Echo &servant_;
  const Caller_Arguments &args_;
};

class add_Echo : public ZOT::Upcall_Command {
public:
  add_Echo(POA_Demo::Echo &servant, const Caller_Arguments &args)
      : servant_(servant), args_(args) {}
  // For add(2, 3) slot 1 holds 2, slot 2 holds 3, and the sum 5 is stored through the reference to
  // slot 0.
  void execute() override {
    const CORBA::Long a = args_.value<Demo_Args::In_Long, In_Long_S>(1);
    const CORBA::Long b = args_.value<Demo_Args::In_Long, In_Long_S>(2);
    args_.value<Demo_Args::Ret_Long, Ret_Long_S>(0) = servant_.add(a, b);
  }

private:
  POA_Demo::Echo &servant_;
  const Caller_Arguments &args_;
};

class ping_Echo : public ZOT::Upcall_Command {
public:
  explicit ping_Echo(POA_Demo::Echo &servant) : servant_(servant) {}
  void execute() override { servant_.ping(); }

private:
  POA_Demo::Echo &servant_;
};

class shutdown_Echo : public ZOT::Upcall_Command {
public:
  explicit shutdown_Echo(POA_Demo::Echo &servant) : servant_(servant) {}
  void execute() override { servant_.shutdown(); }

private:
  POA_Demo::Echo &servant_;
};

// Operation names to skeletons. hash = length + weight of the first and
// of the last character: 't' weighs 2, the other characters the names
// start or end with 0, every other one enough to land past the table.
class Echo_Perfect_Hash_OpTable : public ZOT_Perfect_Hash_OpTable {
public:
  // `len` must be at least 1, which lookup() has checked by then. The weight separates names of
  // equal length: "_interface" gives 10 + 0 + 0 = 10, "_component" 10 + 0 + 2 = 12.
  unsigned int hash(const char *str, unsigned int len) override {
    return len + weight(str[0]) + weight(str[len - 1]);
  }
  const ZOT_operation_db_entry *lookup(const char *str,
                                       unsigned int len) override {
    if (len < min_length || len > max_length)
      return nullptr;
    // Plain char may be signed, and a high octet would then be negative and pass the test against
    // 127.
    const unsigned char first = static_cast<unsigned char>(str[0]);
    const unsigned char last = static_cast<unsigned char>(str[len - 1]);
    if (first > 127 || last > 127)
      return nullptr;
    const unsigned int key = hash(str, len);
    // Keeps the index inside the table: "stop" gives 4 + 0 + 16 = 20 and is turned away here.
    if (key < min_hash || key > max_hash)
      return nullptr;
    const ZOT_operation_db_entry &slot = wordlist[key];
    // The hash only picks a candidate: "pong" also gives 4 and lands on "ping". The first
    // character is compared before the rest because an unused slot holds an empty name, and
    // reading on from its second character would run past the string. The last test refuses a
    // stored name that goes on after `len` characters.
    if (slot.opname[0] != str[0] ||
        std::strncmp(slot.opname + 1, str + 1, len - 1) != 0 ||
        slot.opname[len] != '\0')
      return nullptr;
    return &slot;
  }

private:
  // These limits follow from the names: "add" is the shortest and has the lowest hash,
  // "_repository_id" is the longest with 14, and "_non_existent" has the highest hash, 13 + 2 =
  // 15. A new operation may move them.
  static constexpr unsigned int min_length = 3;
  static constexpr unsigned int max_length = 14;
  static constexpr unsigned int min_hash = 3;
  static constexpr unsigned int max_hash = 15;

  static unsigned int weight(char c) {
    switch (c) {
    case 't':
      return 2;
    case '_':
    case 'a':
    case 'd':
    case 'e':
    case 'g':
    case 'n':
    case 'p':
    case 's':
      return 0;
    default:
      return max_hash + 1;
    }
  }

  static const ZOT_operation_db_entry wordlist[max_hash + 1];
};

// A row's position is the hash of its name, so rows cannot be reordered and the empty ones must
// stay. The built-in operations have no direct proxy function, hence their null third field.
const ZOT_operation_db_entry Echo_Perfect_Hash_OpTable::wordlist[max_hash +
                                                                 1] = {
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"add", &POA_Demo::Echo::add_skel,
     &POA_Demo::_ZOT_Echo_Direct_Proxy_Impl::add},
    {"ping", &POA_Demo::Echo::ping_skel,
     &POA_Demo::_ZOT_Echo_Direct_Proxy_Impl::ping},
    {"_is_a", &ZOT_ServantBase::_is_a_thru_poa_skel, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"shutdown", &POA_Demo::Echo::shutdown_skel,
     &POA_Demo::_ZOT_Echo_Direct_Proxy_Impl::shutdown},
    {"", nullptr, nullptr},
    {"_interface", &ZOT_ServantBase::_interface_skel, nullptr},
    {"echo_string", &POA_Demo::Echo::echo_string_skel,
     &POA_Demo::_ZOT_Echo_Direct_Proxy_Impl::echo_string},
    {"_component", &ZOT_ServantBase::_component_thru_poa_skel, nullptr},
    {"", nullptr, nullptr},
    {"_repository_id", &ZOT_ServantBase::_repository_id_thru_poa_skel, nullptr},
    {"_non_existent", &ZOT_ServantBase::_non_existent_thru_poa_skel, nullptr},
};

// One table serves all Echo servants; lookup() changes nothing in it.
Echo_Perfect_Hash_OpTable echo_optable;

} // namespace

namespace POA_Demo {

Echo::Echo() {
  optable_ = &echo_optable;
}

// Echo is abstract and these bases are virtual, so the concrete servant's constructor is the one
// that initialises them. A servant class with a handwritten copy constructor must pass the source
// to them itself.
Echo::Echo(const Echo &rhs)
    : ZOT_Abstract_ServantBase(rhs), ZOT_ServantBase(rhs) {}

// Answered from the two ids alone, by exact comparison; a null id gives false.
CORBA::Boolean Echo::_is_a(const char *logical_type_id) {
  return logical_type_id != nullptr &&
         (std::strcmp(logical_type_id, Demo::Echo::repository_id) == 0 ||
          std::strcmp(logical_type_id, "IDL:omg.org/CORBA/Object:1.0") == 0);
}

const char *Echo::_interface_repository_id() const {
  return Demo::Echo::repository_id;
}

void Echo::_dispatch(ZOT_ServerRequest &request, void *servant_upcall) {
  synchronous_upcall_dispatch(request, servant_upcall, this);
}

Demo::Echo_ptr Echo::_this() {
  ZOT_Stub *const stub = _create_stub();
  // The servant's ORB decides about collocation when the stub knows it, otherwise the stub's own
  // does. Without a core the reference is not collocated.
  ZOT_ORB_Core *const core = stub->servant_orb() != nullptr
                                 ? stub->servant_orb()->orb_core()
                                 : stub->orb_core();
  const bool collocated =
      core != nullptr && core->optimize_collocation_objects();
  CORBA::Object_var object =
      new (std::nothrow) CORBA::Object(stub, collocated, this);
  // No object took over the stub, so its reference is given back by hand. On success the
  // Object_var drops the plain object on return, and the caller owns the Echo reference.
  if (CORBA::is_nil(object.in())) {
    stub->_decr_refcnt();
    errno = ENOMEM;
    return nullptr;
  }
  return Demo::Echo::_unchecked_narrow(object.in());
}

void Echo::echo_string_skel(ZOT_ServerRequest &request, void *servant_upcall,
                            void *servant) {
  ZOT::Ret_String_SArgument ret;
  ZOT::In_String_SArgument s;
  ZOT::Argument *const args[] = {&ret, &s};
  const Caller_Arguments chosen(request, args);
  // echo_of() throws for a servant of another class here, before run() has read any argument.
  echo_string_Echo command(echo_of(servant), chosen);
  run(request, servant_upcall, args, 2, command);
}

void Echo::add_skel(ZOT_ServerRequest &request, void *servant_upcall,
                    void *servant) {
  Ret_Long_S ret;
  In_Long_S a;
  In_Long_S b;
  ZOT::Argument *const args[] = {&ret, &a, &b};
  const Caller_Arguments chosen(request, args);
  add_Echo command(echo_of(servant), chosen);
  run(request, servant_upcall, args, 3, command);
}

void Echo::ping_skel(ZOT_ServerRequest &request, void *servant_upcall,
                     void *servant) {
  // A void result still takes slot 0, so the in arguments of any operation start at 1.
  ZOT::Void_Return_Argument ret;
  ZOT::Argument *const args[] = {&ret};
  ping_Echo command(echo_of(servant));
  run(request, servant_upcall, args, 1, command);
}

void Echo::shutdown_skel(ZOT_ServerRequest &request, void *servant_upcall,
                         void *servant) {
  ZOT::Void_Return_Argument ret;
  ZOT::Argument *const args[] = {&ret};
  shutdown_Echo command(echo_of(servant));
  run(request, servant_upcall, args, 1, command);
}

// The servant is checked before the holders are looked up, so a wrong servant is reported first.
// The slots are numbered as in the skeleton, and the result goes directly into the caller's
// holder.
void _ZOT_Echo_Direct_Proxy_Impl::echo_string(ZOT_Abstract_ServantBase *servant,
                                              ZOT::Argument **args,
                                              int num_args) {
  Echo &echo = echo_of(servant);
  const char *const s =
      caller_holder<Demo_Args::In_String>(args, num_args, 1).arg();
  CORBA::String_var &ret =
      caller_holder<Demo_Args::Ret_String>(args, num_args, 0).arg();
  ret = echo.echo_string(s);
}

void _ZOT_Echo_Direct_Proxy_Impl::add(ZOT_Abstract_ServantBase *servant,
                                      ZOT::Argument **args, int num_args) {
  Echo &echo = echo_of(servant);
  const CORBA::Long a =
      caller_holder<Demo_Args::In_Long>(args, num_args, 1).arg();
  const CORBA::Long b =
      caller_holder<Demo_Args::In_Long>(args, num_args, 2).arg();
  caller_holder<Demo_Args::Ret_Long>(args, num_args, 0).arg() = echo.add(a, b);
}

// The argument array is not looked at, so its contents do not matter here.
void _ZOT_Echo_Direct_Proxy_Impl::ping(ZOT_Abstract_ServantBase *servant,
                                       ZOT::Argument **, int) {
  echo_of(servant).ping();
}

void _ZOT_Echo_Direct_Proxy_Impl::shutdown(ZOT_Abstract_ServantBase *servant,
                                           ZOT::Argument **, int) {
  echo_of(servant).shutdown();
}

} // namespace POA_Demo
