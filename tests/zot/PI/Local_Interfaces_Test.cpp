// The thirteen local interfaces of the interceptor, codec and
// bidirectional-policy modules: which ids each accepts, narrowing by type
// only (never asking a remote object), and no stream form.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/Local_Interface_Doubles.h"
#include "support/PICurrent_ORB.h"
#include "support/Test_ORB.h"
#include "zot/PI/ClientRequestInfo.h"
#include "zot/PI/PICurrent.h"
#include "zot/PI/ProcessingModePolicy.h"
#include "zot/PI/RequestInfo.h"
#include "zot/cdr/OutputCDR.h"

namespace {

namespace PI = PortableInterceptor;

#define OMG "IDL:omg.org/"
#define PI_ID(N) OMG "PortableInterceptor/" N ":1.0"
const char *const local_object = OMG "CORBA/LocalObject:1.0";
const char *const object = OMG "CORBA/Object:1.0";

struct Interface_Case {
  const char *name;
  // The object to ask, one reference for the test.
  std::function<CORBA::Object_ptr()> make;
  // The interface's own _is_a, asked of that object.
  std::function<CORBA::Boolean(CORBA::Object_ptr, const char *)> is_a;
  // The interface's own repository id.
  std::function<const char *(CORBA::Object_ptr)> own_id;
  // Its _narrow of the object, as a plain reference.
  std::function<CORBA::Object_ptr(CORBA::Object_ptr)> narrow;
  std::vector<const char *> accepted; // bases, itself; then LocalObject, Object
  const char *sibling;                // an id it must refuse
};

template <class I>
Interface_Case row(const char *name, std::function<CORBA::Object_ptr()> make,
                   std::vector<const char *> accepted, const char *sibling) {
  return {
      name,
      std::move(make),
      [](CORBA::Object_ptr o, const char *id) {
        return dynamic_cast<I *>(o)->I::_is_a(id);
      },
      [](CORBA::Object_ptr o) {
        return dynamic_cast<I *>(o)->I::_interface_repository_id();
      },
      [](CORBA::Object_ptr o) -> CORBA::Object_ptr { return I::_narrow(o); },
      std::move(accepted),
      sibling};
}

using zot_test::Bare_Invocation;

class PI_Local_Interfaces : public ::testing::Test {
protected:
  PI_Local_Interfaces() { current->initialize(1); }

  std::vector<Interface_Case> cases() {
    using namespace zot_test;
    auto init_info = [] { return new ORB_Init_Info_Double; };
    auto interceptor = [] { return new Client_Interceptor_Double; };
    return {
        row<PI::ORBInitInfo>("ORBInitInfo", init_info, {PI_ID("ORBInitInfo")},
                             PI_ID("ORBInitializer")),
        row<PI::ORBInitInfo_3_1>(
            "ORBInitInfo_3_1", init_info,
            {PI_ID("ORBInitInfo"), PI_ID("ORBInitInfo_3_1")},
            PI_ID("Interceptor")),
        row<PI::ORBInitializer>(
            "ORBInitializer", [] { return new ORB_Initializer_Double; },
            {PI_ID("ORBInitializer")}, PI_ID("ORBInitInfo")),
        row<PI::Interceptor>("Interceptor", interceptor, {PI_ID("Interceptor")},
                             PI_ID("ClientRequestInterceptor")),
        row<PI::ClientRequestInterceptor>(
            "ClientRequestInterceptor", interceptor,
            {PI_ID("Interceptor"), PI_ID("ClientRequestInterceptor")},
            PI_ID("ClientRequestInfo")),
        row<PI::Current>(
            "Current", [this] { return PI::Current::_duplicate(current); },
            {OMG "CORBA/Current:1.0", PI_ID("Current")}, PI_ID("RequestInfo")),
        row<PI::RequestInfo>(
            "RequestInfo", [this] { return request_info(); },
            {PI_ID("RequestInfo")}, PI_ID("ClientRequestInterceptor")),
        row<PI::ClientRequestInfo>(
            "ClientRequestInfo", [this] { return request_info(); },
            {PI_ID("RequestInfo"), PI_ID("ClientRequestInfo")},
            PI_ID("ClientRequestInterceptor")),
        row<PI::PolicyFactory>(
            "PolicyFactory", [] { return new Policy_Factory_Double; },
            {PI_ID("PolicyFactory")}, OMG "CORBA/Policy:1.0"),
        row<PI::ProcessingModePolicy>(
            "ProcessingModePolicy",
            [] { return new ZOT_ProcessingModePolicy(PI::LOCAL_ONLY); },
            {OMG "CORBA/Policy:1.0",
             "IDL:PortableInterceptor/ProcessingModePolicy:1.0"},
            PI_ID("ProcessingModePolicy")),
        row<IOP::Codec>(
            "Codec", [] { return new Codec_Double; }, {OMG "IOP/Codec:1.0"},
            OMG "IOP/CodecFactory:1.0"),
        row<IOP::CodecFactory>(
            "CodecFactory", [] { return new Codec_Factory_Double; },
            {OMG "IOP/CodecFactory:1.0"}, OMG "IOP/Codec:1.0"),
        row<BiDirPolicy::BidirectionalPolicy>(
            "BidirectionalPolicy", [] { return new Bidir_Policy_Double; },
            {OMG "CORBA/Policy:1.0", OMG "BiDirPolicy/BidirectionalPolicy:1.0"},
            OMG "CORBA/Current:1.0"),
    };
  }

  // The request information lives on the stack of the interception
  // point; here in the fixture, one more reference for each case.
  CORBA::Object_ptr request_info() {
    return PI::ClientRequestInfo::_duplicate(&info);
  }

  zot_test::Test_ORB orb{"local-interfaces"};
  CORBA::Object_var remote = orb.orb()->string_to_object(zot_test::foo_ior);
  Bare_Invocation invocation{remote.in()};
  ZOT_ClientRequestInfo info{invocation};
  ZOT::PICurrent *current = new ZOT::PICurrent(orb.core());
  PI::Current_var held{current};
};

TEST_F(PI_Local_Interfaces, IdsNarrowingAndNoStreamForm) {
  for (const Interface_Case &c : cases()) {
    SCOPED_TRACE(c.name);
    CORBA::Object_var obj = c.make();
    std::vector<const char *> ids = c.accepted;
    ids.push_back(local_object);
    ids.push_back(object);
    for (const char *id : ids)
      EXPECT_TRUE(c.is_a(obj.in(), id)) << id;
    EXPECT_FALSE(c.is_a(obj.in(), c.sibling));
    EXPECT_FALSE(c.is_a(obj.in(), nullptr));
    // The last accepted id before LocalObject is the interface's own.
    EXPECT_STREQ(c.own_id(obj.in()), c.accepted.back());

    const CORBA::ULong before = obj->_refcount_value();
    CORBA::Object_var narrowed = c.narrow(obj.in());
    EXPECT_EQ(narrowed.in(), obj.in());
    EXPECT_EQ(obj->_refcount_value(), before + 1);
    EXPECT_EQ(c.narrow(nullptr), nullptr);

    ZOT_OutputCDR cdr;
    EXPECT_FALSE(obj->marshal(cdr));
  }
}

TEST_F(PI_Local_Interfaces, NarrowingLooksAtTheTypeOnly) {
  CORBA::Object_var factory = new zot_test::Codec_Factory_Double;
  EXPECT_EQ(IOP::Codec::_narrow(factory.in()), nullptr);
  EXPECT_EQ(IOP::Codec::_unchecked_narrow(factory.in()), nullptr);
  // A reference to a remote object is no local interface, whatever it is.
  ASSERT_FALSE(CORBA::is_nil(remote.in()));
  EXPECT_EQ(PI::ClientRequestInfo::_narrow(remote.in()), nullptr);
  EXPECT_EQ(IOP::CodecFactory::_narrow(remote.in()), nullptr);

  IOP::Codec_var codec = new zot_test::Codec_Double;
  IOP::Codec_var again = IOP::Codec::_narrow(codec.in());
  EXPECT_EQ(again.in(), codec.in());
  EXPECT_EQ(codec->_refcount_value(), 2U);
  // An interface's TypeCode is a local interface's.
  EXPECT_EQ(IOP::_tc_Codec->kind(), CORBA::tk_local_interface);
  EXPECT_EQ(PI::_tc_ClientRequestInfo->kind(), CORBA::tk_local_interface);
  EXPECT_STREQ(PI::_tc_ProcessingMode->id(),
               "IDL:PortableInterceptor/ProcessingMode:1.0");
}

// A request whose argument table is empty (no return-value entry) lists
// no arguments and has an empty result.
TEST_F(PI_Local_Interfaces, EmptyArgumentTableListsNothing) {
  std::unique_ptr<Dynamic::ParameterList> args(info.arguments());
  EXPECT_EQ(args->length(), 0U);
  std::unique_ptr<CORBA::Any> result(info.result());
  CORBA::TypeCode_var type = result->type();
  EXPECT_EQ(type->kind(), CORBA::tk_null);
  std::unique_ptr<Dynamic::ExceptionList> ex(info.exceptions());
  EXPECT_EQ(ex->length(), 0U);
  EXPECT_NE(info.request_id(), Bare_Invocation(remote.in()).request_id());
  // PICurrent slots exist, yet this thread's table is not read.
  std::unique_ptr<CORBA::Any> beyond(info.get_slot(5));
  CORBA::TypeCode_var empty = beyond->type();
  EXPECT_EQ(empty->kind(), CORBA::tk_null);
  info.zot_ft_retention_id(7);
  EXPECT_EQ(invocation.operation_details().ft_retention_id(), 7);
}

} // namespace
