// The adapter registry: priority order, dispatch, collocation, close, and
// insertions while other threads dispatch.

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zot/orb/Adapter_Registry.h"
#include "zot/cdr/InputCDR.h"
#include "zot/standard/ObjectKey.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/requests/ServerRequest.h"
#include "zot/invocation/Stub.h"
#include "zot/types/SystemException.h"

namespace {

// What the adapters were asked, in order.
struct Journal {
  std::vector<std::string> calls;
};

// A scripted adapter that answers dispatch with the value fixed at construction and writes each
// recorded call to a journal shared by the test's adapters, so one list shows the order across
// them all. DS_MISMATCHED_KEY, the default answer, sends the registry on to the next adapter; 0
// claims the request.
class Journal_Adapter : public ZOT_Adapter {
public:
  Journal_Adapter(Journal *journal, std::string name, int priority,
                  int answer = ZOT_Adapter::DS_MISMATCHED_KEY)
      : journal_(journal), name_(std::move(name)), priority_(priority),
        answer_(answer) {}

  void open() override {}
  // The entry is written before either throw, so an adapter that fails still shows up in the
  // expected list.
  void close(int) override {
    record("close");
    if (close_throws_corba)
      throw CORBA::BAD_INV_ORDER();
    if (close_throws_other)
      throw std::runtime_error("not a CORBA exception");
  }
  void check_close(int) override {
    record("check_close");
    if (close_throws_corba)
      throw CORBA::BAD_INV_ORDER();
  }
  int priority() const override { return priority_; }
  int dispatch(ZOT::ObjectKey &, ZOT_ServerRequest &,
               CORBA::Object_out) override {
    record("dispatch");
    return answer_;
  }
  const char *name() const override { return name_.c_str(); }
  CORBA::Object_ptr root() override { return nullptr; }
  CORBA::Object_ptr create_collocated_object(ZOT_Stub *stub,
                                             const ZOT_MProfile &) override {
    record("create");
    if (!makes_object)
      return nullptr;
    // The servant is only a non-null marker: it is this adapter under another type, so nothing may
    // use it as a servant. It stays set on the stub after the call.
    if (sets_servant)
      stub->collocated_servant(
          reinterpret_cast<ZOT_Abstract_ServantBase *>(this));
    // The caller gets a new reference and has to release it.
    return new CORBA::Object(nullptr, nullptr);
  }
  CORBA::Long initialize_collocated_object(ZOT_Stub *) override {
    record("initialize");
    // 0 reports that the stub was set up and ends the registry's search; 1 lets it ask the next
    // adapter.
    return initializes ? 0 : 1;
  }

  bool close_throws_corba = false;
  bool close_throws_other = false;
  bool makes_object = false;
  bool sets_servant = false;
  bool initializes = false;

private:
  void record(const char *what) {
    // Adapters used from several threads get a null journal, because the vector is not locked.
    if (journal_ != nullptr)
      journal_->calls.push_back(name_ + " " + what);
  }

  Journal *journal_;
  std::string name_;
  int priority_;
  int answer_;
};

// A server request with nothing behind it, for dispatch.
struct Request {
  // Both streams must be declared before the request, which is constructed from references to
  // them.
  ZOT_InputCDR in{size_t(64)};
  ZOT_OutputCDR out;
  ZOT_ServerRequest request{nullptr, in, out, nullptr, nullptr};
  ZOT::ObjectKey key;
  CORBA::Object_ptr forward = nullptr;

  void dispatch(ZOT_Adapter_Registry &registry) {
    registry.dispatch(key, request, forward);
  }
};

class Adapter_Registry_Test : public ::testing::Test {
protected:
  Journal_Adapter *add(const std::string &name, int priority,
                       int answer = ZOT_Adapter::DS_MISMATCHED_KEY) {
    // The pointer is handed back so that a test can set the behaviour flags after the insertion;
    // no test deletes it.
    Journal_Adapter *const a =
        new Journal_Adapter(&journal, name, priority, answer);
    registry.insert(a);
    return a;
  }

  // Declared before the registry and so destroyed after it, since the adapters keep a pointer to
  // this journal.
  Journal journal;
  ZOT_Adapter_Registry registry;
  Request request;
};

// None of the four claims the key, so a single dispatch visits the whole list and the journal
// shows its order. Inserted as 5, 0, 5, 3, they are asked as 0, 3, 5, 5, with the later 5 first.
TEST_F(Adapter_Registry_Test, AscendingPriorityNewestFirstAmongEquals) {
  add("first5", 5);
  add("zero", 0);
  add("second5", 5);
  add("three", 3);
  request.request.is_forwarded(true); // unclaimed is then not an error
  request.dispatch(registry);
  EXPECT_EQ((std::vector<std::string>{"zero dispatch", "three dispatch",
                                      "second5 dispatch", "first5 dispatch"}),
            journal.calls);
}

// The adapter at priority 2 would claim the key as well; its absence from the journal shows that
// the walk ended at priority 1.
TEST_F(Adapter_Registry_Test, DispatchStopsAtTheFirstClaim) {
  add("other", 0);
  add("owner", 1, 0);
  add("never", 2, 0);
  request.dispatch(registry);
  EXPECT_EQ((std::vector<std::string>{"other dispatch", "owner dispatch"}),
            journal.calls);
}

// An empty registry and one whose adapters all decline give the same exception. Once the request
// is marked as forwarded, the same dispatch returns normally.
TEST_F(Adapter_Registry_Test, AnUnclaimedKeyDoesNotExistUnlessForwarded) {
  EXPECT_THROW(request.dispatch(registry), CORBA::OBJECT_NOT_EXIST);
  add("other", 0);
  EXPECT_THROW(request.dispatch(registry), CORBA::OBJECT_NOT_EXIST);
  request.request.is_forwarded(true);
  EXPECT_NO_THROW(request.dispatch(registry));
}

TEST_F(Adapter_Registry_Test, TheSeventeenthInsertionDoublesTheRoom) {
  EXPECT_EQ(16u, registry.adapters_capacity());
  // The priorities run 0, 2, 4, 1, 3 and repeat, so insertions also land in the middle of the list
  // and not just at its end.
  for (int i = 0; i < 16; ++i)
    add("a" + std::to_string(i), (i * 7) % 5, ZOT_Adapter::DS_MISMATCHED_KEY);
  EXPECT_EQ(16u, registry.adapters_capacity());
  add("last", 2);
  EXPECT_EQ(32u, registry.adapters_capacity());
  EXPECT_EQ(17u, registry.adapters_count());
  request.request.is_forwarded(true);
  journal.calls.clear();
  request.dispatch(registry);
  ASSERT_EQ(17u, journal.calls.size());
  // Priorities never decrease; "last" leads the adapters of priority 2.
  int previous = -1;
  for (const std::string &call : journal.calls) {
    // An entry is the name, a space and the call, so "a6 dispatch" gives "a6". Adapter names here
    // must therefore contain no space.
    const std::string name = call.substr(0, call.find(' '));
    const int priority = registry.find_adapter(name.c_str())->priority();
    EXPECT_LE(previous, priority) << call;
    // With ascending priorities this holds just once, at the first adapter of priority 2. That
    // must be "last", ahead of a1, a6 and a11, which were inserted earlier with the same priority.
    if (priority == 2 && previous < 2) {
      EXPECT_EQ("last dispatch", call);
    }
    previous = priority;
  }
}

TEST_F(Adapter_Registry_Test, FindAdapterComparesNamesExactly) {
  EXPECT_EQ(nullptr, registry.find_adapter("RootPOA"));
  Journal_Adapter *const poa = add("RootPOA", 0);
  add("IORTable", 1);
  EXPECT_EQ(poa, registry.find_adapter("RootPOA"));
  EXPECT_EQ(nullptr, registry.find_adapter("rootpoa"));
}

// Both calls stop at "two" and leave "three" unasked. They differ in what the caller sees: close
// keeps the CORBA exception to itself, while check_close passes it on.
TEST_F(Adapter_Registry_Test, CloseStopsAtTheFirstCORBAException) {
  add("one", 0);
  add("two", 1)->close_throws_corba = true;
  add("three", 2);
  EXPECT_NO_THROW(registry.close(1));
  EXPECT_EQ((std::vector<std::string>{"one close", "two close"}),
            journal.calls);

  journal.calls.clear();
  EXPECT_THROW(registry.check_close(1), CORBA::BAD_INV_ORDER);
  EXPECT_EQ((std::vector<std::string>{"one check_close", "two check_close"}),
            journal.calls);
}

TEST_F(Adapter_Registry_Test, OtherExceptionsLeaveClose) {
  add("one", 0)->close_throws_other = true;
  EXPECT_THROW(registry.close(0), std::runtime_error);
}

// The profile list has to stay declared before the stub pointer, because the constructor builds
// the stub from it. The destructor gives back the reference that came with new.
struct Stub_Holder {
  Stub_Holder() : stub(new ZOT_Stub("IDL:T:1.0", profiles_, nullptr)) {}
  ~Stub_Holder() { stub->_decr_refcnt(); }
  const ZOT_MProfile &profiles() const { return profiles_; }
  ZOT_MProfile profiles_;
  ZOT_Stub *stub;
};

TEST_F(Adapter_Registry_Test, CollocatedObjects) {
  Stub_Holder holder;
  EXPECT_EQ(nullptr,
            registry.create_collocated_object(holder.stub, holder.profiles()));

  add("none", 0);
  Journal_Adapter *const maker = add("maker", 1);
  add("initializer", 2)->initializes = true;
  add("after", 3)->initializes = true;
  // No adapter makes an object yet, so the result is null even though two of them could initialize
  // the stub.
  EXPECT_EQ(nullptr,
            registry.create_collocated_object(holder.stub, holder.profiles()));

  // An object without a servant: the maker and those after it are asked
  // to set the stub up, until one does.
  maker->makes_object = true;
  journal.calls.clear();
  CORBA::Object_ptr object =
      registry.create_collocated_object(holder.stub, holder.profiles());
  ASSERT_NE(nullptr, object);
  CORBA::release(object);
  // "none" comes before the maker and is not asked to initialize; "after" is not reached, because
  // "initializer" already answered 0.
  EXPECT_EQ(
      (std::vector<std::string>{"none create", "maker create",
                                "maker initialize", "initializer initialize"}),
      journal.calls);

  // With the servant set the object is returned at once.
  maker->sets_servant = true;
  journal.calls.clear();
  object = registry.create_collocated_object(holder.stub, holder.profiles());
  ASSERT_NE(nullptr, object);
  CORBA::release(object);
  EXPECT_EQ((std::vector<std::string>{"none create", "maker create"}),
            journal.calls);

  journal.calls.clear();
  // Called directly, initialization starts at the first adapter, so "none" is asked too, unlike in
  // the search that follows a creation.
  EXPECT_EQ(0, registry.initialize_collocated_object(holder.stub));
  EXPECT_EQ((std::vector<std::string>{"none initialize", "maker initialize",
                                      "initializer initialize"}),
            journal.calls);
}

TEST(Adapter_Registry, InsertionsWhileFourThreadsDispatch) {
  ZOT_Adapter_Registry registry;
  // The last resort claims every key.
  registry.insert(new Journal_Adapter(nullptr, "catch-all", 1000, 0));
  std::atomic<bool> stop{false};
  std::atomic<long> failures{0}, dispatched{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each thread has a request of its own, so the registry is what the threads contend for.
      Request request;
      while (!stop.load()) {
        try {
          request.dispatch(registry);
          ++dispatched;
        } catch (...) {
          ++failures;
        }
      }
    });
  for (int i = 0; i < 100; ++i) {
    registry.insert(
        new Journal_Adapter(nullptr, "late" + std::to_string(i), i % 7));
    std::this_thread::yield();
  }
  // The insertions may be over before the threads get going; waiting for 1000 dispatches makes
  // sure that they did real work before the stop.
  while (dispatched.load() < 1000)
    std::this_thread::yield();
  stop = true;
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(101u, registry.adapters_count());
  // One adapter plus 100 late ones makes 101, and the room doubles from 16 through 32 and 64 to
  // 128.
  EXPECT_EQ(128u, registry.adapters_capacity());
}

} // namespace
