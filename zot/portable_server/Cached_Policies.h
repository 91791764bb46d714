#ifndef ZOT_PORTABLE_SERVER_CACHED_POLICIES_H
#define ZOT_PORTABLE_SERVER_CACHED_POLICIES_H

// A POA's policy values as a plain record, from which its strategies are
// chosen and its policy questions answered without narrowing policy
// objects. A new record holds the default POA policies. Owns nothing.

#include "zot/policies/Policy.h"
#include "zot/portable_server/Policy_Values.h"

class ZOT_POA_Policy_Set;

namespace ZOT {
namespace Portable_Server {

class Cached_Policies {
public:
  enum PriorityModel : CORBA::ULong {
    CLIENT_PROPAGATED,
    SERVER_DECLARED,
    NOT_SPECIFIED
  };
  enum NetworkPriorityModel : CORBA::ULong {
    CLIENT_PROPAGATED_NETWORK_PRIORITY,
    SERVER_DECLARED_NETWORK_PRIORITY,
    NO_NETWORK_PRIORITY
  };

  // The seven policy fields from the set's policies, in the set's order.
  void update(ZOT_POA_Policy_Set &policy_set);
  // The one field `policy` is a value of, if any.
  void update_policy(CORBA::Policy_ptr policy);

  PortableServer::ThreadPolicyValue thread() const { return thread_; }
  PortableServer::LifespanPolicyValue lifespan() const { return lifespan_; }
  PortableServer::IdUniquenessPolicyValue id_uniqueness() const {
    return id_uniqueness_;
  }
  PortableServer::IdAssignmentPolicyValue id_assignment() const {
    return id_assignment_;
  }
  PortableServer::ImplicitActivationPolicyValue implicit_activation() const {
    return implicit_activation_;
  }
  PortableServer::ServantRetentionPolicyValue servant_retention() const {
    return servant_retention_;
  }
  PortableServer::RequestProcessingPolicyValue request_processing() const {
    return request_processing_;
  }

  // Written only by the object adapter core.
  PriorityModel priority_model() const { return priority_model_; }
  void priority_model(PriorityModel model) { priority_model_ = model; }
  CORBA::Short server_priority() const { return server_priority_; }
  void server_priority(CORBA::Short priority) { server_priority_ = priority; }
  NetworkPriorityModel network_priority_model() const {
    return network_priority_model_;
  }
  void network_priority_model(NetworkPriorityModel model) {
    network_priority_model_ = model;
  }
  CORBA::Long request_dscp() const { return request_dscp_; }
  void request_dscp(CORBA::Long dscp) { request_dscp_ = dscp; }
  CORBA::Long reply_dscp() const { return reply_dscp_; }
  void reply_dscp(CORBA::Long dscp) { reply_dscp_ = dscp; }

private:
  PortableServer::ThreadPolicyValue thread_ = PortableServer::ORB_CTRL_MODEL;
  PortableServer::LifespanPolicyValue lifespan_ = PortableServer::TRANSIENT;
  PortableServer::IdUniquenessPolicyValue id_uniqueness_ =
      PortableServer::UNIQUE_ID;
  PortableServer::IdAssignmentPolicyValue id_assignment_ =
      PortableServer::SYSTEM_ID;
  PortableServer::ImplicitActivationPolicyValue implicit_activation_ =
      PortableServer::NO_IMPLICIT_ACTIVATION;
  PortableServer::ServantRetentionPolicyValue servant_retention_ =
      PortableServer::RETAIN;
  PortableServer::RequestProcessingPolicyValue request_processing_ =
      PortableServer::USE_ACTIVE_OBJECT_MAP_ONLY;
  PriorityModel priority_model_ = NOT_SPECIFIED;
  CORBA::Short server_priority_ = -1;
  NetworkPriorityModel network_priority_model_ = NO_NETWORK_PRIORITY;
  CORBA::Long request_dscp_ = 0;
  CORBA::Long reply_dscp_ = 0;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_PORTABLE_SERVER_CACHED_POLICIES_H
