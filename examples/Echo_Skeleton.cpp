// The Echo interface's skeleton code, as an IDL compiler emits it.

#include "Echo_Skeleton.h"

#include <cstring>
#include <new>

#include "Echo_Arguments.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Caller_Arguments.h"
#include "zot/portable_server/Perfect_Hash_OpTable.h"
#include "zot/portable_server/Servant_Cast.h"
#include "zot/portable_server/Upcall_Command.h"
#include "zot/portable_server/Upcall_Wrapper.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/SystemException.h"

namespace POA_Demo {
namespace {

using ZOT::Portable_Server::Caller_Arguments;
using ZOT::Portable_Server::caller_holder;
using ZOT::Portable_Server::Servant_Upcall;

// The servant a skeleton was given, as an Echo: INTERNAL when it is none.
Echo &echo_of(ZOT_Abstract_ServantBase *base) {
  return ZOT::Portable_Server::servant_as<Echo>(base);
}

Echo &echo_of(void *servant) {
  return echo_of(static_cast<ZOT_ServantBase *>(servant));
}

// One command per operation: what the upcall wrapper runs once the
// request's arguments are read, before the reply is written. It works on
// the array Caller_Arguments chose: the skeleton's holders, or the
// caller's for a call from this process through the POA.
class Command : public ZOT::Upcall_Command {
public:
  Command(Echo &servant, const Caller_Arguments &args)
      : servant_(servant), args_(args) {}

protected:
  Echo &servant_;
  const Caller_Arguments &args_;
};

class echo_string_Echo : public Command {
public:
  using Command::Command;
  void execute() override {
    using namespace Demo_Args;
    const char *const s = args_.value<In_String, In_String_S>(1);
    CORBA::String_var &ret = args_.value<Ret_String, Ret_String_S>(0);
    ret = servant_.echo_string(s);
  }
};

class add_Echo : public Command {
public:
  using Command::Command;
  void execute() override {
    using namespace Demo_Args;
    const CORBA::Long a = args_.value<In_Long, In_Long_S>(1);
    const CORBA::Long b = args_.value<In_Long, In_Long_S>(2);
    args_.value<Ret_Long, Ret_Long_S>(0) = servant_.add(a, b);
  }
};

class ping_Echo : public Command {
public:
  using Command::Command;
  void execute() override { servant_.ping(); }
};

class shutdown_Echo : public Command {
public:
  using Command::Command;
  void execute() override { servant_.shutdown(); }
};

// Runs the operation's command through the upcall wrapper: elements 1..
// of `args` are read from the request, then element 0 and the rest are
// written into the reply. Echo raises no user exceptions (none listed).
template <class Op>
void run(ZOT_ServerRequest &request, void *servant_upcall, void *servant,
         ZOT::Argument *const *args, size_t nargs) {
  const Caller_Arguments chosen(request, args);
  Op command(echo_of(servant), chosen);
  ZOT::Upcall_Wrapper().upcall(request, args, nargs, command,
                               static_cast<Servant_Upcall *>(servant_upcall),
                               nullptr, 0);
}

// The operation table: a perfect hash of the nine names, made once for
// this interface. hash = length + weight(first character) + weight(last
// character); every name lands in a slot of its own, and a character no
// name starts or ends with weighs enough to hash past the table.
class Echo_Perfect_Hash_OpTable : public ZOT_Perfect_Hash_OpTable {
public:
  unsigned int hash(const char *str, unsigned int len) override {
    return len + weight(str[0]) + weight(str[len - 1]);
  }

  const ZOT_operation_db_entry *lookup(const char *str,
                                       unsigned int len) override {
    if (len < min_length || len > max_length ||
        static_cast<unsigned char>(str[0]) > 127 ||
        static_cast<unsigned char>(str[len - 1]) > 127)
      return nullptr;
    const unsigned int key = hash(str, len);
    if (key < min_hash || key > max_hash)
      return nullptr;
    const ZOT_operation_db_entry &entry = table[key];
    // The whole name and nothing more: a longer name, or one padded with
    // NULs, is another operation.
    if (std::strlen(entry.opname) != len ||
        std::memcmp(str, entry.opname, len) != 0)
      return nullptr;
    return &entry;
  }

private:
  static constexpr unsigned int min_length = 3, max_length = 14;
  static constexpr unsigned int min_hash = 4, max_hash = 17;

  static unsigned int weight(char c) {
    switch (c) {
    case 'd':
    case 't':
      return 0;
    case '_':
    case 'a':
    case 's':
      return 1;
    case 'e':
      return 2;
    case 'n':
      return 3;
    case 'g':
      return 4;
    case 'p':
      return 8;
    default:
      return max_hash + 1;
    }
  }

  static const ZOT_operation_db_entry table[max_hash + 1];
};

const ZOT_operation_db_entry Echo_Perfect_Hash_OpTable::table[] = {
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"add", &Echo::add_skel, &_ZOT_Echo_Direct_Proxy_Impl::add},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"_is_a", &ZOT_ServantBase::_is_a_thru_poa_skel, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"_component", &ZOT_ServantBase::_component_thru_poa_skel, nullptr},
    {"shutdown", &Echo::shutdown_skel, &_ZOT_Echo_Direct_Proxy_Impl::shutdown},
    {"_interface", &ZOT_ServantBase::_interface_skel, nullptr},
    {"_non_existent", &ZOT_ServantBase::_non_existent_thru_poa_skel, nullptr},
    {"_repository_id", &ZOT_ServantBase::_repository_id_thru_poa_skel, nullptr},
    {"ping", &Echo::ping_skel, &_ZOT_Echo_Direct_Proxy_Impl::ping},
    {"echo_string", &Echo::echo_string_skel,
     &_ZOT_Echo_Direct_Proxy_Impl::echo_string},
};

Echo_Perfect_Hash_OpTable optable;

} // namespace

Echo::Echo() {
  optable_ = &optable;
}

Echo::Echo(const Echo &rhs) : ZOT_ServantBase(rhs) {
  optable_ = &optable;
}

CORBA::Boolean Echo::_is_a(const char *type_id) {
  return type_id != nullptr &&
         (std::strcmp(type_id, Demo::Echo::repository_id) == 0 ||
          std::strcmp(type_id, "IDL:omg.org/CORBA/Object:1.0") == 0);
}

const char *Echo::_interface_repository_id() const {
  return Demo::Echo::repository_id;
}

void Echo::_dispatch(ZOT_ServerRequest &request, void *servant_upcall) {
  synchronous_upcall_dispatch(request, servant_upcall, this);
}

Demo::Echo_ptr Echo::_this() {
  ZOT_Stub *const stub = _create_stub();
  // A reference made here may skip the wire when its ORB optimises calls
  // on its own objects.
  const bool collocated =
      stub->servant_orb() != nullptr &&
      stub->servant_orb()->orb_core()->optimize_collocation_objects();
  CORBA::Object_ptr object =
      new (std::nothrow) CORBA::Object(stub, collocated, this);
  if (object == nullptr) {
    stub->_decr_refcnt();
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  }
  CORBA::Object_var holder = object;
  return Demo::Echo::_unchecked_narrow(object);
}

void Echo::echo_string_skel(ZOT_ServerRequest &request, void *servant_upcall,
                            void *servant) {
  Demo_Args::Ret_String_S ret;
  Demo_Args::In_String_S s;
  ZOT::Argument *const args[] = {&ret, &s};
  run<echo_string_Echo>(request, servant_upcall, servant, args, 2);
}

void Echo::add_skel(ZOT_ServerRequest &request, void *servant_upcall,
                    void *servant) {
  Demo_Args::Ret_Long_S ret;
  Demo_Args::In_Long_S a;
  Demo_Args::In_Long_S b;
  ZOT::Argument *const args[] = {&ret, &a, &b};
  run<add_Echo>(request, servant_upcall, servant, args, 3);
}

void Echo::ping_skel(ZOT_ServerRequest &request, void *servant_upcall,
                     void *servant) {
  ZOT::Void_Return_Argument ret;
  ZOT::Argument *const args[] = {&ret};
  run<ping_Echo>(request, servant_upcall, servant, args, 1);
}

void Echo::shutdown_skel(ZOT_ServerRequest &request, void *servant_upcall,
                         void *servant) {
  ZOT::Void_Return_Argument ret;
  ZOT::Argument *const args[] = {&ret};
  run<shutdown_Echo>(request, servant_upcall, servant, args, 1);
}

// The caller's own holders: the result goes straight into its return
// value.
void _ZOT_Echo_Direct_Proxy_Impl::echo_string(ZOT_Abstract_ServantBase *servant,
                                              ZOT::Argument **args,
                                              int num_args) {
  using namespace Demo_Args;
  Echo &echo = echo_of(servant);
  const char *const s = caller_holder<In_String>(args, num_args, 1).arg();
  caller_holder<Ret_String>(args, num_args, 0).arg() = echo.echo_string(s);
}

void _ZOT_Echo_Direct_Proxy_Impl::add(ZOT_Abstract_ServantBase *servant,
                                      ZOT::Argument **args, int num_args) {
  using namespace Demo_Args;
  Echo &echo = echo_of(servant);
  const CORBA::Long a = caller_holder<In_Long>(args, num_args, 1).arg();
  const CORBA::Long b = caller_holder<In_Long>(args, num_args, 2).arg();
  caller_holder<Ret_Long>(args, num_args, 0).arg() = echo.add(a, b);
}

void _ZOT_Echo_Direct_Proxy_Impl::ping(ZOT_Abstract_ServantBase *servant,
                                       ZOT::Argument **, int) {
  echo_of(servant).ping();
}

void _ZOT_Echo_Direct_Proxy_Impl::shutdown(ZOT_Abstract_ServantBase *servant,
                                           ZOT::Argument **, int) {
  echo_of(servant).shutdown();
}

} // namespace POA_Demo
