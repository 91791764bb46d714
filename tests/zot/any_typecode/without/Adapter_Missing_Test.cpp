// A program linked against the core only: no "AnyTypeCode_Adapter" is
// registered, so an exception's TypeCode is nil and the lookup's failure is
// logged.

#include <gtest/gtest.h>

#include "qel/Dynamic_Service_T.h"
#include "support/Log_Capture.h"
#include "zot/types/AnyTypeCode_Adapter.h"
#include "zot/orb/NVList_Adapter.h"
#include "zot/types/SystemException.h"

namespace {

TEST(AnyTypeCode_Adapter_Missing, gives_a_nil_typecode_and_logs_why) {
  EXPECT_EQ(nullptr, QEL_Dynamic_Service<ZOT_AnyTypeCode_Adapter>::instance(
                         "AnyTypeCode_Adapter"));
  EXPECT_EQ(nullptr, QEL_Dynamic_Service<ZOT_NVList_Adapter>::instance(
                         "ZOT_NVList_Adapter"));
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  EXPECT_EQ(nullptr, CORBA::BAD_PARAM()._zot_type());
  ASSERT_EQ(1u, capture.texts.size());
  EXPECT_NE(std::string::npos,
            capture.last().find("Unable to find the AnyTypeCode Adapter "
                                "instance"))
      << capture.last();
}

} // namespace
