// The wrapper that keeps an initializer's library loaded: the library
// stays while the wrapper lives, and the wrapped initializer goes before
// the library does (its code may be in it). Run in a child: whether the
// library is mapped is process-wide.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Test_Paths.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "support/Child_Process.h"
#include "support/Library_Mapped.h"
#include "support/Own_ORB.h"
#include "zot/orb/ORB.h"
#include "zot/PI/DLL_Resident_ORB_Initializer.h"
#include "zot/PI/PI_Init.h"
#include "zot/policies/LocalObject.h"

namespace {

// Not linked by this program.
const std::string library =
    std::string(QEL_TEST_LIB_DIR) + "/libZOT_BiDirGIOP.so";

class Counting_Initializer : public virtual PortableInterceptor::ORBInitializer,
                             public virtual CORBA::LocalObject {
public:
  void pre_init(PortableInterceptor::ORBInitInfo_ptr) override { ++pre; }
  void post_init(PortableInterceptor::ORBInitInfo_ptr) override { ++post; }
  ~Counting_Initializer() override {
    mapped_at_end = qel_test::mapped(library);
  }

  static inline int pre = 0;
  static inline int post = 0;
  static inline int mapped_at_end = -1;
};

} // namespace

TEST(DLL_Resident_ORB_Initializer, KeepsTheLibraryUntilTheInitializerIsGone) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              QEL_CHILD_CHECK(!qel_test::mapped(library));
              PortableInterceptor::ORBInitializer_var wrapped =
                  new Counting_Initializer;
              PortableInterceptor::ORBInitializer_var resident =
                  new PortableInterceptor::DLL_Resident_ORB_Initializer(
                      wrapped.in(), library.c_str());
              wrapped = PortableInterceptor::ORBInitializer::_nil();
              QEL_CHILD_CHECK(qel_test::mapped(library));
              resident->pre_init(nullptr);
              resident->post_init(nullptr);
              resident->post_init(nullptr);
              QEL_CHILD_CHECK(Counting_Initializer::pre == 1);
              QEL_CHILD_CHECK(Counting_Initializer::post == 2);
              resident = PortableInterceptor::ORBInitializer::_nil();
              QEL_CHILD_CHECK(Counting_Initializer::mapped_at_end == 1);
              QEL_CHILD_CHECK(!qel_test::mapped(library));
              return 0;
            }));
}

// The bidirectional GIOP library loaded by a directive after the first
// ORB: its loader's initializer lives in the initializer registry, which
// came first and so is finalised last at exit, after the library's own
// services. The library must stay until that initializer is gone: the
// child ends through the process's exit handlers.
TEST(DLL_Resident_ORB_Initializer,
     TheBiDirLibraryLoadedLaterStaysForItsInitializer) {
  EXPECT_EQ(0, qel_test::run_in_child([] {
              // The registry as a program linking the interceptor library
              // has it (a sanitizer's loader finds no library by name).
              QEL_CHILD_CHECK(ZOT_PI_Init::Initializer() == 0);
              CORBA::ORB_ptr orb = zot_test::own_orb("before-bidir");
              const std::string directive =
                  "dynamic BiDirGIOP_Loader Service_Object * " + library +
                  ":_make_ZOT_BiDirGIOP_Loader() \"\"";
              QEL_CHILD_CHECK(QEL_Service_Config::global()->process_directive(
                                  directive.c_str()) == 0);
              orb->destroy();
              CORBA::release(orb);
              std::exit(0);
              return 0;
            }));
}
