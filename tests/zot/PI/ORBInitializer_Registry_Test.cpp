// ORB initializers run by ORB_init through the interceptor library's
// registry. Each case starts its ORBs in a child process: the registry of
// the process-wide configuration keeps every initializer registered.

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Recorder.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "support/Child_Process.h"
#include "support/Counting_Policy_Factory.h"
#include "support/Expect_Raises.h"
#include "support/Latch.h"
#include "support/Own_ORB.h"
#include "support/Temp_Dir.h"
#include "zot/any_typecode/Any.h"
#include "zot/codec_factory/Codec.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Init.h"
#include "zot/PI/ORBInitInfo_Impl.h"
#include "zot/PI/ORBInitializer.h"
#include "zot/PI/PICurrent.h"
#include "zot/PI/PI_Init.h"
#include "zot/policies/LocalObject.h"
#include "zot/types/ORB_Constants.h"

namespace {

// An empty Hook is a legal value and means that the phase is ignored. Hook_Initializer tests for
// it before each call, because calling an empty std::function throws std::bad_function_call.
typedef std::function<void(PortableInterceptor::ORBInitInfo_ptr)> Hook;

// Passes each of the two phases on to a function given at construction, so that a test can write
// its initializer as lambdas. The lambdas mostly capture locals of the test body by reference, so
// those locals must outlive every ORB made while the initializer is registered.
class Hook_Initializer : public virtual PortableInterceptor::ORBInitializer,
                         public virtual CORBA::LocalObject {
public:
  Hook_Initializer(Hook pre, Hook post)
      : pre_(std::move(pre)), post_(std::move(post)) {}
  void pre_init(PortableInterceptor::ORBInitInfo_ptr info) override {
    if (pre_)
      pre_(info);
  }
  void post_init(PortableInterceptor::ORBInitInfo_ptr info) override {
    if (post_)
      post_(info);
  }

private:
  Hook pre_;
  Hook post_;
};

// With post left out, the initializer acts in pre_init alone. The _var gives up the creating
// reference when this function returns; from then on the initializer lives by the registry's
// reference.
void register_hooks(Hook pre, Hook post = Hook()) {
  PortableInterceptor::ORBInitializer_var initializer =
      new Hook_Initializer(std::move(pre), std::move(post));
  PortableInterceptor::register_orb_initializer(initializer.in());
}

// Runs body in a child, with the library's services registered as a
// program linking it registers them (the core's directive would load the
// library by name, which a sanitizer's loader does not find); its status
// is 0 when no check in it failed.
template <typename F> int in_child(F body) {
  return qel_test::run_in_child([&] {
    EXPECT_EQ(0, ZOT_PI_Init::Initializer());
    body();
    // A failed check is recorded in the child's memory, where the parent's test cannot see it, so
    // it has to travel back as the exit status. An ASSERT that fails inside body returns from body
    // alone; this line still runs and reports 1.
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
}

// Clean-up function for the thread-specific slots allocated below. The test stores nothing in
// them, so there is nothing to free.
void forget(void *, void *) {}

// Destroying the ORB does not give up the caller's reference, so both steps are needed, and the
// release comes last because destroy() is called through that reference.
void destroy(CORBA::ORB_ptr orb) {
  orb->destroy();
  CORBA::release(orb);
}

} // namespace

// Two initializers share the vectors. All pre_init calls come before the first post_init call, so
// pre collects 0 and 1 and post collects 2 and 3. Running both phases of one initializer before
// the next would give pre {0, 2}, and a count restarted between the phases would give post {0, 1}.
TEST(ORBInitializer_Registry,
     SlotsCountOnFromPreInitIntoPostInitAndSizePICurrent) {
  EXPECT_EQ(0, in_child([] {
              std::vector<PortableInterceptor::SlotId> pre, post;
              for (int i = 0; i < 2; ++i)
                register_hooks(
                    [&](PortableInterceptor::ORBInitInfo_ptr info) {
                      pre.push_back(info->allocate_slot_id());
                    },
                    [&](PortableInterceptor::ORBInitInfo_ptr info) {
                      post.push_back(info->allocate_slot_id());
                    });
              CORBA::ORB_ptr orb = zot_test::own_orb("slots");
              EXPECT_EQ((std::vector<PortableInterceptor::SlotId>{0, 1}), pre);
              EXPECT_EQ((std::vector<PortableInterceptor::SlotId>{2, 3}), post);
              ZOT::PICurrent *const current =
                  dynamic_cast<ZOT::PICurrent *>(orb->orb_core()->pi_current());
              // Fails both when the core has no current and when it has one of another type, since
              // dynamic_cast yields null for either.
              ASSERT_NE(nullptr, current);
              EXPECT_EQ(4U, current->slot_count());
              destroy(orb);
            }));
}

TEST(ORBInitializer_Registry, WithoutSlotsNoPICurrentIsMade) {
  EXPECT_EQ(0, in_child([] {
              // Both hooks raise the same counter, so 2 means one pre_init and one post_init. This
              // shows that the initializer did run, and that the missing current comes from no
              // slot having been allocated.
              int ran = 0;
              register_hooks(
                  [&](PortableInterceptor::ORBInitInfo_ptr) { ++ran; },
                  [&](PortableInterceptor::ORBInitInfo_ptr) { ++ran; });
              CORBA::ORB_ptr orb = zot_test::own_orb("noslots");
              EXPECT_EQ(2, ran);
              EXPECT_EQ(nullptr, orb->orb_core()->pi_current());
              destroy(orb);
            }));
}

TEST(ORBInitializer_Registry, InitializerAddedDuringPreInitWaitsForTheNextORB) {
  EXPECT_EQ(0, in_child([] {
              int late_pre = 0, late_post = 0;
              // The outer hook stays registered and runs again for the second ORB. Without this
              // flag it would then register a second late initializer.
              bool added = false;
              register_hooks([&](PortableInterceptor::ORBInitInfo_ptr) {
                if (added)
                  return;
                added = true;
                register_hooks(
                    [&](PortableInterceptor::ORBInitInfo_ptr) { ++late_pre; },
                    [&](PortableInterceptor::ORBInitInfo_ptr) { ++late_post; });
              });
              CORBA::ORB_ptr first = zot_test::own_orb("first");
              EXPECT_EQ(0, late_pre);
              // The late initializer is left out of the first ORB's post_init as well; otherwise
              // it would get a post_init with no pre_init before it.
              EXPECT_EQ(0, late_post);
              CORBA::ORB_ptr second = zot_test::own_orb("second");
              EXPECT_EQ(1, late_pre);
              EXPECT_EQ(1, late_post);
              destroy(second);
              destroy(first);
            }));
}

TEST(ORBInitializer_Registry, NilInitializerIsRefused) {
  EXPECT_EQ(0, in_child([] {
              zot_test::expect_raises<CORBA::INV_OBJREF>(0x5A4F0011U, [] {
                PortableInterceptor::register_orb_initializer(nullptr);
              });
            }));
}

// An information object kept past its phase: every operation that reaches
// the core raises OBJECT_NOT_EXIST, also when ORB_init failed and the core
// is gone (AddressSanitizer sees a use of it).
TEST(ORBInitializer_Registry, KeptInformationIsInvalidated) {
  struct Case {
    const char *name;
    // When true, pre_init throws, so ORB_init fails and post_init is not reached. When false, the
    // ORB is made and destroyed normally before the kept objects are tried.
    bool fail_in_pre_init;
  };
  for (const Case &row : {Case{"kept", false}, Case{"failed", true}}) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(
        0, in_child([&] {
          PortableInterceptor::ORBInitInfo_var pre_info, post_info;
          register_hooks(
              [&](PortableInterceptor::ORBInitInfo_ptr info) {
                // The argument is borrowed for the length of the call, so keeping it takes a
                // reference of its own, which the _var releases later.
                pre_info = PortableInterceptor::ORBInitInfo::_duplicate(info);
                if (row.fail_in_pre_init)
                  throw CORBA::TRANSIENT(7, CORBA::COMPLETED_NO);
              },
              [&](PortableInterceptor::ORBInitInfo_ptr info) {
                post_info = PortableInterceptor::ORBInitInfo::_duplicate(info);
              });
          try {
            CORBA::ORB_ptr orb = zot_test::own_orb(row.name);
            EXPECT_FALSE(row.fail_in_pre_init);
            destroy(orb);
          } catch (const CORBA::TRANSIENT &) {
            // The hook's own exception has to come out of ORB_init unchanged in type for this
            // handler to catch it; another type would escape.
            EXPECT_TRUE(row.fail_in_pre_init);
          }
          // These pointers are borrowed from the two _vars, which stay in scope for the whole
          // loop. In the failed case post_info was not assigned, so it is left out rather than
          // tried as a nil reference.
          std::vector<PortableInterceptor::ORBInitInfo_ptr> kept{pre_info.in()};
          if (!row.fail_in_pre_init)
            kept.push_back(post_info.in());
          for (PortableInterceptor::ORBInitInfo_ptr info : kept) {
            ASSERT_NE(nullptr, info);
            // Narrowing still works on an invalidated object; it is the operations called through
            // the result that raise.
            PortableInterceptor::ORBInitInfo_3_1_var later =
                PortableInterceptor::ORBInitInfo_3_1::_narrow(info);
            // Results are held in owning variables so that a call which wrongly returned would not
            // leak as well. Some calls pass a nil factory or interceptor, yet OBJECT_NOT_EXIST is
            // expected from each, so the invalidation has to show before any complaint about the
            // arguments.
            const std::vector<std::function<void()>> calls = {
                [&] { info->allocate_slot_id(); },
                [&] { std::unique_ptr<CORBA::StringSeq> a(info->arguments()); },
                [&] { CORBA::String_var id = info->orb_id(); },
                [&] { info->register_initial_reference("Late", info); },
                [&] {
                  CORBA::Object_var o =
                      info->resolve_initial_references("Late");
                },
                [&] { info->register_policy_factory(100, nullptr); },
                // Nothing cached: no core to make a factory for.
                [&] { IOP::CodecFactory_var f = info->codec_factory(); },
                [&] {
                  later->add_ior_interceptor_with_policy(nullptr,
                                                         CORBA::PolicyList());
                },
            };
            for (const std::function<void()> &call : calls)
              zot_test::expect_raises<CORBA::OBJECT_NOT_EXIST>(0, call);
          }
        }));
  }
}

TEST(ORBInitializer_Registry, CodecFactoryWorksInBothPhasesAndIsCached) {
  EXPECT_EQ(
      0, in_child([] {
        int working = 0;
        // One function serves as both hooks, so the ORB calls it twice. The count goes up on its
        // last line, so a nil factory, which returns early, leaves working below the 2 expected
        // after ORB_init.
        const Hook check = [&](PortableInterceptor::ORBInitInfo_ptr info) {
          IOP::CodecFactory_var factory = info->codec_factory();
          IOP::CodecFactory_var again = info->codec_factory();
          ASSERT_FALSE(CORBA::is_nil(factory.in()));
          EXPECT_EQ(factory.in(), again.in());
          IOP::Encoding cdr;
          cdr.format = IOP::ENCODING_CDR_ENCAPS;
          cdr.major_version = 1;
          cdr.minor_version = 2;
          IOP::Codec_var codec = factory->create_codec(cdr);
          CORBA::Any value;
          value <<= static_cast<CORBA::Long>(-42);
          std::unique_ptr<CORBA::OctetSeq> bytes(codec->encode(value));
          CORBA::Any_var back = codec->decode(*bytes);
          // Starts at a value other than the encoded -42, so an extraction that fails cannot pass
          // the comparison.
          CORBA::Long read = 0;
          EXPECT_TRUE(back.in() >>= read);
          EXPECT_EQ(-42, read);
          ++working;
        };
        register_hooks(check, check);
        CORBA::ORB_ptr orb = zot_test::own_orb("codec");
        EXPECT_EQ(2, working);
        destroy(orb);
      }));
}

TEST(ORBInitializer_Registry, InitialReferencesThroughTheInformation) {
  EXPECT_EQ(
      0, in_child([] {
        CORBA::Object_var resolved_in_post;
        register_hooks(
            [&](PortableInterceptor::ORBInitInfo_ptr info) {
              // The information object registers itself, simply as an object at hand. The ORB can
              // still resolve it after ORB_init has returned.
              info->register_initial_reference("Mine", info);
              // The third name is bad only because the line above has just registered it, so the
              // order matters. The cast gives the null the same type as the literals, without
              // which the braced list has no single element type.
              for (const char *bad :
                   {"", static_cast<const char *>(nullptr), "Mine"})
                EXPECT_THROW(info->register_initial_reference(bad, info),
                             PortableInterceptor::ORBInitInfo::InvalidName)
                    << (bad == nullptr ? "null" : bad);
              zot_test::expect_raises<CORBA::BAD_PARAM>(
                  CORBA::OMGVMCID | 27U,
                  [&] { info->register_initial_reference("Nil", nullptr); });
              // The core has no ORB to resolve through yet.
              zot_test::expect_raises<CORBA::BAD_INV_ORDER>(
                  CORBA::OMGVMCID | 14U, [&] {
                    CORBA::Object_var o =
                        info->resolve_initial_references("Mine");
                  });
              // An empty name raises InvalidName even in pre_init, where a good name raises
              // BAD_INV_ORDER, so the name is checked before the phase.
              EXPECT_THROW(info->resolve_initial_references(""),
                           PortableInterceptor::ORBInitInfo::InvalidName);
            },
            [&](PortableInterceptor::ORBInitInfo_ptr info) {
              resolved_in_post = info->resolve_initial_references("Mine");

              PortableInterceptor::ORBInitInfo_3_1_var later =
                  PortableInterceptor::ORBInitInfo_3_1::_narrow(info);
              // During its phase the object answers this operation with NO_IMPLEMENT; the same
              // call on a kept object raises OBJECT_NOT_EXIST instead.
              zot_test::expect_raises<CORBA::NO_IMPLEMENT>(0x5A4F0014U, [&] {
                later->add_ior_interceptor_with_policy(nullptr,
                                                       CORBA::PolicyList());
              });
            });
        CORBA::ORB_ptr orb = zot_test::own_orb("refs");
        CORBA::Object_var mine = orb->resolve_initial_references("Mine");
        EXPECT_FALSE(CORBA::is_nil(mine.in()));
        EXPECT_EQ(mine.in(), resolved_in_post.in());
        // _narrow returns a new reference, held here in a plain pointer, hence the explicit
        // release. Releasing a nil reference does nothing, so a failed narrow needs no special
        // path.
        ZOT_ORBInitInfo *const narrowed = ZOT_ORBInitInfo::_narrow(mine.in());
        EXPECT_NE(nullptr, narrowed);
        CORBA::release(narrowed);
        destroy(orb);
      }));
}

TEST(ORBInitializer_Registry, InformationDescribesTheORB) {
  EXPECT_EQ(0, in_child([] {
              std::vector<std::string> words;
              std::string id;
              bool same_orb = false;
              // A borrowed pointer, used for an identity comparison alone. The hook's _var
              // releases its reference when the hook returns, and the one returned by own_orb
              // keeps the ORB alive until the comparison.
              CORBA::ORB_ptr made = nullptr;
              register_hooks(
                  [&](PortableInterceptor::ORBInitInfo_ptr info) {
                    std::unique_ptr<CORBA::StringSeq> args(info->arguments());
                    for (CORBA::ULong i = 0; i < args->length(); ++i)
                      words.push_back((*args)[i].in());
                    CORBA::String_var name = info->orb_id();
                    id = name.in();
                    EXPECT_STREQ("IDL:ZOT_ORBInitInfo:1.0",
                                 info->_interface_repository_id());
                    // Thread-specific slots of the core: each a new one.
                    ZOT_ORBInitInfo *const own = ZOT_ORBInitInfo::_narrow(info);
                    ASSERT_NE(nullptr, own);
                    const size_t first = own->allocate_tss_slot_id(forget);
                    EXPECT_NE(first, own->allocate_tss_slot_id(forget));
                    CORBA::release(own);
                  },
                  [&](PortableInterceptor::ORBInitInfo_ptr info) {
                    CORBA::ORB_var orb = info->_get_orb();
                    made = orb.in();
                    same_orb = !CORBA::is_nil(orb.in());
                  });
              CORBA::ORB_ptr orb = zot_test::own_orb("described");
              ASSERT_FALSE(words.empty());
              EXPECT_EQ("described", words[0]);
              // find returns 0 only if the id begins with the name, so text after the name is
              // accepted.
              EXPECT_EQ(0U, id.find("described"));
              EXPECT_TRUE(same_orb);
              EXPECT_EQ(orb, made);
              destroy(orb);
            }));
}

namespace {

// What the directive thread's service does in the middle of its init, as
// the bidirectional GIOP loader does: registers an ORB initializer, after
// the ORB's thread is inside its initializers.
qel_test::Latch *service_inside = nullptr;
// register_from_init captures nothing, so it reaches the latches through these two pointers. They
// refer to locals of the child's body and must be set before the callback is installed.
qel_test::Latch *initializer_inside = nullptr;

void register_from_init(const char *event) {
  if (std::strcmp(event, "race:init") != 0)
    return;
  // Announces itself before waiting, as the ORB's hook does. If both sides waited first, neither
  // latch would be counted down and both threads would hang.
  service_inside->count_down();
  initializer_inside->wait();
  register_hooks(Hook());
}

} // namespace

// One thread makes an ORB, whose initializer registers a policy factory
// (which looks up the policy factory service); another processes a
// directive whose service registers an ORB initializer while it starts.
// Each goes on only once the other is inside: a lock held across the
// initializers, or across a service's loading and start, deadlocks them
// (the child's alarm then ends it).
TEST(ORBInitializer_Registry, AnORBAndADirectiveOnTwoThreadsBothFinish) {
  const std::string directive =
      "dynamic Race Service_Object * " + std::string(QEL_FIXTURE_DIR) +
      "/libqel_fx_services.so:_make_Fx_Service() \"race\"";
  qel_test::TempDir dir;
  const std::string file = dir.file("race.conf");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a child reads it.
  std::ofstream(file) << directive << "\n";
  struct Case {
    const char *name;
    std::function<int(QEL_Service_Gestalt &)> process;
  };
  const Case cases[] = {
      {"a directive",
       [&](QEL_Service_Gestalt &g) {
         return g.process_directive(directive.c_str());
       }},
      {"a configuration file",
       [&](QEL_Service_Gestalt &g) { return g.process_file(file.c_str()); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(0, in_child([&] {
                qel_test::Latch service(1), initializer(1);
                service_inside = &service;
                initializer_inside = &initializer;
                qel_fx_on_record(register_from_init);
                register_hooks([&](PortableInterceptor::ORBInitInfo_ptr info) {
                  initializer.count_down();
                  ASSERT_TRUE(service.wait());
                  PortableInterceptor::PolicyFactory_var factory =
                      new zot_test::Counting_Policy_Factory(1, nullptr);
                  info->register_policy_factory(0x5A4F0F01, factory.in());
                });
                // Starts as a failure value, so 0 has to come from the directive thread. That
                // thread writes it and this one reads it after join, so it needs no lock.
                int processed = -1;
                std::thread directive_thread([&] {
                  processed = c.process(*QEL_Service_Config::global());
                });
                CORBA::ORB_ptr orb = zot_test::own_orb("race");
                directive_thread.join();
                EXPECT_EQ(0, processed);
                // Shows that the service's init was really recorded, so the callback ran and the
                // two threads did meet.
                EXPECT_NE(nullptr, std::strstr(qel_fx_events(), "race:init"));
                destroy(orb);
              }));
  }
}
