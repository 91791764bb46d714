/*
 * Lets a test see how a POA uses servant managers: both managers here write down each upcall and
 * leave the choice of servant to a function the test supplies. Managed_Server runs the ORB and
 * makes child POAs, and its ior() names objects without activating them, so a request for one can
 * set a manager off. Upcalls arrive on the server's threads while the test reads from its own, so
 * the records sit behind a mutex and the accessors return copies. The test's functions run with
 * that mutex free; the public hooks are read without it, so set them before requests start.
 */
#ifndef ZOT_TEST_SUPPORT_SERVANT_MANAGERS_H
#define ZOT_TEST_SUPPORT_SERVANT_MANAGERS_H

// Servant managers that record what the POA asks of them, and a server
// ORB on 127.0.0.1 whose Root POA makes children with given policies.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/ORB_Runners.h"
#include "support/Own_ORB.h"
#include "support/Root_POA.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/orb/Thread_Lane_Resources.h"
#include "zot/policies/LocalObject.h"
#include "zot/portable_server/POA.h"
#include "zot/portable_server/POAManager.h"
#include "zot/portable_server/ServantActivator.h"
#include "zot/portable_server/ServantLocator.h"
#include "zot/transport/Acceptor_Registry.h"
#include "zot/types/SystemException.h"

namespace zot_test {

// Goes by the length and not by a terminator, so an id with zero octets inside comes through
// whole.
inline std::string id_text(const PortableServer::ObjectId &id) {
  return std::string(reinterpret_cast<const char *>(id.get_buffer()),
                     id.length());
}

inline PortableServer::ObjectId object_id(const std::string &text) {
  PortableServer::ObjectId id;
  // The length is set first because it makes the elements the loop writes; "ab" gives two octets
  // and no terminator.
  id.length(static_cast<CORBA::ULong>(text.size()));
  for (CORBA::ULong i = 0; i < id.length(); ++i)
    id[i] = static_cast<CORBA::Octet>(text[i]);
  return id;
}

class Recording_Activator : public virtual PortableServer::ServantActivator,
                            public virtual CORBA::LocalObject {
public:
  typedef std::function<PortableServer::Servant(const std::string &,
                                                PortableServer::POA_ptr)>
      Maker;
  // The servant is a bare pointer with no reference added: it serves to tell servants apart, not
  // to keep one alive.
  struct Etherealized {
    std::string id;
    PortableServer::Servant servant;
    bool cleanup_in_progress;
    bool remaining_activations;
  };

  explicit Recording_Activator(Maker make) : make_(std::move(make)) {}

  PortableServer::Servant incarnate(const PortableServer::ObjectId &oid,
                                    PortableServer::POA_ptr poa) override {
    const std::string id = id_text(oid);
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // Counted before make_ runs, so an incarnation that make_ refuses by throwing counts too.
      ++incarnations_[id];
    }
    // The guard is gone by now, so make_ may call incarnations() on this object; under the
    // non-recursive mutex that would deadlock.
    return make_(id, poa);
  }
  void etherealize(const PortableServer::ObjectId &oid, PortableServer::POA_ptr,
                   PortableServer::Servant servant,
                   CORBA::Boolean cleanup_in_progress,
                   CORBA::Boolean remaining_activations) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      etherealized_.push_back(
          {id_text(oid), servant, cleanup_in_progress, remaining_activations});
    }
    if (on_etherealize)
      on_etherealize();
  }

  int incarnations(const std::string &id) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The lookup adds a zero entry for an id not seen before, so the answer is 0 and the method
    // cannot be const.
    return incarnations_[id];
  }
  std::vector<Etherealized> etherealized() {
    std::lock_guard<std::mutex> guard(mutex_);
    return etherealized_;
  }

  // Runs after etherealize is recorded (to raise from it, say).
  std::function<void()> on_etherealize;

private:
  Maker make_;
  std::mutex mutex_;
  std::map<std::string, int> incarnations_;
  std::vector<Etherealized> etherealized_;
};

class Recording_Locator : public virtual PortableServer::ServantLocator,
                          public virtual CORBA::LocalObject {
public:
  typedef std::function<PortableServer::Servant(const std::string &,
                                                PortableServer::POA_ptr)>
      Maker;

  explicit Recording_Locator(Maker find) : find_(std::move(find)) {}

  PortableServer::Servant preinvoke(const PortableServer::ObjectId &oid,
                                    PortableServer::POA_ptr poa,
                                    const char *operation,
                                    Cookie_out cookie) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // The cookie is the address of a slot, not its content. Slots go round: calls 0 to 63 get
      // distinct addresses and call 64 gets slot 0 again (64 % 64), so a cookie tells apart only
      // calls within 64 of each other.
      cookie = &cookies_[next_cookie_++ % cookie_count];
      issued_.push_back({id_text(oid), operation, cookie});
    }
    // The call is already in issued_, so a find_ that throws still leaves its entry there.
    return find_(id_text(oid), poa);
  }
  void postinvoke(const PortableServer::ObjectId &oid, PortableServer::POA_ptr,
                  const char *operation, Cookie cookie,
                  PortableServer::Servant servant) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      returned_.push_back({id_text(oid), operation, cookie});
      // Pushed under the same lock as returned_, so entry i of both lists belongs to the same
      // postinvoke.
      servants_.push_back(servant);
    }
    // Comes before the hook, so a waiter may wake while on_postinvoke is still running, and a hook
    // that throws does not keep it waiting.
    returned_changed_.notify_all();
    if (on_postinvoke)
      on_postinvoke();
  }

  struct Call {
    std::string id;
    std::string operation;
    void *cookie;
    // Covers all three members, so a test can compare issued() with returned() whole, cookie
    // addresses included.
    bool operator==(const Call &o) const {
      return id == o.id && operation == o.operation && cookie == o.cookie;
    }
  };
  std::vector<Call> issued() {
    std::lock_guard<std::mutex> guard(mutex_);
    return issued_;
  }
  std::vector<Call> returned() {
    std::lock_guard<std::mutex> guard(mutex_);
    return returned_;
  }
  // postinvoke runs after the reply has gone: the client may see the reply
  // first. Waits until `n` postinvokes were made; false after a minute.
  bool wait_returned(size_t n) {
    std::unique_lock<std::mutex> guard(mutex_);
    // The predicate is tested before sleeping, so postinvokes already made count, and more than
    // `n` also satisfies it.
    return returned_changed_.wait_for(guard, std::chrono::minutes(1),
                                      [&] { return returned_.size() >= n; });
  }
  std::vector<PortableServer::Servant> servants() {
    std::lock_guard<std::mutex> guard(mutex_);
    return servants_;
  }

  std::function<void()> on_postinvoke;

private:
  static constexpr int cookie_count = 64;
  Maker find_;
  std::mutex mutex_;
  std::condition_variable returned_changed_;
  int next_cookie_ = 0;
  char cookies_[cookie_count] = {};
  std::vector<Call> issued_;
  std::vector<Call> returned_;
  std::vector<PortableServer::Servant> servants_;
};

// A server ORB listening on 127.0.0.1, run by `threads` threads of its
// own.
class Managed_Server {
public:
  // Port 0 has the system pick a free port, so servers running side by side do not clash.
  explicit Managed_Server(int threads = 1)
      : orb_(own_orb("managers_server",
                     {"-ORBListenEndpoints", "iiop://127.0.0.1:0",
                      "-ORBCollocation", "NO"})),
        root_(orb_.in()) {
    runners_.emplace(orb_.in(), threads);
  }
  ~Managed_Server() {
    // Members are destroyed only after this body, which would be after orb_->destroy(); the resets
    // end the runners first, then let go of the Root POA, while the ORB is still there.
    runners_.reset();
    root_.reset();
    orb_->destroy();
  }
  Managed_Server(const Managed_Server &) = delete;
  Managed_Server &operator=(const Managed_Server &) = delete;

  // A child of the Root POA with USER_ID, the request processing value
  // and the retention value (plus `more`).
  PortableServer::POA_ptr
  child(const char *name, PortableServer::RequestProcessingPolicyValue rp,
        PortableServer::ServantRetentionPolicyValue sr = PortableServer::RETAIN,
        PortableServer::IdUniquenessPolicyValue uniqueness =
            PortableServer::UNIQUE_ID) {
    CORBA::PolicyList policies(4);
    policies.length(4);
    policies[0] = root_->create_id_assignment_policy(PortableServer::USER_ID);
    policies[1] = root_->create_request_processing_policy(rp);
    policies[2] = root_->create_servant_retention_policy(sr);
    policies[3] = root_->create_id_uniqueness_policy(uniqueness);
    // Each child is given the same root_.manager(), so a state change of that manager reaches all
    // of them.
    PortableServer::POA_ptr poa =
        root_->create_POA(name, root_.manager(), policies);
    // The new POA does not depend on these policy objects, so they are destroyed here. The
    // returned reference is the caller's to release.
    for (CORBA::ULong i = 0; i < policies.length(); ++i)
      policies[i]->destroy();
    return poa;
  }

  std::string ior(CORBA::Object_ptr reference) {
    CORBA::String_var text = orb_->object_to_string(reference);
    return text.in();
  }
  // The string form of `poa`'s reference for `id`.
  std::string ior(PortableServer::POA_ptr poa, const std::string &id) {
    CORBA::Object_var reference =
        poa->create_reference_with_id(object_id(id), "IDL:Demo/Echo:1.0");
    return ior(reference.in());
  }

  // Both accessors lend the pointer without adding a reference; duplicate it before giving it to a
  // _var.
  CORBA::ORB_ptr orb() const { return orb_.in(); }
  PortableServer::POA_ptr root() const { return root_.in(); }

private:
  CORBA::ORB_var orb_;
  Root_POA root_;
  std::optional<ORB_Runners> runners_;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_SERVANT_MANAGERS_H
