// A hand binding of what the bank example leaves out (the Catalog module,
// tests/interop/idl/Catalog.idl, bound in tests/support/Catalog_* as
// docs/stubs-and-skeletons.md shows): an enum in every direction and a
// variable-length struct with an anonymous sequence<octet> member in,
// inout, out and returned. A servant in a Root POA on 127.0.0.1 is called
// by our client over the network, by omniORB's client in GIOP 1.0, 1.1
// and 1.2, and from its own process through the POA and directly. The
// enum's extraction refuses a value past the last enumerator, at the
// server and at the client; within the process nothing is read, so
// nothing is refused. A client interceptor sees the enum arguments and
// result as empty Anys.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/Any_Text.h"
#include "support/Catalog_Skeleton.h"
#include "support/Catalog_Stub.h"
#include "support/Child_Process.h"
#include "support/ORB_Runners.h"
#include "support/Own_ORB.h"
#include "support/Recording_Interceptor.h"
#include "support/Root_POA.h"
#include "support/Test_Service.h"
#include "zot/PI/ClientRequestInfo.h"
#include "zot/PI/ClientRequestInterceptor_Adapter_Factory_Impl.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/types/SystemException.h"

// After the stub header: the calls every client makes, omniORB's too.
#include "support/Catalog_Client.h"

namespace {

using catalog_client::item;

Catalog::Shelf next(Catalog::Shelf s) {
  return s == Catalog::ARCHIVE ? Catalog::FRONT
                               : static_cast<Catalog::Shelf>(s + 1);
}

// Keeps the item put last; `turn` may answer a shelf past the last
// enumerator.
class Store_Servant : public POA_Catalog::Store {
public:
  Catalog::Item *put(const Catalog::Item &what, Catalog::Shelf to) override {
    ++calls;
    std::lock_guard<std::mutex> guard(lock_);
    last_ = what;
    was_ = what.on;
    last_.on = to;
    return new Catalog::Item(last_);
  }
  void last(Catalog::Item_out what, Catalog::Shelf_out was) override {
    ++calls;
    std::lock_guard<std::mutex> guard(lock_);
    what = new Catalog::Item(last_);
    was = was_;
  }
  Catalog::Shelf turn(Catalog::Item &what, Catalog::Shelf &where) override {
    ++calls;
    const Catalog::Shelf was = what.on;
    what.on = next(what.on);
    where = next(where);
    const CORBA::ULong n = what.data.length();
    for (CORBA::ULong i = 0; i < n / 2; ++i)
      std::swap(what.data[i], what.data[n - 1 - i]);
    return answer_past_last ? static_cast<Catalog::Shelf>(Catalog::ARCHIVE + 1)
                            : was;
  }

  std::atomic<int> calls{0};
  std::atomic<bool> answer_past_last{false};

private:
  std::mutex lock_;
  Catalog::Item last_;
  Catalog::Shelf was_ = Catalog::FRONT;
};

// The servant in the Root POA of a server ORB on 127.0.0.1, served by a
// thread of its own, and a client ORB; neither collocates, so calls go
// over the connection.
class Catalog_Binding : public ::testing::Test {
protected:
  void SetUp() override {
    server_ = zot_test::own_orb(
        "catalog_server",
        {"-ORBListenEndpoints", "iiop://127.0.0.1:0", "-ORBCollocation", "NO"});
    reference_ = zot_test::Root_POA(server_.in()).activate(&servant_);
    CORBA::String_var text = server_->object_to_string(reference_.in());
    ior_ = text.in();
    runner_.emplace(server_.in());
  }
  void TearDown() override {
    runner_.reset();
    reference_ = CORBA::Object::_nil();
    server_->destroy();
    if (!CORBA::is_nil(client_.in()))
      client_->destroy();
  }

  Catalog::Store_var remote_store(std::vector<std::string> client_options) {
    client_options.insert(client_options.end(), {"-ORBCollocation", "NO"});
    client_ = zot_test::own_orb("catalog_client", client_options);
    CORBA::Object_var obj = client_->string_to_object(ior_.c_str());
    return Catalog::Store::_narrow(obj.in());
  }

  Store_Servant servant_;
  CORBA::ORB_var server_;
  CORBA::ORB_var client_;
  CORBA::Object_var reference_;
  std::string ior_;
  std::optional<zot_test::ORB_Runners> runner_;
};

TEST_F(Catalog_Binding, OurClientCallsEveryOperation) {
  Catalog::Store_var store = remote_store({});
  ASSERT_FALSE(CORBA::is_nil(store.in()));
  for (CORBA::ULong size : {0u, 5u, 70000u})
    EXPECT_EQ(std::vector<std::string>(),
              catalog_client::exercise(store, size));
}

TEST_F(Catalog_Binding, OmniORBClientCallsEveryOperation) {
  const std::string peer = QEL_OMNI_CATALOG_CLIENT;
  if (peer.empty() || ::access(peer.c_str(), X_OK) != 0)
    GTEST_SKIP() << "omniORB's Catalog client was not built";
  for (const char *version : {"1.0", "1.1", "1.2"}) {
    SCOPED_TRACE(version);
    int status = -1;
    const std::string output = qel_test::run_program(
        peer, {"-ORBmaxGIOPVersion", version, ior_}, status, true);
    EXPECT_EQ(0, status) << output;
  }
}

// A shelf past the last enumerator: the server's extraction refuses it
// before the servant runs, the client's after the servant ran.
TEST_F(Catalog_Binding, EnumPastTheLastEnumeratorIsMarshal) {
  Catalog::Store_var store = remote_store({});
  ASSERT_FALSE(CORBA::is_nil(store.in()));
  const auto past = [](CORBA::ULong v) {
    return static_cast<Catalog::Shelf>(v);
  };
  struct Case {
    const char *name;
    std::function<void()> call;
    CORBA::CompletionStatus completed;
    int servant_calls;
  };
  const Case cases[] = {
      {"in parameter",
       [&] {
         Catalog::Item_var back =
             store->put(item("x", Catalog::FRONT, 3), past(3));
       },
       CORBA::COMPLETED_NO, 0},
      {"in parameter 0xFFFFFFFF",
       [&] {
         Catalog::Item_var back =
             store->put(item("x", Catalog::FRONT, 3), past(0xFFFFFFFF));
       },
       CORBA::COMPLETED_NO, 0},
      {"struct member",
       [&] {
         Catalog::Item_var back =
             store->put(item("x", past(7), 3), Catalog::BACK);
       },
       CORBA::COMPLETED_NO, 0},
      {"inout parameter",
       [&] {
         Catalog::Item what = item("x", Catalog::FRONT, 3);
         Catalog::Shelf where = past(3);
         store->turn(what, where);
       },
       CORBA::COMPLETED_NO, 0},
      {"returned",
       [&] {
         servant_.answer_past_last = true;
         Catalog::Item what = item("x", Catalog::FRONT, 3);
         Catalog::Shelf where = Catalog::FRONT;
         store->turn(what, where);
       },
       CORBA::COMPLETED_YES, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int before = servant_.calls;
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const CORBA::MARSHAL &ex) {
      EXPECT_EQ(0u, ex.minor());
      EXPECT_EQ(c.completed, ex.completed());
    }
    EXPECT_EQ(c.servant_calls, servant_.calls - before);
  }
}

// The library's holders show an enum to interceptors as nothing: an Any
// whose type is tk_null, as for a struct of this module.
TEST_F(Catalog_Binding, InterceptorsSeeEnumsAsEmptyAnys) {
  const QEL_Static_Svc_Descriptor factory = zot_test::service_descriptor<
      ZOT_ClientRequestInterceptor_Adapter_Factory_Impl>(
      "ClientRequestInterceptor_Adapter_Factory");
  Catalog::Store_var store = remote_store({"-ORBGestalt", "LOCAL"});
  ASSERT_EQ(0, client_->orb_core()->configuration()->process_directive(factory,
                                                                       false));
  std::string log;
  PortableInterceptor::ClientRequestInterceptor_var held =
      zot_test::recording_interceptor("A", log);
  std::vector<std::string> seen;
  zot_test::recording(held).at['r'] =
      [&](PortableInterceptor::ClientRequestInfo_ptr ri) {
        const std::unique_ptr<Dynamic::ParameterList> list(ri->arguments());
        std::string text;
        for (CORBA::ULong i = 0; i < list->length(); ++i)
          text += std::to_string((*list)[i].mode) + " " +
                  zot_test::any_text((*list)[i].argument) + ", ";
        const std::unique_ptr<CORBA::Any> result(ri->result());
        seen.push_back(text + "result " + zot_test::any_text(*result));
      };
  client_->orb_core()->add_interceptor(held.in());

  Catalog::Item what = item("x", Catalog::FRONT, 3);
  Catalog::Item_var back = store->put(what, Catalog::BACK);
  Catalog::Shelf where = Catalog::BACK;
  EXPECT_EQ(Catalog::BACK, store->turn(back.inout(), where));
  Catalog::Item_var got;
  Catalog::Shelf was = Catalog::BACK;
  store->last(got.out(), was);
  // Modes: 0 in, 1 out, 2 inout.
  const std::vector<std::string> expected = {"0 empty, 0 empty, result empty",
                                             "2 empty, 2 empty, result empty",
                                             "1 empty, 1 empty, result empty"};
  EXPECT_EQ(expected, seen);
  // The ORB calls the interceptor once more when it is destroyed, and the
  // interceptor writes to `log`.
  store = Catalog::Store::_nil();
  client_->destroy();
  client_ = CORBA::ORB::_nil();
}

// From the servant's own process, through the POA and directly: the same
// calls, and a shelf past the last enumerator passes unread.
TEST(Catalog_Binding_Collocated, CallsAndTheirValues) {
  for (const char *strategy : {"thru_poa", "direct"}) {
    SCOPED_TRACE(strategy);
    CORBA::ORB_var orb = zot_test::own_orb(
        "catalog_collocated", {"-ORBCollocationStrategy", strategy});
    Store_Servant servant;
    {
      Catalog::Store_var store =
          zot_test::Root_POA(orb.in()).activate<Catalog::Store>(&servant);
      ASSERT_FALSE(CORBA::is_nil(store.in()));
      for (CORBA::ULong size : {0u, 5u})
        EXPECT_EQ(std::vector<std::string>(),
                  catalog_client::exercise(store, size));
      const int before = servant.calls;
      Catalog::Item_var back = store->put(item("x", Catalog::FRONT, 3),
                                          static_cast<Catalog::Shelf>(3));
      EXPECT_EQ(3u, static_cast<CORBA::ULong>(back->on));
      EXPECT_EQ(1, servant.calls - before);
    }
    orb->destroy();
  }
}

} // namespace
