/*
 * Obtains the fault-tolerance callbacks on demand and owns them until destruction. init stores
 * only what activation returned, so a null result is not final and the next call looks the service
 * up again.
 */
#include "zot/orb/Fault_Tolerance_Service.h"

#include "qel/Dynamic_Service_T.h"
#include "zot/orb/Service_Callbacks.h"
#include "zot/orb/Services_Activate.h"

ZOT_Fault_Tolerance_Service::~ZOT_Fault_Tolerance_Service() {
  delete ft_service_callback_;
}

ZOT_Service_Callbacks *
ZOT_Fault_Tolerance_Service::init(ZOT_ORB_Core *orb_core) {
  if (ft_service_callback_ != nullptr)
    return ft_service_callback_;
  ZOT_Services_Activate *const activate =
      QEL_Dynamic_Service<ZOT_Services_Activate>::instance(
          "FT_ClientService_Activate");
  if (activate == nullptr)
    return nullptr;
  ft_service_callback_ = activate->activate_callbacks(orb_core);
  return ft_service_callback_;
}
