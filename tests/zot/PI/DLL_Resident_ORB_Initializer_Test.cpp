// The wrapper that keeps an initializer's library loaded: the library
// stays while the wrapper lives, and the wrapped initializer goes before
// the library does (its code may be in it). Run in a child: whether the
// library is mapped is process-wide.

#include <string>

#include <gtest/gtest.h>

#include "Test_Paths.h"
#include "support/Child_Process.h"
#include "support/Library_Mapped.h"
#include "zot/PI/DLL_Resident_ORB_Initializer.h"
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
