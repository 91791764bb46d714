#ifndef ZOT_TEST_SUPPORT_POA_ORB_H
#define ZOT_TEST_SUPPORT_POA_ORB_H

// An ORB of a test's own with its Root POA and object adapter, plus the
// adapter's key lookups run the way requests run them (under the adapter
// lock). Server strategy options go in as one directive.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/Guard_T.h"
#include "support/Child_Process.h"
#include "support/Own_ORB.h"
#include "zot/orb/ORB.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/orb/ORB_Core.h"
#include "zot/portable_server/Object_Adapter.h"
#include "zot/portable_server/POA_Policies.h"
#include "zot/portable_server/Root_POA.h"
#include "zot/requests/ServerRequest.h"
#include "zot/standard/ObjectKey.h"
#include "zot/types/SystemException.h"

namespace zot_test {

class POA_ORB {
public:
  // `server_options`: the server strategy factory's options, e.g.
  // "-ORBTransientidPolicyDemuxStrategy linear".
  explicit POA_ORB(const std::string &server_options = "")
      : orb_(own_orb("poa_orb", directives(server_options))) {
    CORBA::Object_var object = orb_->resolve_initial_references("RootPOA");
    root_ = dynamic_cast<ZOT_Root_POA *>(object.in());
    if (root_ != nullptr)
      root_->_add_ref();
    adapter_ =
        dynamic_cast<ZOT_Object_Adapter *>(orb_->orb_core()->poa_adapter());
  }
  ~POA_ORB() {
    if (root_ != nullptr)
      root_->_remove_ref();
    orb_->destroy();
  }
  POA_ORB(const POA_ORB &) = delete;
  POA_ORB &operator=(const POA_ORB &) = delete;

  CORBA::ORB_ptr orb() const { return orb_.in(); }
  ZOT_Root_POA &root() const { return *root_; }
  ZOT_Object_Adapter &adapter() const { return *adapter_; }
  bool ready() const { return root_ != nullptr && adapter_ != nullptr; }

  // A child of `parent` with the given lifespan and id assignment, its
  // manager the parent's; the caller holds one reference.
  static ZOT_Root_POA *child(ZOT_Root_POA &parent, const char *name,
                             PortableServer::LifespanPolicyValue lifespan,
                             PortableServer::IdAssignmentPolicyValue ids) {
    CORBA::PolicyList policies(2);
    policies.length(2);
    policies[0] = parent.create_lifespan_policy(lifespan);
    policies[1] = parent.create_id_assignment_policy(ids);
    PortableServer::POAManager_var manager = parent.the_POAManager();
    PortableServer::POA_var made =
        parent.create_POA(name, manager.in(), policies);
    ZOT_Root_POA *poa = dynamic_cast<ZOT_Root_POA *>(made.in());
    poa->_add_ref();
    return poa;
  }

  // The adapter's answer for `key` as a request gets it.
  struct Located {
    ZOT_Root_POA *poa = nullptr;
    CORBA::OctetSeq system_id;
    std::string raised; // the exception's id, empty when none
    CORBA::ULong minor = 0;
  };
  Located locate(const ZOT::ObjectKey &key) const {
    Located result;
    QEL_Guard<QEL_Lock> guard(adapter_->lock());
    try {
      adapter_->locate_poa(key, result.system_id, result.poa);
    } catch (const CORBA::SystemException &ex) {
      result.raised = ex._rep_id();
      result.minor = ex.minor();
      result.poa = nullptr;
    }
    return result;
  }

  // What dispatch made of `key`: "mismatch" (2), "done" (another
  // result), or the id of the system exception it raised, with its minor.
  std::string dispatch(ZOT::ObjectKey &key, CORBA::ULong &minor) const {
    ZOT_OutputCDR output;
    int parse_error = 0;
    ZOT_ServerRequest request(nullptr, 1, true, false, key, "op", output,
                              nullptr, orb_->orb_core(), parse_error);
    CORBA::Object_var forward;
    minor = 0;
    try {
      return adapter_->dispatch(key, request, forward.out()) ==
                     ZOT_Adapter::DS_MISMATCHED_KEY
                 ? "mismatch"
                 : "done";
    } catch (const CORBA::SystemException &ex) {
      minor = ex.minor();
      return ex._rep_id();
    }
  }

private:
  static std::vector<std::string> directives(const std::string &options) {
    if (options.empty())
      return {};
    return {"-ORBGestalt", "LOCAL", "-ORBSvcConfDirective",
            "static Server_Strategy_Factory \"" + options + "\""};
  }

  CORBA::ORB_var orb_;
  ZOT_Root_POA *root_ = nullptr;
  ZOT_Object_Adapter *adapter_ = nullptr;
};

// Runs `body` in a child process (for the process-wide sizes the first
// adapter and map fix), failing the test when the child reports a failure
// or a CORBA exception escapes it.
template <class F> void in_poa_child(F body) {
  EXPECT_EQ(0, qel_test::run_in_child([&] {
              try {
                body();
              } catch (const CORBA::Exception &ex) {
                ADD_FAILURE() << "raised " << ex._rep_id();
              }
              return ::testing::Test::HasFailure() ? 1 : 0;
            }));
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_POA_ORB_H
