#ifndef ZOT_PORTABLE_SERVER_POA_STATIC_RESOURCES_H
#define ZOT_PORTABLE_SERVER_POA_STATIC_RESOURCES_H

// The process-wide names under which POAs look up services no library of
// this system supplies: the object-reference-template adapter factory and
// the implementation repository client adapter. Made when the library is
// loaded, gone when it is unloaded.

#include <string>

class ZOT_POA_Static_Resources {
public:
  // The singleton, made on first use (the library's load makes it); null
  // with errno ENOMEM when it cannot be.
  static ZOT_POA_Static_Resources *instance();
  // Deletes the singleton.
  static void fini();

  std::string ort_adapter_factory_name_{"ORT_Adapter_Factory"};
  std::string imr_client_adapter_name_{"ImR_Client_Adapter"};

  // Keeps the instance made at load time.
  static ZOT_POA_Static_Resources *initialization_reference_;

private:
  ZOT_POA_Static_Resources() = default;
  static ZOT_POA_Static_Resources *instance_;
};

#endif // ZOT_PORTABLE_SERVER_POA_STATIC_RESOURCES_H
