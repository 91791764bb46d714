/*
 * Routes each factory operation to one private helper that throws, so a call a test did not plan
 * for surfaces as a CORBA exception instead of a made-up TypeCode. Calls made through the adapter
 * reach a derived class's overrides by virtual dispatch, while the operations it leaves alone go
 * on throwing. No state is kept, so neither the arguments nor the order of calls changes the
 * outcome.
 */
#ifndef ZOT_TEST_TYPECODEFACTORY_DOUBLE_H
#define ZOT_TEST_TYPECODEFACTORY_DOUBLE_H

// A TypeCode factory whose every operation raises NO_IMPLEMENT: tests
// derive from it and override what they expect to be called.

#include "zot/orb/TypeCodeFactory_Adapter.h"
#include "zot/types/SystemException.h"

namespace zot_test {

// Every operation is marked `override`, so a signature changed in the adapter stops the build here
// rather than leaving a stray overload that is never called.
class TypeCodeFactory_Double : public ZOT_TypeCodeFactory_Adapter {
public:
  TC create_struct_tc(Id, Id, const CORBA::StructMemberSeq &) override {
    return unexpected();
  }
  TC create_union_tc(Id, Id, TC, const CORBA::UnionMemberSeq &) override {
    return unexpected();
  }
  TC create_enum_tc(Id, Id, const CORBA::EnumMemberSeq &) override {
    return unexpected();
  }
  TC create_alias_tc(Id, Id, TC) override { return unexpected(); }
  TC create_exception_tc(Id, Id, const CORBA::StructMemberSeq &) override {
    return unexpected();
  }
  TC create_interface_tc(Id, Id) override { return unexpected(); }
  TC create_string_tc(CORBA::ULong) override { return unexpected(); }
  TC create_wstring_tc(CORBA::ULong) override { return unexpected(); }
  TC create_fixed_tc(CORBA::UShort, CORBA::UShort) override {
    return unexpected();
  }
  TC create_sequence_tc(CORBA::ULong, TC) override { return unexpected(); }
  TC create_array_tc(CORBA::ULong, TC) override { return unexpected(); }
  TC create_value_tc(Id, Id, CORBA::ValueModifier, TC,
                     const CORBA::ValueMemberSeq &) override {
    return unexpected();
  }
  TC create_value_box_tc(Id, Id, TC) override { return unexpected(); }
  TC create_native_tc(Id, Id) override { return unexpected(); }
  TC create_recursive_tc(Id) override { return unexpected(); }
  TC create_abstract_interface_tc(Id, Id) override { return unexpected(); }
  TC create_local_interface_tc(Id, Id) override { return unexpected(); }
  TC create_component_tc(Id, Id) override { return unexpected(); }
  TC create_home_tc(Id, Id) override { return unexpected(); }
  TC create_event_tc(Id, Id, CORBA::ValueModifier, TC,
                     const CORBA::ValueMemberSeq &) override {
    return unexpected();
  }
  // Shares its name with the sequence form above. A derived class that declares just one of the
  // two hides the other for calls made on the derived type itself; calls through the adapter still
  // find both. The struct and value pairs behave alike.
  TC create_enum_tc(Id, Id, const char *const *, CORBA::ULong) override {
    return unexpected();
  }
  // The kind is not examined: whichever one is passed, the call throws.
  TC create_struct_tc(CORBA::TCKind, Id, Id, const Struct_Field *,
                      CORBA::ULong) override {
    return unexpected();
  }
  TC create_value_tc(CORBA::TCKind, Id, Id, CORBA::ValueModifier, TC,
                     const Value_Field *, CORBA::ULong) override {
    return unexpected();
  }

private:
  // Declared to return TC though it never returns, so each operation can be a single return
  // statement. COMPLETED_NO tells the caller that no work was done. Being private, it cannot be
  // called from a derived class's override.
  static TC unexpected() { throw CORBA::NO_IMPLEMENT(0, CORBA::COMPLETED_NO); }
};

} // namespace zot_test

#endif // ZOT_TEST_TYPECODEFACTORY_DOUBLE_H
