#ifndef ZOT_FAULT_TOLERANCE_SERVICE_H
#define ZOT_FAULT_TOLERANCE_SERVICE_H

// An ORB core's hold on the fault-tolerance callbacks, obtained once from
// the "FT_ClientService_Activate" service when one is registered.

class ZOT_ORB_Core;
class ZOT_Service_Callbacks;

class ZOT_Fault_Tolerance_Service {
public:
  ZOT_Fault_Tolerance_Service() = default;
  // Deletes the callbacks.
  ~ZOT_Fault_Tolerance_Service();

  ZOT_Fault_Tolerance_Service(const ZOT_Fault_Tolerance_Service &) = delete;
  ZOT_Fault_Tolerance_Service &
  operator=(const ZOT_Fault_Tolerance_Service &) = delete;

  // The callbacks, looked up in the calling thread's configuration on the
  // first call that finds the service; null while there is none.
  ZOT_Service_Callbacks *init(ZOT_ORB_Core *orb_core);

  ZOT_Service_Callbacks *service_callback() const {
    return ft_service_callback_;
  }

private:
  ZOT_Service_Callbacks *ft_service_callback_ = nullptr;
};

#endif // ZOT_FAULT_TOLERANCE_SERVICE_H
