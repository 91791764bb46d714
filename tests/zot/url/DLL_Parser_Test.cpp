// "DLL:" references: made by an object-loader service already in the ORB's
// gestalt, never by loading anything.

#include <gtest/gtest.h>

#include "support/Test_Service.h"
#include "support/Expect_Raises.h"
#include "support/Test_ORB.h"
#include "zot/url/DLL_Parser.h"
#include "zot/policies/LocalObject.h"
#include "zot/orb/Object_Loader.h"
#include "zot/types/SystemException.h"

namespace {

class Made_Object : public CORBA::LocalObject {};

// Makes one object per call and keeps what it was given.
class Recording_Loader : public ZOT_Object_Loader {
public:
  CORBA::Object_ptr create_object(CORBA::ORB_ptr orb, int argc,
                                  char *argv[]) override {
    given_orb = orb;
    given_argc = argc;
    given_argv = argv;
    return new Made_Object;
  }
  static CORBA::ORB_ptr given_orb;
  static int given_argc;
  static char **given_argv;
};
CORBA::ORB_ptr Recording_Loader::given_orb = nullptr;
int Recording_Loader::given_argc = -1;
char **Recording_Loader::given_argv = nullptr;

// A service of another kind under a loader's name.
class Not_A_Loader : public QEL_Service_Object {};

QEL_Static_Svc_Descriptor loader_descriptor =
    zot_test::service_descriptor<Recording_Loader>("Foo");
QEL_Static_Svc_Descriptor other_descriptor =
    zot_test::service_descriptor<Not_A_Loader>("Other");

class DLL_Parser_Test : public ::testing::Test {
protected:
  DLL_Parser_Test() {
    gestalt_->process_directive(loader_descriptor, true);
    gestalt_->process_directive(other_descriptor, true);
  }
  QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt_{
      new QEL_Service_Gestalt(16, true, true)};
  zot_test::Test_ORB orb_{"dll", gestalt_};
  ZOT_DLL_Parser parser_;
};

TEST_F(DLL_Parser_Test, TheLoaderInTheOrbsGestaltMakesTheObject) {
  CORBA::Object_var obj(parser_.parse_string("DLL:Foo", orb_.orb()));
  EXPECT_NE(nullptr, dynamic_cast<Made_Object *>(obj.in()));
  EXPECT_EQ(orb_.orb(), Recording_Loader::given_orb);
  EXPECT_EQ(0, Recording_Loader::given_argc);
  EXPECT_EQ(nullptr, Recording_Loader::given_argv);
}

// Nothing is loaded for a name the gestalt lacks, nor for a service that
// makes no objects.
TEST_F(DLL_Parser_Test, AnythingButALoaderRaisesInvObjref) {
  for (const char *url : {"DLL:Bar", "DLL:Other", "DLL:", "DLL:foo"}) {
    SCOPED_TRACE(url);
    zot_test::expect_raises<CORBA::INV_OBJREF>(
        0x5A4F0011u, [&] { parser_.parse_string(url, orb_.orb()); });
  }
}

TEST_F(DLL_Parser_Test, ThePrefixIsTakenWithCase) {
  EXPECT_TRUE(parser_.match_prefix("DLL:Foo"));
  EXPECT_FALSE(parser_.match_prefix("dll:Foo"));
  EXPECT_FALSE(parser_.match_prefix("DL"));
}

} // namespace
