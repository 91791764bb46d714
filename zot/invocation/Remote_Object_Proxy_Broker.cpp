/*
 * Asks a remote object about itself by sending it ordinary twoway requests. Apart from the
 * interface lookup, which delegates to a dynamically loaded adapter, the operations build their
 * argument list on the stack, with the result's holder in slot 0 and any input after it, and pass
 * it to invoke(), which runs an Invocation_Adapter. The holder's demarshal() reads the answer, and
 * the operation hands it back. Holders belong to a single call, so concurrent calls share none of
 * them.
 */
#include "zot/invocation/Remote_Object_Proxy_Broker.h"

#include <cstring>

#include "qel/Dynamic_Service_T.h"
#include "zot/requests/Any_Insert_Policy.h"
#include "zot/requests/Argument.h"
#include "zot/types/CORBA_String.h"
#include "zot/orb/IFR_Client_Adapter.h"
#include "zot/cdr/InputCDR.h"
#include "zot/invocation/Invocation_Adapter.h"
#include "zot/orb/ORB_Core.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"

// While this is null, ZOT_Stub::is_collocated() gives collocated references the remote broker too.
ZOT::Object_Proxy_Broker *(
    *_ZOT_Object_Proxy_Broker_Factory_function_pointer)() = nullptr;

namespace ZOT {

namespace {

// A request interceptor's view of a value goes through the Any library's
// adapter; without it the Any stays as it was.
typedef Any_Insert_Policy_AnyTypeCode_Adapter Insert;

// Any non-zero octet is true.
class Ret_Boolean : public RetArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    CORBA::Octet octet = 0;
    const bool good = cdr.read_octet(octet) && cdr.good_bit();
    value_ = octet != 0;
    return good;
  }
  void interceptor_value(CORBA::Any *any) const override {
    Insert::any_insert(any, value_);
  }
  CORBA::Boolean value() const { return value_; }

private:
  CORBA::Boolean value_ = false;
};

// Owns the string read from the reply until retn() hands it over; a string not taken is freed with
// the holder.
class Ret_String : public RetArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    return cdr.read_string(value_.out()) && cdr.good_bit();
  }
  void interceptor_value(CORBA::Any *any) const override {
    Insert::any_insert(any, value_.in());
  }
  // The string, now the caller's.
  char *retn() { return value_._retn(); }

private:
  CORBA::String_var value_;
};

class Ret_Object : public RetArgument {
public:
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    CORBA::Object_ptr obj = nullptr;
    const bool good = (cdr >> obj) && cdr.good_bit();
    // Assigning a plain pointer to an Object_var takes over its reference without duplicating it,
    // so the extracted reference is counted once.
    value_ = obj;
    return good;
  }
  // The reference, now the caller's.
  CORBA::Object_ptr retn() { return value_._retn(); }

private:
  CORBA::Object_var value_;
};

// Borrows the caller's string.
class In_String : public InArgument {
public:
  explicit In_String(const char *value) : value_(value) {}
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override {
    // A CDR string cannot be null, so a null type id goes out as the empty string.
    return cdr << (value_ != nullptr ? value_ : "");
  }
  void interceptor_value(CORBA::Any *any) const override {
    Insert::any_insert(any, value_);
  }

private:
  const char *value_;
};

// One synchronous twoway request without user exceptions, collocated
// only through the object adapter.
void invoke(CORBA::Object_ptr target, const char *operation, Argument **args,
            int count) {
  Invocation_Adapter adapter(target, args, count, operation,
                             std::strlen(operation), ZOT_CO_THRU_POA_STRATEGY);
  adapter.invoke(nullptr, 0);
}

} // namespace

CORBA::Boolean Remote_Object_Proxy_Broker::_is_a(CORBA::Object_ptr target,
                                                 const char *type_id) {
  Ret_Boolean result;
  In_String id(type_id);
  // The return value's holder comes first and the parameter follows, so the count passed is 2 here
  // and 1 for the operations without parameters.
  Argument *args[] = {&result, &id};
  invoke(target, "_is_a", args, 2);
  return result.value();
}

CORBA::Boolean
Remote_Object_Proxy_Broker::_non_existent(CORBA::Object_ptr target) {
  Ret_Boolean result;
  Argument *args[] = {&result};
  invoke(target, "_non_existent", args, 1);
  return result.value();
}

CORBA::Object_ptr
Remote_Object_Proxy_Broker::_get_interface(CORBA::Object_ptr target) {
  ZOT_IFR_Client_Adapter *const adapter =
      QEL_Dynamic_Service<ZOT_IFR_Client_Adapter>::instance(
          ZOT_ORB_Core::ifr_client_adapter_name());
  // The adapter is optional; its absence is reported before anything is asked of the target, hence
  // COMPLETED_NO.
  if (adapter == nullptr)
    throw CORBA::INTF_REPOS(0, CORBA::COMPLETED_NO);
  return adapter->get_remote_interface(target);
}

CORBA::Object_ptr
Remote_Object_Proxy_Broker::_get_component(CORBA::Object_ptr target) {
  Ret_Object result;
  Argument *args[] = {&result};
  invoke(target, "_component", args, 1);
  // retn() empties the holder, so its destructor does not release the reference that the caller
  // now owns.
  return result.retn();
}

char *Remote_Object_Proxy_Broker::_repository_id(CORBA::Object_ptr target) {
  Ret_String result;
  Argument *args[] = {&result};
  invoke(target, "_repository_id", args, 1);
  return result.retn();
}

// Concurrent first calls wait for one construction and get the same pointer, which callers must
// not delete.
Remote_Object_Proxy_Broker *the_zot_remote_object_proxy_broker() {
  // Stateless and never destroyed: references may be used during exit.
  static Remote_Object_Proxy_Broker *const broker =
      new Remote_Object_Proxy_Broker;
  return broker;
}

} // namespace ZOT
