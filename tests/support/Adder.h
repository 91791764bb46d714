/*
 * Carries an addition from a client proxy to a servant by two routes that share one argument
 * layout: slot 0 is the result, slots 1 and 2 the operands. The proxy hands its slots to an
 * invocation adapter, and the servant's operation table names one function for each route. One
 * route wraps the servant call in a command given to an upcall wrapper; the other reads and writes
 * the caller's slots itself. Both end in the same virtual add, so an implementation is written
 * once.
 */
#ifndef ZOT_TEST_SUPPORT_ADDER_H
#define ZOT_TEST_SUPPORT_ADDER_H

// The interface `Test::Adder { long add(in long a, in long b); }` with a
// stub and a skeleton in the shape of the CORBA::Policy skeleton, for
// collocated calls through the POA and direct ones. Adder_Impl adds, or
// forwards the call when told where.

#include <cstring>

#include "zot/invocation/Invocation_Adapter.h"
#include "zot/invocation/Stub.h"
#include "zot/policies/Object.h"
#include "zot/portable_server/Basic_SArguments.h"
#include "zot/portable_server/Caller_Arguments.h"
#include "zot/portable_server/Dynamic_Hash_OpTable.h"
#include "zot/portable_server/ForwardRequest.h"
#include "zot/portable_server/Servant_Base.h"
#include "zot/portable_server/Upcall_Command.h"
#include "zot/portable_server/Upcall_Wrapper.h"
#include "zot/requests/Basic_Arguments.h"
#include "zot/requests/ServerRequest.h"

namespace zot_test {

constexpr const char *adder_id = "IDL:Test/Adder:1.0";

// The client's proxy.
class Adder : public virtual CORBA::Object {
public:
  Adder(ZOT_Stub *stub, CORBA::Boolean collocated,
        ZOT_Abstract_ServantBase *servant)
      : CORBA::Object(stub, collocated, servant) {}

  // A new proxy sharing `obj`'s stub, the caller's; null for nil.
  static Adder *narrow(CORBA::Object_ptr obj) {
    // An object without a stub gives null just as nil does. The type is not checked here, so the
    // caller must know that the object is an Adder.
    ZOT_Stub *const stub = CORBA::is_nil(obj) ? nullptr : obj->_stubobj();
    if (stub == nullptr)
      return nullptr;
    // The new proxy needs a count of its own on the shared stub, taken before the proxy is made.
    stub->_incr_refcnt();
    return new Adder(stub, obj->_is_collocated(), obj->_servant());
  }

  CORBA::Long add(CORBA::Long a, CORBA::Long b) {
    ZOT::Ret_Basic_Argument_T<CORBA::Long> ret;
    ZOT::In_Basic_Argument_T<CORBA::Long> in_a(a);
    ZOT::In_Basic_Argument_T<CORBA::Long> in_b(b);
    ZOT::Argument *args[] = {&ret, &in_a, &in_b};
    // The first 3 counts the slots, result included; the second is the length of "add".
    ZOT::Invocation_Adapter adapter(this, args, 3, "add", 3,
                                    ZOT::ZOT_CO_THRU_POA_STRATEGY |
                                        ZOT::ZOT_CO_DIRECT_STRATEGY);
    adapter.invoke(nullptr, 0);
    return ret.retn();
  }
};

// The skeleton.
class POA_Adder : public virtual ZOT_ServantBase {
public:
  virtual CORBA::Long add(CORBA::Long a, CORBA::Long b) = 0;

  CORBA::Boolean _is_a(const char *id) override {
    return id != nullptr &&
           (std::strcmp(id, adder_id) == 0 || ZOT_ServantBase::_is_a(id));
  }
  const char *_interface_repository_id() const override { return adder_id; }
  void _dispatch(ZOT_ServerRequest &request, void *servant_upcall) override {
    synchronous_upcall_dispatch(request, servant_upcall, this);
  }

  static void add_skel(ZOT_ServerRequest &request, void *servant_upcall,
                       void *servant) {
    ZOT::Ret_Basic_SArgument_T<CORBA::Long> ret;
    ZOT::In_Basic_SArgument_T<CORBA::Long> a;
    ZOT::In_Basic_SArgument_T<CORBA::Long> b;
    ZOT::Argument *const args[] = {&ret, &a, &b};
    const ZOT::Portable_Server::Caller_Arguments chosen(request, args);
    // The void pointer must have been made from a ZOT_ServantBase pointer, as the static_cast
    // restores exactly that type. Going on to POA_Adder takes a dynamic_cast because the base is
    // virtual.
    Add_Command command(
        dynamic_cast<POA_Adder &>(*static_cast<ZOT_ServantBase *>(servant)),
        chosen);
    ZOT::Upcall_Wrapper().upcall(
        request, args, 3, command,
        static_cast<ZOT::Portable_Server::Servant_Upcall *>(servant_upcall),
        nullptr, 0);
  }

  static void add_direct(ZOT_Abstract_ServantBase *servant,
                         ZOT::Argument **args, int count) {
    using ZOT::Portable_Server::caller_holder;
    POA_Adder &adder = dynamic_cast<POA_Adder &>(*servant);
    const CORBA::Long a =
        caller_holder<ZOT::In_Basic_Argument_T<CORBA::Long>>(args, count, 1)
            .arg();
    const CORBA::Long b =
        caller_holder<ZOT::In_Basic_Argument_T<CORBA::Long>>(args, count, 2)
            .arg();
    // Assigns the sum through slot 0, which is the holder the proxy's add reads once invoke
    // returns. If the servant throws, nothing is assigned.
    caller_holder<ZOT::Ret_Basic_Argument_T<CORBA::Long>>(args, count, 0)
        .arg() = adder.add(a, b);
  }

protected:
  POA_Adder() { optable_ = &table(); }

private:
  // Holds only references to the servant and to arguments that are locals of add_skel, so it must
  // not outlive that call.
  class Add_Command : public ZOT::Upcall_Command {
  public:
    Add_Command(POA_Adder &servant,
                const ZOT::Portable_Server::Caller_Arguments &args)
        : servant_(servant), args_(args) {}
    void execute() override {
      using In = ZOT::In_Basic_Argument_T<CORBA::Long>;
      using S_In = ZOT::In_Basic_SArgument_T<CORBA::Long>;
      // Each slot is named by two types, the caller's holder and the skeleton's, since either may
      // be the one in use.
      const CORBA::Long a = args_.value<In, S_In>(1);
      const CORBA::Long b = args_.value<In, S_In>(2);
      args_.value<ZOT::Ret_Basic_Argument_T<CORBA::Long>,
                  ZOT::Ret_Basic_SArgument_T<CORBA::Long>>(0) =
          servant_.add(a, b);
    }

  private:
    POA_Adder &servant_;
    const ZOT::Portable_Server::Caller_Arguments &args_;
  };

  // Built on the first call and shared by every servant of this class. The five inherited
  // operations have no direct function, hence their null last member.
  static ZOT_Operation_Table &table() {
    static const ZOT_operation_db_entry entries[] = {
        {"add", &add_skel, &add_direct},
        {"_is_a", &ZOT_ServantBase::_is_a_thru_poa_skel, nullptr},
        {"_non_existent", &ZOT_ServantBase::_non_existent_thru_poa_skel,
         nullptr},
        {"_repository_id", &ZOT_ServantBase::_repository_id_thru_poa_skel,
         nullptr},
        {"_component", &ZOT_ServantBase::_component_thru_poa_skel, nullptr},
        {"_interface", &ZOT_ServantBase::_interface_skel, nullptr},
    };
    // The 6 must match the number of entries above.
    static ZOT_Dynamic_Hash_OpTable made(entries, 6, 16, nullptr);
    return made;
  }
};

// Adds, or forwards every call to `forward_to` once it is set.
class Adder_Impl : public POA_Adder {
public:
  explicit Adder_Impl(CORBA::Long bias = 0) : bias_(bias) {}
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
    // Counted before the forwarding test, so forwarded calls are included.
    ++calls;
    if (!CORBA::is_nil(forward_to.in()))
      throw PortableServer::ForwardRequest(forward_to.in());
    // With a bias of 10, add(2, 3) gives 15, which lets a test tell one servant from another.
    return a + b + bias_;
  }

  int calls = 0;
  CORBA::Object_var forward_to;

private:
  CORBA::Long bias_;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_ADDER_H
