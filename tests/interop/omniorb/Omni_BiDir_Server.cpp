// An omniORB server that accepts bidirectional GIOP, the peer that calls
// our client back:
//
//   omni_bidir_server <port> [-ORB options...]
//
// Serves a Callback_Server in a POA under the BiDir policy BOTH: its
// call_back(cb, text) answers what cb's echo_string(text) answered.
// Start-up, listening and exit codes are those of Omni_Server_Main.h.

#include "Callback.hh"
#include "Omni_BiDir_POA.h"
#include "Omni_Server_Main.h"

namespace {

class Callback_Server_Impl : public POA_Demo::Callback_Server {
public:
  char *call_back(Demo::Echo_ptr cb, const char *text) override {
    return cb->echo_string(text);
  }
};

} // namespace

int main(int argc, char *argv[]) {
  return omni_serve_object(argc, argv, [](CORBA::ORB_ptr orb) {
    PortableServer::POA_var poa = omni_bidir_poa(orb);
    Callback_Server_Impl *const servant = new Callback_Server_Impl;
    PortableServer::ObjectId_var id = poa->activate_object(servant);
    servant->_remove_ref();
    return poa->id_to_reference(id.in());
  });
}
