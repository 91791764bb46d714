#ifndef ZOT_SERVANT_UPCALL_H
#define ZOT_SERVANT_UPCALL_H

// One request's way from its object key to the servant: the adapter lock,
// the POA, the POA current, the outstanding count, the servant (and its
// map entry's count), the single-thread lock. Destruction undoes, in
// reverse, exactly what was reached, whatever failed.

#include "qel/Thread_Annotations.h"
#include "zot/policies/Object.h"
#include "zot/portable_server/POA_Current_Impl.h"
#include "zot/portable_server/PortableServer_Fwd.h"
#include "zot/portable_server/Servant_Dispatcher.h"
#include "zot/standard/ObjectKey.h"

class ZOT_Active_Object_Map_Entry;
class ZOT_Object_Adapter;
class ZOT_ORB_Core;
class ZOT_Root_POA;
class ZOT_ServerRequest;

namespace ZOT {
namespace Portable_Server {

class Servant_Upcall {
public:
  typedef ZOT::Portable_Server::Pre_Invoke_State Pre_Invoke_State;

  // How far set-up got; each state holds everything of the lower ones.
  enum State {
    INITIAL_STAGE,
    OBJECT_ADAPTER_LOCK_ACQUIRED,
    POA_CURRENT_SETUP,
    OBJECT_ADAPTER_LOCK_RELEASED,
    SERVANT_LOCK_ACQUIRED
  };

  explicit Servant_Upcall(ZOT_ORB_Core *orb_core);
  // For the adapter that dispatches the request: it needs no look-up.
  explicit Servant_Upcall(ZOT_Object_Adapter &adapter);
  ~Servant_Upcall() noexcept;
  Servant_Upcall(const Servant_Upcall &) = delete;
  Servant_Upcall &operator=(const Servant_Upcall &) = delete;

  // 0: the servant is ready and the adapter lock released; 3: `forward`
  // holds where the request goes instead.
  int prepare_for_upcall(const ZOT::ObjectKey &key, const char *operation,
                         CORBA::Object_out forward);
  // The adapter lock is taken and given back across these calls as the
  // upcall's state records, which the analysis cannot follow.

  // One attempt: 0, 3, or 1 with `waited` set when the lookup had to wait.
  int prepare_for_upcall_i(const ZOT::ObjectKey &key, const char *operation,
                           CORBA::Object_out forward,
                           bool &waited) QEL_NO_THREAD_SAFETY_ANALYSIS;
  // The lock, the wait for non-servant upcalls and the POA lookup only.
  ZOT_Root_POA *
  lookup_POA(const ZOT::ObjectKey &key) QEL_NO_THREAD_SAFETY_ANALYSIS;

  void pre_invoke_remote_request(ZOT_ServerRequest &request);
  void pre_invoke_collocated_request();
  void post_invoke();

  // The POA's enter(); CORBA::OBJ_ADAPTER when it fails.
  void single_threaded_poa_setup();
  void single_threaded_poa_cleanup();
  void increment_servant_refcount();
  void servant_cleanup();
  void poa_cleanup();
  void post_invoke_servant_cleanup();
  void upcall_cleanup() QEL_NO_THREAD_SAFETY_ANALYSIS;

  ZOT_Object_Adapter *object_adapter() const { return object_adapter_; }
  ZOT_Root_POA &poa() const { return *poa_; }
  ZOT_Root_POA *poa_ptr() const { return poa_; }
  PortableServer::Servant servant() const { return servant_; }
  State state() const { return state_; }
  void state(State state) { state_ = state; }
  const PortableServer::ObjectId &id() const { return system_id_; }
  const PortableServer::ObjectId &user_id() const { return *user_id_; }
  void user_id(const PortableServer::ObjectId *id) { user_id_ = id; }
  void *locator_cookie() const { return cookie_; }
  void locator_cookie(void *cookie) { cookie_ = cookie; }
  const char *operation() const { return operation_; }
  void operation(const char *name) { operation_ = name; }
  ZOT_Active_Object_Map_Entry *active_object_map_entry() const {
    return active_object_map_entry_;
  }
  void active_object_map_entry(ZOT_Active_Object_Map_Entry *entry) {
    active_object_map_entry_ = entry;
  }
  POA_Current_Impl &current_context() { return current_context_; }
  Pre_Invoke_State &pre_invoke_state() { return pre_invoke_state_; }

private:
  // Takes the adapter lock back after the servant ran; a lock that cannot
  // be had would leave counts and maps to race: the process stops.
  void reacquire_adapter_lock() QEL_NO_THREAD_SAFETY_ANALYSIS;

  ZOT_Object_Adapter *object_adapter_ = nullptr;
  ZOT_Root_POA *poa_ = nullptr;
  PortableServer::Servant servant_ = nullptr;
  State state_ = INITIAL_STAGE;
  CORBA::Octet object_id_buf_[POA_Current_Impl::inline_id_size];
  PortableServer::ObjectId system_id_;
  const PortableServer::ObjectId *user_id_ = nullptr;
  POA_Current_Impl current_context_;
  void *cookie_ = nullptr;
  const char *operation_ = nullptr;
  ZOT_Active_Object_Map_Entry *active_object_map_entry_ = nullptr;
  Pre_Invoke_State pre_invoke_state_;
};

} // namespace Portable_Server
} // namespace ZOT

#endif // ZOT_SERVANT_UPCALL_H
