#ifndef ZOT_TEST_SUPPORT_COLLOCATED_SERVANT_H
#define ZOT_TEST_SUPPORT_COLLOCATED_SERVANT_H

// A servant of `long add(in long a, in long b) raises (Declared)` for
// collocated calls straight to the servant: its upcall gets the stub's
// argument objects themselves (which note any attempt to marshal them) and
// returns the sum, raises, or forwards as the test says. Add_Call makes
// one call through the invocation adapter and tells what reached the
// caller; collocated_reference makes a reference whose calls go to a
// servant of this process.

#include <cstdio>
#include <stdexcept>
#include <string>

#include "qel/Service_Config.h"
#include "zot/policies/Abstract_ServantBase.h"
#include "zot/requests/Argument.h"
#include "zot/types/Exception_Data.h"
#include "support/ORB_Core_Doubles.h"
#include "zot/invocation/Invocation_Adapter.h"
#include "zot/invocation/MProfile.h"
#include "zot/invocation/Stub.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/types/SystemException.h"
#include "zot/types/UserException.h"

namespace zot_test {

template <int N> class Test_Exception : public CORBA::UserException {
public:
  static const char *id() {
    return N == 0 ? "IDL:Test/Declared:1.0" : "IDL:Test/Undeclared:1.0";
  }
  Test_Exception() : UserException(id(), N == 0 ? "Declared" : "Undeclared") {}
  void _raise() const override { throw *this; }
  void _zot_encode(ZOT_OutputCDR &) const override {}
  void _zot_decode(ZOT_InputCDR &) override {}
  CORBA::Exception *_zot_duplicate() const override {
    return new Test_Exception(*this);
  }
  static CORBA::UserException *alloc() { return new Test_Exception; }
};
using Declared = Test_Exception<0>;
using Undeclared = Test_Exception<1>;

// The operation `long add(in long a, in long b) raises (Declared)`.
const ZOT::Exception_Data add_exceptions[] = {
    {Declared::id(), &Declared::alloc, nullptr}};

// Arguments that note any attempt to marshal them: a collocated call
// hands them over as they are.
struct Marshal_Watch {
  bool touched = false;
};
class Long_In : public ZOT::InArgument {
public:
  Long_In(CORBA::Long value, Marshal_Watch &watch)
      : value(value), watch_(watch) {}
  CORBA::Boolean marshal(ZOT_OutputCDR &) override {
    return watch_.touched = true, false;
  }
  const CORBA::Long value;

private:
  Marshal_Watch &watch_;
};
class Long_Ret : public ZOT::RetArgument {
public:
  explicit Long_Ret(Marshal_Watch &watch) : watch_(watch) {}
  CORBA::Boolean demarshal(ZOT_InputCDR &) override {
    return watch_.touched = true, false;
  }
  CORBA::Long value = 0;

private:
  Marshal_Watch &watch_;
};

enum Act {
  RETURN,
  RAISE_DECLARED,
  RAISE_UNDECLARED,
  RAISE_BAD_PARAM,
  RAISE_NON_CORBA,
  FORWARD
};

// A servant whose collocated upcall runs `add` or does what `act` says.
class Servant_Double : public ZOT_Abstract_ServantBase {
public:
  explicit Servant_Double(Act act) : act_(act) {}

  CORBA::Object_ptr forward_to = nullptr; // duplicated on each forward
  int calls = 0;
  // What the last upcall was given.
  CORBA::Object_ptr seen_target = nullptr;
  ZOT::Argument **seen_args = nullptr;
  int seen_count = 0;
  std::string seen_op;
  ZOT::Collocation_Strategy seen_strategy = ZOT::ZOT_CS_REMOTE_STRATEGY;
  // The calling thread's service configuration during the last upcall.
  QEL_Service_Gestalt *seen_configuration = nullptr;

  void _collocated_dispatch(CORBA::Object_ptr obj,
                            CORBA::Object_out forward_obj, bool &is_forwarded,
                            ZOT::Argument **args, int num_args, const char *op,
                            size_t op_len,
                            ZOT::Collocation_Strategy strategy) override {
    ++calls;
    seen_target = obj;
    seen_args = args;
    seen_count = num_args;
    seen_op.assign(op, op_len);
    seen_strategy = strategy;
    seen_configuration = QEL_Service_Config::current();
    if (act_ == FORWARD) {
      forward_obj = CORBA::Object::_duplicate(forward_to);
      is_forwarded = true;
      return;
    }
    run(args);
  }

  // `add`, or the exception `act` names.
  void run(ZOT::Argument **args) const {
    switch (act_) {
    case RETURN:
    case FORWARD:
      static_cast<Long_Ret *>(args[0])->value =
          static_cast<Long_In *>(args[1])->value +
          static_cast<Long_In *>(args[2])->value;
      return;
    case RAISE_DECLARED:
      throw Declared();
    case RAISE_UNDECLARED:
      throw Undeclared();
    case RAISE_BAD_PARAM:
      throw CORBA::BAD_PARAM(7, CORBA::COMPLETED_YES);
    case RAISE_NON_CORBA:
      throw std::runtime_error("not CORBA");
    }
  }

  CORBA::Boolean _is_a(const char *) override { return false; }
  CORBA::Boolean _non_existent() override { return false; }
  CORBA::InterfaceDef_ptr _get_interface() override { return nullptr; }
  CORBA::Object_ptr _get_component() override { return nullptr; }
  char *_repository_id() override { return nullptr; }
  void _add_ref() override {}
  void _remove_ref() override {}
  CORBA::ULong _refcount_value() const override { return 1; }
  ZOT_Stub *_create_stub() override { return nullptr; }
  int _find(const char *, ZOT_Skeleton &, size_t) override { return -1; }
  int _find(const char *, ZOT_Collocated_Skeleton &, ZOT::Collocation_Strategy,
            size_t) override {
    return -1;
  }
  void _dispatch(ZOT_ServerRequest &, void *) override {}
  const char *_interface_repository_id() const override { return nullptr; }

private:
  const Act act_;
};

// One call of `add(2, 3)` through the invocation adapter.
struct Add_Call {
  Marshal_Watch watch;
  Long_Ret ret{watch};
  Long_In a{2, watch}, b{3, watch};
  ZOT::Argument *args[3] = {&ret, &a, &b};

  // What the call came to: "returned <value>" or the exception that
  // reached the caller.
  std::string run(CORBA::Object_ptr target, int opportunity,
                  ZOT::Invocation_Type type) {
    ZOT::Invocation_Adapter adapter(target, args, 3, "add", 3, opportunity,
                                    type);
    try {
      adapter.invoke(add_exceptions, 1);
      return "returned " + std::to_string(ret.value);
    } catch (const CORBA::SystemException &e) {
      char minor[16];
      std::snprintf(minor, sizeof minor, "0x%X", e.minor());
      return std::string(e._name()) + " " + minor +
             (e.completed() == CORBA::COMPLETED_MAYBE ? " MAYBE"
              : e.completed() == CORBA::COMPLETED_YES ? " YES"
                                                      : " NO");
    } catch (const CORBA::UserException &e) {
      return e._name();
    } catch (const std::exception &e) {
      return e.what();
    }
  }
};

// A reference of `orb` to `servant` (which stays the caller's), published
// at `endpoint`, a name no acceptor has: calls go straight to the servant.
inline CORBA::Object_var
collocated_reference(CORBA::ORB_ptr orb, ZOT_Abstract_ServantBase &servant,
                     const char *endpoint = "iiop://here:1",
                     const char *type_id = "IDL:Test/Calc:1.0") {
  ZOT_MProfile profiles(1);
  profiles.give_profile(new Named_Profile(endpoint));
  ZOT_Stub *const stub = orb->orb_core()->create_stub(type_id, profiles);
  stub->servant_orb(orb);
  return CORBA::Object_var(new CORBA::Object(stub, true, &servant));
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_COLLOCATED_SERVANT_H
