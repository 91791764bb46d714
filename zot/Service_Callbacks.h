#ifndef ZOT_SERVICE_CALLBACKS_H
#define ZOT_SERVICE_CALLBACKS_H

// The hooks a fault-tolerance library installs in an ORB core. The core's
// uses of them arrive with its object creation and invocation paths.

class ZOT_Service_Callbacks {
public:
  virtual ~ZOT_Service_Callbacks() = default;
};

#endif // ZOT_SERVICE_CALLBACKS_H
