#include "zot/orb/Request_Dispatcher.h"

#include "zot/orb/ORB_Core.h"
#include "zot/requests/ServerRequest.h"

void ZOT_Request_Dispatcher::dispatch(ZOT_ORB_Core *orb_core,
                                      ZOT_ServerRequest &request,
                                      CORBA::Object_out forward_to) {
  // A key that cannot be extracted stays empty, and no adapter claims it.
  ZOT::ObjectKey &key = request.profile().object_key_i();
  if (!request.profile().object_key_extracted())
    (void)request.profile().object_key();
  orb_core->adapter_registry().dispatch(key, request, forward_to);
}
