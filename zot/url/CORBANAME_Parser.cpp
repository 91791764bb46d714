/*
 * Resolves a "corbaname:" string in two steps, first the naming context and then the name within
 * it. parse_string rewrites the part before '#' as a "corbaloc:" string and hands it to the ORB,
 * checks the type of the object it gets, and passes the name to a helper. The helper builds the
 * "resolve_str" request by hand from two small argument classes, one marshaling the name and one
 * receiving the reference.
 */
#include "zot/url/CORBANAME_Parser.h"

#include <cstring>

#include "qel/Log_Msg.h"
#include "zot/requests/Any_Insert_Policy.h"
#include "zot/requests/Argument.h"
#include "zot/types/Debug.h"
#include "zot/cdr/InputCDR.h"
#include "zot/invocation/Invocation_Adapter.h"
#include "zot/orb/ORB.h"
#include "zot/policies/Object.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"

namespace {

const char prefix[] = "corbaname:";
const size_t prefix_length = sizeof prefix - 1;
const char naming_context_ext[] = "IDL:omg.org/CosNaming/NamingContextExt:1.0";

} // namespace

bool ZOT_CORBANAME_Parser::match_prefix(const char *ior_string) const {
  return std::strncmp(ior_string, prefix, prefix_length) == 0;
}

CORBA::Object_ptr ZOT_CORBANAME_Parser::parse_string(const char *ior,
                                                     CORBA::ORB_ptr orb) {
  const char *const rest = ior + prefix_length;
  // The first '#' splits the string, so any later one belongs to the name: ":host#a#b" gives the
  // address "corbaloc::host" and the name "a#b".
  const char *const hash = std::strchr(rest, '#');
  QEL_String_Base<char> address("corbaloc:");
  if (hash != nullptr)
    address.append(rest, static_cast<size_t>(hash - rest));
  else
    address += rest;
  QEL_String_Base<char> name(hash != nullptr ? hash + 1 : "");
  try {
    CORBA::Object_var context = orb->string_to_object(address.c_str());
    if (CORBA::is_nil(context.in())) {
      ZOTLIB_LOG(LM_ERROR, "Cannot resolve Naming Service: CORBANAME_Parser\n");
      return CORBA::Object::_nil();
    }
    // The helper calls the operation by its name alone, so an object of another type has to be
    // turned away here.
    if (!context->_is_a(naming_context_ext)) {
      ZOTLIB_LOG(LM_ERROR, "Cannot narrow Naming Service: CORBANAME_Parser\n");
      return CORBA::Object::_nil();
    }
    // Both a missing '#' and one with nothing after it end here; _retn passes the reference on
    // before the _var could release it.
    if (name.length() == 0)
      return context._retn();
    return parse_string_dynamic_request_helper(context.in(), name);
  } catch (const CORBA::SystemException &e) {
    if (ZOT_debug_level > 3)
      e._zot_print_exception("CORBANAME_Parser");
    return CORBA::Object::_nil();
  }
}

namespace {

// The name, borrowed from the caller.
class In_Name : public ZOT::InArgument {
public:
  // Only the pointer is kept, so the string must outlive the invocation.
  explicit In_Name(const char *name) : name_(name) {}
  CORBA::Boolean marshal(ZOT_OutputCDR &cdr) override { return cdr << name_; }
  void interceptor_value(CORBA::Any *any) const override {
    ZOT::Any_Insert_Policy_AnyTypeCode_Adapter::any_insert(any, name_);
  }

private:
  const char *name_;
};

// The resolved reference, the caller's once taken.
class Ret_Object : public ZOT::RetArgument {
public:
  ~Ret_Object() override { CORBA::release(object_); }
  CORBA::Boolean demarshal(ZOT_InputCDR &cdr) override {
    // Dropping the old reference first means a repeated demarshal does not leak it.
    CORBA::release(object_);
    object_ = CORBA::Object::_nil();
    return cdr >> object_;
  }
  void interceptor_value(CORBA::Any *) const override {
    ZOTLIB_TRACE(2, LM_DEBUG,
                 "ZOT (%P|%t) - Cannot insert a vanilla CORBA "
                 "Object into an Any for returning the return "
                 "value.\n");
  }
  CORBA::Object_ptr retn() {
    CORBA::Object_ptr const object = object_;
    // Leaving nil behind keeps the destructor from releasing what the caller now owns.
    object_ = CORBA::Object::_nil();
    return object;
  }

private:
  CORBA::Object_ptr object_ = CORBA::Object::_nil();
};

} // namespace

CORBA::Object_ptr ZOT_CORBANAME_Parser::parse_string_dynamic_request_helper(
    CORBA::Object_ptr naming_context, QEL_String_Base<char> &name) {
  Ret_Object result;
  In_Name in_name(name.c_str());
  // The return value takes the first slot and the parameter follows; 11 below is the length of
  // "resolve_str".
  ZOT::Argument *args[] = {&result, &in_name};
  ZOT::Invocation_Adapter call(naming_context, args, 2, "resolve_str", 11,
                               ZOT::ZOT_CO_THRU_POA_STRATEGY);
  call.invoke(nullptr, 0);
  return result.retn();
}

QEL_STATIC_SVC_DEFINE(ZOT_CORBANAME_Parser, "CORBANAME_Parser", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_CORBANAME_Parser)
