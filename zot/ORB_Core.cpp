#include "zot/ORB_Core.h"

#include <cstdlib>
#include <cstring>

ZOT_ORB_Core::ZOT_ORB_Core(const char *orbid,
                           QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt)
    : orbid_(::strdup(orbid != nullptr ? orbid : "")), config_(gestalt) {}

ZOT_ORB_Core::~ZOT_ORB_Core() {
  std::free(orbid_);
}
