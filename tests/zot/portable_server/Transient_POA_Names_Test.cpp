// The size of transient POA names is the process's, fixed by its first
// object adapter; later adapters whose options ask for the other size
// take a map of the fixed size (saying so once), so that their transient
// POAs are found by their keys. Only child processes make adapters here.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/Fresh_Process.h"
#include "support/Log_Capture.h"
#include "support/POA_ORB.h"
#include "zot/portable_server/Active_Object_Map.h"

namespace {

using zot_test::in_poa_child;
using zot_test::POA_ORB;
namespace PS = PortableServer;

// The first adapter fixes the size of transient POA names; a later one
// whose options ask for the other size takes a map of the fixed size
// (saying so once), so that its transient POAs are found by their keys.
TEST(Transient_POA_Names, LaterAdaptersFollowTheFirstSize) {
  // Each child's first adapter must be the first of its process.
  if (!qel_test::fresh_run())
    return qel_test::expect_fresh_run_passes();
  const struct {
    const char *first;
    const char *later;
    CORBA::ULong size;
  } orders[] = {{"linear", "active", 4}, {"active", "dynamic", 8}};
  for (const auto &order : orders) {
    SCOPED_TRACE(order.later);
    in_poa_child([&] {
      qel_test::Log_Capture capture;
      qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
      POA_ORB first(std::string("-ORBTransientidPolicyDemuxStrategy ") +
                    order.first);
      const std::string later_options =
          std::string("-ORBTransientidPolicyDemuxStrategy ") + order.later;
      for (int i = 0; i < 2; ++i) {
        POA_ORB later(later_options);
        ASSERT_TRUE(later.ready());
        EXPECT_EQ(order.size, ZOT_Object_Adapter::transient_poa_name_size());
        ZOT_Root_POA *poa =
            POA_ORB::child(later.root(), "T", PS::TRANSIENT, PS::SYSTEM_ID);
        EXPECT_EQ(order.size, poa->system_name().length());
        CORBA::OctetSeq id;
        id.length(
            static_cast<CORBA::ULong>(ZOT_Active_Object_Map::system_id_size()));
        std::unique_ptr<ZOT::ObjectKey> key(poa->create_object_key(id));
        EXPECT_EQ(poa, later.locate(*key).poa);
        poa->_remove_ref();
      }
      int said = 0;
      for (const std::string &text : capture.texts)
        said += text.find("transient POA names of this process are") !=
                std::string::npos;
      EXPECT_EQ(1, said);
    });
  }
}

} // namespace
