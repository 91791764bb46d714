// The compact form: the kinds that are their own compact form, the errors
// when the TypeCode factory service is missing, and what the kinds that
// need it pass to it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Dynamic_TypeCodes.h"
#include "qel/Intrusive_Auto_Ptr.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Static_Svc_Descriptor.h"
#include "zot/types/SystemException.h"
#include "support/TypeCodeFactory_Double.h"
#include "zot/any_typecode/TypeCode_Factory.h"

namespace {

using namespace zot_test;

// Builds what it is asked for as an ordinary run-time TypeCode and keeps
// the last call's kind and names.
class Recording_Factory : public TypeCodeFactory_Double {
public:
  // These three fields describe the latest call only. When members are compacted through the
  // factory too, the outer type is built last, because it needs its finished members, so its call
  // is the one left here.
  std::string last_call;
  std::string last_name;
  std::vector<std::string> last_member_names;

  using TypeCodeFactory_Double::create_enum_tc;
  using TypeCodeFactory_Double::create_struct_tc;
  using TypeCodeFactory_Double::create_value_tc;

  // make_alias takes its own reference to the original, so the caller's reference stays with the
  // caller.
  TC create_alias_tc(Id id, Id name, TC original) override {
    record("alias", name);
    return make_alias(id, name, original);
  }
  TC create_value_box_tc(Id id, Id name, TC boxed) override {
    record("value_box", name);
    return make_alias(id, name, boxed, CORBA::tk_value_box);
  }
  TC create_interface_tc(Id id, Id name) override {
    return interface("interface", CORBA::tk_objref, id, name);
  }
  TC create_native_tc(Id id, Id name) override {
    return interface("native", CORBA::tk_native, id, name);
  }
  TC create_abstract_interface_tc(Id id, Id name) override {
    return interface("abstract_interface", CORBA::tk_abstract_interface, id,
                     name);
  }
  TC create_local_interface_tc(Id id, Id name) override {
    return interface("local_interface", CORBA::tk_local_interface, id, name);
  }
  TC create_component_tc(Id id, Id name) override {
    return interface("component", CORBA::tk_component, id, name);
  }
  TC create_home_tc(Id id, Id name) override {
    return interface("home", CORBA::tk_home, id, name);
  }
  TC create_enum_tc(Id id, Id name, const char *const *members,
                    CORBA::ULong count) override {
    // Recording comes first because it empties last_member_names, which is filled next.
    record("enum", name);
    std::vector<const char *> names(members, members + count);
    last_member_names.assign(members, members + count);
    return make_enum(id, name, names);
  }
  // Serves structs and exceptions alike, told apart by kind. The pairs in m only borrow from
  // fields, which is enough because make_struct copies the names and duplicates the TypeCodes
  // before it returns.
  TC create_struct_tc(CORBA::TCKind kind, Id id, Id name,
                      const Struct_Field *fields, CORBA::ULong count) override {
    record("struct", name);
    Members m;
    for (CORBA::ULong i = 0; i < count; ++i) {
      last_member_names.push_back(fields[i].name.in());
      m.push_back({fields[i].name.in(), fields[i].type.in()});
    }
    return make_struct(id, name, m, kind);
  }
  // Serves values and events. Modifier, concrete base and visibilities go into the result as they
  // came, so a test can read back from the compact form what was handed to the factory.
  TC create_value_tc(CORBA::TCKind kind, Id id, Id name,
                     CORBA::ValueModifier modifier, TC concrete_base,
                     const Value_Field *fields, CORBA::ULong count) override {
    record("value", name);
    std::vector<Value_Member> m;
    for (CORBA::ULong i = 0; i < count; ++i) {
      last_member_names.push_back(fields[i].name.in());
      m.push_back(
          {fields[i].name.in(), fields[i].type.in(), fields[i].visibility});
    }
    return make_value(id, name, modifier, concrete_base, m, kind);
  }

private:
  // Common body of the six operations that take just an id and a name. The new object's first
  // reference goes to the caller.
  TC interface(const char *call, CORBA::TCKind kind, Id id, Id name) {
    record(call, name);
    return new ZOT::TypeCode::Dynamic_Objref(kind, id, name);
  }
  // Clearing the member names keeps those of an earlier enum, struct or value from being taken for
  // the current call's.
  void record(const char *call, const char *name) {
    last_call = call;
    last_name = name;
    last_member_names.clear();
  }
};

} // namespace

// Supplies _make_Recording_Factory, which the service descriptor further down refers to.
QEL_FACTORY_DEFINE(Recording_Factory)

namespace {

// One or more TypeCodes of each kind whose compact form has to be built by the factory. The local
// alias may go at the return, since the struct, exception and value made over it hold references
// of their own.
std::vector<CORBA::TypeCode_var> needing_the_factory() {
  CORBA::TypeCode_var const alias(
      make_alias("IDL:A:1.0", "A", CORBA::_tc_long));
  std::vector<CORBA::TypeCode_var> v;
  v.emplace_back(make_alias("IDL:A:1.0", "A", CORBA::_tc_long));
  v.emplace_back(
      make_alias("IDL:B:1.0", "B", CORBA::_tc_long, CORBA::tk_value_box));
  v.emplace_back(make_enum("IDL:E:1.0", "E", {"a", "b"}));
  v.emplace_back(make_struct("IDL:S:1.0", "S", {{"x", alias.in()}}));
  v.emplace_back(
      make_struct("IDL:X:1.0", "X", {{"x", alias.in()}}, CORBA::tk_except));
  v.emplace_back(
      make_value("IDL:V:1.0", "V", 0, CORBA::_tc_null, {{"m", alias.in(), 1}}));
  v.emplace_back(
      make_value("IDL:EV:1.0", "EV", 0, CORBA::_tc_null, {}, CORBA::tk_event));
  for (CORBA::TCKind k :
       {CORBA::tk_objref, CORBA::tk_native, CORBA::tk_abstract_interface,
        CORBA::tk_local_interface, CORBA::tk_component, CORBA::tk_home})
    v.emplace_back(new ZOT::TypeCode::Dynamic_Objref(k, "IDL:I:1.0", "I"));
  // A library constant next to the run-time object references above. It is duplicated because the
  // TypeCode_var releases what it holds.
  v.emplace_back(CORBA::TypeCode::_duplicate(CORBA::_tc_Object));
  return v;
}

TEST(Compact_TypeCode, SimpleKindsAreTheirOwnCompactForm) {
  CORBA::TypeCode_var const l(CORBA::_tc_long->get_compact_typecode());
  CORBA::TypeCode_var const s(CORBA::_tc_short->get_compact_typecode());
  EXPECT_EQ(CORBA::tk_long, l->kind());
  EXPECT_EQ(CORBA::tk_short, s->kind());

  CORBA::TypeCode_var const alias(
      make_alias("IDL:A:1.0", "A", CORBA::_tc_long));
  std::vector<CORBA::TypeCode_var> own;
  // An alias needs the factory, yet this sequence over one does not: the sequence returns itself
  // and leaves its content uncompacted. No factory is installed in this test, so an attempt to
  // compact the alias would raise.
  own.emplace_back(make_sequence(alias.in(), 3));
  own.emplace_back(new ZOT::TypeCode::Dynamic_String(CORBA::tk_wstring, 4));
  own.emplace_back(new ZOT::TypeCode::Dynamic_Fixed(5, 1));
  own.emplace_back(CORBA::TypeCode::_duplicate(CORBA::_tc_string));
  for (CORBA::TypeCode_var &tc : own) {
    CORBA::TypeCode_var const compact(tc->get_compact_typecode());
    // The same object is required, not merely an equal one.
    EXPECT_EQ(tc.in(), compact.in());
    // The compact form holds its own reference.
    tc = nullptr;
    EXPECT_TRUE(compact->equal(compact.in()));
  }
}

TEST(Compact_TypeCode, WithoutTheFactoryAliasesRaiseInitializeOthersInternal) {
  for (const CORBA::TypeCode_var &tc : needing_the_factory()) {
    SCOPED_TRACE(tc->kind());
    // Value boxes belong with aliases here because make_alias builds both, as Dynamic_Alias
    // objects that differ in kind.
    const bool alias =
        tc->kind() == CORBA::tk_alias || tc->kind() == CORBA::tk_value_box;
    try {
      CORBA::TypeCode_var const compact(tc->get_compact_typecode());
      // Reached only when nothing was thrown; without it a silent success would pass the test.
      ADD_FAILURE() << "no exception";
    } catch (const CORBA::INITIALIZE &e) {
      EXPECT_TRUE(alias);
      EXPECT_EQ(0U, e.minor());
      EXPECT_EQ(CORBA::COMPLETED_NO, e.completed());
    } catch (const CORBA::INTERNAL &e) {
      EXPECT_FALSE(alias);
      EXPECT_EQ(0U, e.minor());
      EXPECT_EQ(CORBA::COMPLETED_NO, e.completed());
    }
  }
}

// The service name is what the library's lookup goes by, so it has to match exactly for
// typecode_factory to find this object.
QEL_Static_Svc_Descriptor recording_factory = {
    "TypeCodeFactory_Adapter", SVC_OBJ_T, _make_Recording_Factory,
    DELETE_OBJECT | DELETE_SELF, 1};

// The factory operation each kind needing the factory is built by.
std::string expected_call(CORBA::TCKind kind) {
  // Exceptions share the struct operation and events the value operation, since the kind travels
  // as an argument. The default stands for tk_objref; a kind added to needing_the_factory without
  // a case here would be expected to arrive as "interface".
  switch (kind) {
  case CORBA::tk_alias:
    return "alias";
  case CORBA::tk_value_box:
    return "value_box";
  case CORBA::tk_enum:
    return "enum";
  case CORBA::tk_struct:
  case CORBA::tk_except:
    return "struct";
  case CORBA::tk_value:
  case CORBA::tk_event:
    return "value";
  case CORBA::tk_native:
    return "native";
  case CORBA::tk_abstract_interface:
    return "abstract_interface";
  case CORBA::tk_local_interface:
    return "local_interface";
  case CORBA::tk_component:
    return "component";
  case CORBA::tk_home:
    return "home";
  default:
    return "interface";
  }
}

TEST(Compact_TypeCode, TheFactoryGetsEmptyNamesAndCompactMembers) {
  // The factory is registered in a service repository of this test's own, which keeps the test
  // without a factory valid whichever of them runs first. The guard is declared after the
  // repository, so it is undone while the repository still exists.
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> own(
      new QEL_Service_Gestalt(16, true, true));
  ASSERT_EQ(0, own->process_directive(recording_factory));
  QEL_Service_Config_Guard current(own.get());
  // Casting to a reference throws if some other factory is found, so the checks below cannot run
  // against the wrong one.
  auto &factory =
      dynamic_cast<Recording_Factory &>(ZOT::TypeCode::typecode_factory(true));

  for (const CORBA::TypeCode_var &tc : needing_the_factory()) {
    SCOPED_TRACE(tc->kind());
    CORBA::TypeCode_var const compact(tc->get_compact_typecode());
    EXPECT_EQ(tc->kind(), compact->kind());
    // The id survives compaction; only the names are emptied.
    EXPECT_STREQ(tc->id(), compact->id());
    EXPECT_EQ("", factory.last_name);
    // Has nothing to check for kinds without members, such as interfaces and aliases.
    for (const std::string &name : factory.last_member_names)
      EXPECT_EQ("", name);
    // Equivalence is asked for, not equality, because equality also compares the names that
    // compaction has dropped.
    EXPECT_TRUE(compact->equivalent(tc.in()));
    EXPECT_EQ(expected_call(tc->kind()), factory.last_call);
  }
  // Members are compacted: the struct's alias member arrives as an alias
  // without a name.
  CORBA::TypeCode_var const alias(
      make_alias("IDL:A:1.0", "A", CORBA::_tc_long));
  // Compacting S makes two factory calls: "alias" for the member A, then "struct" with that result
  // as the type of its single field. The member is read back from the result because last_call and
  // last_name keep only the second.
  CORBA::TypeCode_var const s(
      make_struct("IDL:S:1.0", "S", {{"x", alias.in()}}));
  CORBA::TypeCode_var const compact(s->get_compact_typecode());
  CORBA::TypeCode_var const member(compact->member_type(0));
  EXPECT_EQ(CORBA::tk_alias, member->kind());
  EXPECT_STREQ("", member->name());
  // A value's concrete base is passed as it is.
  CORBA::TypeCode_var const base(
      make_value("IDL:Base:1.0", "Base", 0, CORBA::_tc_null, {}));
  CORBA::TypeCode_var const v(make_value("IDL:V:1.0", "V", 0, base.in(), {}));
  CORBA::TypeCode_var const cv(v->get_compact_typecode());
  CORBA::TypeCode_var const cv_base(cv->concrete_base_type());
  // Address equality shows that the base was neither rebuilt nor stripped of its name, unlike the
  // members.
  EXPECT_EQ(base.in(), cv_base.in());
}

} // namespace
