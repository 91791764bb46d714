#ifndef ZOT_TEST_SUPPORT_ECHO_TEST_SERVER_H
#define ZOT_TEST_SUPPORT_ECHO_TEST_SERVER_H

// Our ORB serving the Echo interface on 127.0.0.1 for tests and
// benchmarks of the server side: a core whose lane runs a reactor with a
// real leader/follower group, an IIOP acceptor on a port the system
// chooses, and one Echo servant activated in the Root POA, served by a
// thread of its own until the object is destroyed (or the servant's
// shutdown() is called). The acceptor is opened through the lane's
// acceptor registry on "iiop://127.0.0.1:0". The reference (ior(),
// corbaloc()) is the POA's; raw clients of the server road, which write
// their keys octet by octet, reach the same servant under the plain key
// "echo" through the key adapter, which also holds the tests' other
// objects and forwards.

#include <atomic>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qel/Reactor.h"
#include "Echo_Skeleton.h"
#include "support/Key_Adapter.h"
#include "support/LF_Lane.h"
#include "zot/types/CORBA_String.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/orb/Default_Server_Strategy_Factory.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/invocation/MProfile.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"
#include "zot/orb/Resource_Factory.h"
#include "zot/policies/Object.h"
#include "zot/standard/ObjectKey.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/invocation/Stub.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/orb/Thread_Lane_Resources.h"

namespace zot_test {

class Echo_Test_Server {
public:
  class Servant : public POA_Demo::Echo {
  public:
    explicit Servant(Echo_Test_Server &server) : server_(server) {}
    char *echo_string(const char *s) override { return CORBA::string_dup(s); }
    CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
      // Wraps as the peer's long does.
      return static_cast<CORBA::Long>(static_cast<uint32_t>(a) +
                                      static_cast<uint32_t>(b));
    }
    void ping() override { ++pings; }
    void shutdown() override {
      ++shutdowns;
      server_.reactor_.deactivate(1);
    }
    std::atomic<int> pings{0};
    std::atomic<int> shutdowns{0};

  private:
    Echo_Test_Server &server_;
  };

  // `max_message_size`: "-ORBMaxMessageSize" (0: no fragmenting);
  // `resource_options`: the resource factory's options (its directive's
  // words, e.g. "-ORBOutputCDRAllocator" "mmap"); `orb_options`: more
  // options of the core's start-up.
  explicit Echo_Test_Server(
      CORBA::ULong max_message_size = 0,
      std::vector<std::string> resource_options = std::vector<std::string>(),
      const std::vector<std::string> &orb_options = std::vector<std::string>())
      : core_(make_lf_core("echo-server", reactor_, nullptr,
                           {&qel_svc_desc_ZOT_Default_Server_Strategy_Factory,
                            &qel_svc_desc_ZOT_Default_Resource_Factory})),
        servant_(*this) {
    ZOT_Resource_Factory *const factory = core_->resource_factory();
    if (!resource_options.empty() && factory != nullptr)
      with_argv(resource_options, [factory](int argc, char **argv) {
        return factory->init(argc, argv);
      });
    // Start-up as an application's ORB_init runs it (the flushing strategy
    // that drains replies larger than the socket takes comes from there).
    std::string size = std::to_string(max_message_size);
    std::vector<std::string> words = {"echo-server", "-ORBMaxMessageSize", size,
                                      "-ORBDottedDecimalAddresses", "1"};
    words.insert(words.end(), orb_options.begin(), orb_options.end());
    initialised_ = with_argv(words, [this](int argc, char **argv) {
                     return core_->init(argc, argv);
                   }) == 0;
    adapter_ = new qel_test::Key_Adapter;
    adapter_->add("echo", &servant_);
    core_->adapter_registry().insert(adapter_);
    // Through the lane's acceptor registry, which also reads the key of a
    // request addressed by profile.
    ZOT_Acceptor_Registry *const registry =
        core_->lane_resources() != nullptr
            ? core_->lane_resources()->acceptor_registry()
            : nullptr;
    ZOT_Acceptor_Registry::Endpoint_Set endpoints;
    endpoints.enqueue_tail(QEL_String_Base<char>("iiop://127.0.0.1:0"));
    if (initialised_ && registry != nullptr &&
        registry->open(core_.get(), &reactor_, endpoints, false) == 0)
      acceptor_ = dynamic_cast<ZOT_IIOP_Acceptor *>(
          registry->get_acceptor(IOP::TAG_INTERNET_IOP));
    opened_ = acceptor_ != nullptr && activate_echo();
    if (opened_)
      thread_ = std::thread([this] {
        reactor_.owner(pthread_self());
        reactor_.run_reactor_event_loop();
      });
  }
  // The lane closes its acceptors and cached connections while its
  // leader/follower group and the reactor still live (the test lane keeps
  // its group in a member that goes before the lane).
  ~Echo_Test_Server() {
    stop();
    // The servant goes before the core: the POA lets go of it now.
    if (!CORBA::is_nil(root_.in()) && id_.ptr() != nullptr)
      try {
        root_->deactivate_object(id_.in());
      } catch (const CORBA::Exception &) {
      }
    echo_ = CORBA::Object::_nil();
    root_ = PortableServer::POA::_nil();
    if (core_->lane_resources() != nullptr)
      core_->lane_resources()->finalize();
    reactor_.close();
  }
  Echo_Test_Server(const Echo_Test_Server &) = delete;
  Echo_Test_Server &operator=(const Echo_Test_Server &) = delete;

  // Ends the serving thread (also after a shutdown() call).
  void stop() {
    if (!thread_.joinable())
      return;
    reactor_.deactivate(1);
    reactor_.notify();
    thread_.join();
  }

  // Serves `servant` (the caller's; it must outlive the server) under
  // `key` beside the Echo object.
  void add(const std::string &key, ZOT_Abstract_ServantBase *servant) {
    adapter_->add(key, servant);
  }
  // Serves requests for `key` through `dispatch`, a skeleton of the test.
  void add(const std::string &key, qel_test::Servant_Dispatch dispatch) {
    adapter_->add(key, std::move(dispatch));
  }
  // Answers requests for `key` with a forward to `target`.
  void forward(const std::string &key, CORBA::Object_ptr target) {
    adapter_->forward(key, target);
  }

  bool opened() const { return opened_; }
  unsigned short port() const {
    return acceptor_->default_address().get_port_number();
  }
  Servant &servant() { return servant_; }
  ZOT_ORB_Core &core() { return *core_; }

  // The Echo object's corbaloc: its POA key, every octet escaped.
  std::string corbaloc(const char *version = "1.2") const {
    std::string key;
    const std::unique_ptr<ZOT::ObjectKey> octets(
        CORBA::is_nil(echo_.in()) ? nullptr : echo_->_stubobj()->object_key());
    for (CORBA::ULong i = 0; octets && i < octets->length(); ++i) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", (*octets)[i]);
      key += escaped;
    }
    return std::string("corbaloc:iiop:") + version +
           "@127.0.0.1:" + std::to_string(port()) + "/" + key;
  }
  // The Echo object's reference from the Root POA in stringified form:
  // "IOR:" and the hex octets of its encapsulation.
  std::string ior() { return ior_of(echo_.in()); }
  // The same for the object of type `type_id` under the plain key `name`.
  std::string ior(const std::string &name, const char *type_id) {
    CORBA::Object_var obj = object(name, type_id);
    return ior_of(obj.in());
  }
  static std::string ior_of(CORBA::Object_ptr obj) {
    if (CORBA::is_nil(obj))
      return std::string();
    ZOT_OutputCDR cdr;
    if (!(cdr << QEL_OutputCDR::from_boolean(QEL_CDR::BYTE_ORDER_NATIVE !=
                                             0)) ||
        !(cdr << obj))
      return std::string();
    std::string text = "IOR:";
    for (const QEL_Message_Block *mb = cdr.begin(); mb != nullptr;
         mb = mb->cont())
      for (const char *c = mb->rd_ptr(); c != mb->wr_ptr(); ++c) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x",
                      static_cast<unsigned>(static_cast<unsigned char>(*c)));
        text += hex;
      }
    return text;
  }

  // A reference to the object of type `type_id` under `name` on this
  // server's acceptor (nil when no profile can be made).
  CORBA::Object_ptr object(const std::string &name, const char *type_id) {
    ZOT::ObjectKey key;
    key.length(static_cast<CORBA::ULong>(name.size()));
    for (CORBA::ULong i = 0; i < key.length(); ++i)
      key[i] = static_cast<CORBA::Octet>(name[i]);
    ZOT_MProfile profiles(1);
    if (acceptor_->create_profile(key, profiles, -1) != 0)
      return CORBA::Object::_nil();
    return new CORBA::Object(new ZOT_Stub(type_id, profiles, core_.get()));
  }
  // Requests and locate requests for `key` are answered with a forward to
  // the Echo object.
  void forward_to_echo(const std::string &key) {
    adapter_->forward(key, echo_.in());
  }

private:
  // The servant in the Root POA, its manager active; false when the core
  // has no POA or the reference cannot be made.
  bool activate_echo() {
    try {
      CORBA::Object_var obj = core_->root_poa();
      root_ = PortableServer::POA::_narrow(obj.in());
      if (CORBA::is_nil(root_.in()))
        return false;
      PortableServer::POAManager_var manager = root_->the_POAManager();
      manager->activate();
      id_ = root_->activate_object(&servant_);
      echo_ = root_->id_to_reference(id_.in());
    } catch (const CORBA::Exception &) {
      return false;
    }
    return !CORBA::is_nil(echo_.in());
  }

  // `f(argc, argv)` over `words`, which it may permute.
  template <class F>
  static int with_argv(std::vector<std::string> &words, F f) {
    std::vector<char *> argv;
    for (std::string &w : words)
      argv.push_back(&w[0]);
    argv.push_back(nullptr);
    return f(static_cast<int>(words.size()), argv.data());
  }

  QEL_Reactor reactor_;
  ZOT_ORB_Core_Auto_Ptr core_;
  Servant servant_;
  PortableServer::POA_var root_;
  PortableServer::ObjectId_var id_;
  CORBA::Object_var echo_;
  qel_test::Key_Adapter *adapter_ = nullptr; // the core's registry's
  ZOT_IIOP_Acceptor *acceptor_ = nullptr;    // the lane's registry's
  bool initialised_ = false;
  bool opened_ = false;
  std::thread thread_;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_ECHO_TEST_SERVER_H
