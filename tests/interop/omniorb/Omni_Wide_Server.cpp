// An omniORB server of the Wide interface (tests/interop/idl/Wide.idl),
// the independent peer our client sends wide characters to.
//
//   omni_wide_server <port> [-ORB options...]
//
// Serves one Wide object under the object key "Wide" (the start-up,
// listening and exit codes are those of Omni_Server_Main.h).

#include "Omni_Server_Main.h"
#include "Wide.hh"

namespace {

class Wide_Impl : public POA_Demo::Wide {
public:
  explicit Wide_Impl(CORBA::ORB_ptr orb) : orb_(CORBA::ORB::_duplicate(orb)) {}

  CORBA::WChar *echo_wstring(const CORBA::WChar *s) override {
    return CORBA::wstring_dup(s);
  }
  Demo::WChars *echo_wchars(const Demo::WChars &s) override {
    return new Demo::WChars(s);
  }
  void shutdown() override { orb_->shutdown(false); }

private:
  CORBA::ORB_var orb_;
};

} // namespace

int main(int argc, char *argv[]) {
  return omni_serve(argc, argv, "Wide", [](CORBA::ORB_ptr orb) {
    return static_cast<PortableServer::ServantBase *>(new Wide_Impl(orb));
  });
}
