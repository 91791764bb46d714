#ifndef ZOT_OBJECT_ADAPTER_H
#define ZOT_OBJECT_ADAPTER_H

// The ORB's Portable Object Adapter as the ORB core sees it: one per ORB.
// It owns the Root POA, the POA manager factory and the maps that turn the
// POA part of an object key into a POA, and it holds the one lock under
// which all POA state of the ORB changes. Every request and every
// collocation query of the ORB core enters here.
//
// Non-servant upcalls (adapter activators, servant managers) run with the
// lock released; until the outermost one ends, other threads that want the
// POA state wait on the adapter's condition, while the thread making them
// may re-enter freely.

#include <cstdint>

#include "qel/Condition_T.h"
#include "qel/Lock.h"
#include "qel/Lock_Adapter_T.h"
#include "qel/OS_NS_Thread.h"
#include "qel/Reverse_Lock_T.h"
#include "qel/String_Base.h"
#include "qel/Thread_Mutex.h"
#include "zot/orb/Adapter.h"
#include "zot/orb/Server_Strategy_Factory.h"
#include "zot/portable_server/Map_T.h"
#include "zot/portable_server/POA_Default_Policy_Validator.h"
#include "zot/portable_server/POA_Policy_Set.h"
#include "zot/sequences/Basic_Sequences.h"

class ZOT_ORB_Core;
class ZOT_POAManager_Factory;
class ZOT_Root_POA;
class ZOT_ServantBase;
class ZOT_Servant_Dispatcher;

namespace ZOT {
namespace Portable_Server {
class Non_Servant_Upcall;
class Servant_Upcall;
class Temporary_Creation_Time;
} // namespace Portable_Server
} // namespace ZOT

class ZOT_Object_Adapter : public ZOT_Adapter {
public:
  typedef ZOT_Server_Strategy_Factory::Active_Object_Map_Creation_Parameters
      Parameters;
  typedef QEL_Map<CORBA::OctetSeq, ZOT_Root_POA *> poa_map;

  // How persistent POAs are bound and found by their key names.
  class Hint_Strategy {
  public:
    virtual ~Hint_Strategy();
    // 0 and the POA, or non-zero when there is none.
    virtual int find_persistent_poa(const CORBA::OctetSeq &key_name,
                                    ZOT_Root_POA *&poa) = 0;
    // 0 and a new key name owned by the caller, or non-zero.
    virtual int bind_persistent_poa(const CORBA::OctetSeq &folded_name,
                                    ZOT_Root_POA *poa,
                                    CORBA::OctetSeq *&key_name) = 0;
    virtual int unbind_persistent_poa(const CORBA::OctetSeq &folded_name,
                                      const CORBA::OctetSeq &key_name) = 0;
    void object_adapter(ZOT_Object_Adapter *adapter) { adapter_ = adapter; }

  protected:
    ZOT_Object_Adapter *adapter_ = nullptr;
  };

  // The key name is the 8-byte slot key of a hint map followed by the
  // folded name: a request finds its POA without hashing the name.
  class Active_Hint_Strategy : public Hint_Strategy {
  public:
    // `persistent_poa_name_map` null (ENOMEM) when it cannot be allocated.
    explicit Active_Hint_Strategy(CORBA::ULong map_size);
    ~Active_Hint_Strategy() override;
    int find_persistent_poa(const CORBA::OctetSeq &key_name,
                            ZOT_Root_POA *&poa) override;
    int bind_persistent_poa(const CORBA::OctetSeq &folded_name,
                            ZOT_Root_POA *poa,
                            CORBA::OctetSeq *&key_name) override;
    int unbind_persistent_poa(const CORBA::OctetSeq &folded_name,
                              const CORBA::OctetSeq &key_name) override;
    bool usable() const { return persistent_poa_system_map_ != nullptr; }

  private:
    poa_map *persistent_poa_system_map_;
  };

  // The key name is the folded name itself.
  class No_Hint_Strategy : public Hint_Strategy {
  public:
    int find_persistent_poa(const CORBA::OctetSeq &key_name,
                            ZOT_Root_POA *&poa) override;
    int bind_persistent_poa(const CORBA::OctetSeq &folded_name,
                            ZOT_Root_POA *poa,
                            CORBA::OctetSeq *&key_name) override;
    int unbind_persistent_poa(const CORBA::OctetSeq &folded_name,
                              const CORBA::OctetSeq &key_name) override;
  };

  // Walks the components of a folded name (each ends at a zero byte).
  class poa_name_iterator {
  public:
    poa_name_iterator(bool begin, CORBA::ULong size,
                      const CORBA::Octet *folded_buffer);
    bool operator==(const poa_name_iterator &rhs) const {
      return position_ == rhs.position_;
    }
    bool operator!=(const poa_name_iterator &rhs) const {
      return !(*this == rhs);
    }
    QEL_String_Base<char> operator*() const;
    poa_name_iterator &operator++();

  private:
    CORBA::ULong size_;
    CORBA::ULong position_; // size_ + 1 stands for "before the start"
    CORBA::ULong last_separator_;
    const CORBA::Octet *folded_buffer_;
  };

  class iteratable_poa_name {
  public:
    explicit iteratable_poa_name(const CORBA::OctetSeq &folded_name)
        : folded_name_(folded_name) {}
    poa_name_iterator begin() const;
    poa_name_iterator end() const;

  private:
    const CORBA::OctetSeq &folded_name_;
  };

  ZOT_Object_Adapter(const Parameters &params, ZOT_ORB_Core &orb_core);
  ~ZOT_Object_Adapter() override;
  ZOT_Object_Adapter(const ZOT_Object_Adapter &) = delete;
  ZOT_Object_Adapter &operator=(const ZOT_Object_Adapter &) = delete;

  // False when the maps or the hint strategy could not be allocated; such
  // an adapter is never handed out (the factory returns null) nor opened.
  bool has_maps() const { return transient_poa_map_ != nullptr; }

  // Fixes the process's transient POA name size (4 for linear or dynamic
  // lookup, 8 for active demultiplexing) unless it is fixed already.
  static void set_transient_poa_name_size(const Parameters &params);
  static CORBA::ULong transient_poa_name_size();

  // The seven POA policies at their default values.
  static void init_default_policies(ZOT_POA_Policy_Set &policies);

  // Takes ownership of `dispatcher` (deleting the current one); returns it.
  ZOT_Servant_Dispatcher *servant_dispatcher(ZOT_Servant_Dispatcher *d);

  // ZOT_Adapter
  void open() override;
  void close(int wait_for_completion) override;
  void check_close(int wait_for_completion) override;
  int priority() const override;
  int dispatch(ZOT::ObjectKey &key, ZOT_ServerRequest &request,
               CORBA::Object_out forward_to) override;
  const char *name() const override;
  CORBA::Object_ptr root() override;
  CORBA::Object_ptr create_collocated_object(ZOT_Stub *stub,
                                             const ZOT_MProfile &mp) override;
  CORBA::Long initialize_collocated_object(ZOT_Stub *stub) override;

  // Whether `key` is long enough for and starts with the POA key prefix.
  static bool has_poa_prefix(const ZOT::ObjectKey &key);

  // Used by the POAs and the upcall code.
  int dispatch_servant(const ZOT::ObjectKey &key, ZOT_ServerRequest &request,
                       CORBA::Object_out forward_to);
  // Runs the upcall's servant on the request.
  virtual void do_dispatch(ZOT_ServerRequest &request,
                           ZOT::Portable_Server::Servant_Upcall &upcall);
  // Raises CORBA::OBJ_ADAPTER (minor 0) for a key that does not parse and
  // CORBA::OBJECT_NOT_EXIST (0x4F4D0002) when its POA does not exist.
  void locate_poa(const ZOT::ObjectKey &key, CORBA::OctetSeq &system_id,
                  ZOT_Root_POA *&poa);
  int find_transient_poa(
      const CORBA::OctetSeq &key_name, bool root,
      const ZOT::Portable_Server::Temporary_Creation_Time &creation_time,
      ZOT_Root_POA *&poa);
  // Finds, or lets adapter activators create, the POA of a folded name.
  // CORBA::OBJ_ADAPTER when its first component is not the Root POA's.
  int activate_poa(const CORBA::OctetSeq &folded_name, ZOT_Root_POA *&poa);
  int bind_poa(const CORBA::OctetSeq &folded_name, ZOT_Root_POA *poa,
               CORBA::OctetSeq *&key_name);
  int unbind_poa(ZOT_Root_POA *poa, const CORBA::OctetSeq &folded_name,
                 const CORBA::OctetSeq &key_name);
  // Both with the adapter lock held.
  int find_servant_i(const ZOT::ObjectKey &key, ZOT_ServantBase *&servant);
  int locate_servant_i(const ZOT::ObjectKey &key);

  // Adapter lock held: waits while another thread runs a non-servant
  // upcall. CORBA::OBJ_ADAPTER when the wait fails.
  void wait_for_non_servant_upcalls_to_complete();
  void wait_for_non_servant_upcalls_to_complete_no_throw();

  static void release_poa_manager_factory(ZOT_POAManager_Factory *factory);

  // The servant of the first of the profiles' keys that has our prefix,
  // or null.
  ZOT_ServantBase *get_collocated_servant(const ZOT_MProfile &mp);

  // A lock adapter over `mutex` that does not own it; null with ENOMEM.
  static QEL_Lock *create_lock(QEL_Thread_Mutex &mutex);

  QEL_Lock &lock() { return lock_; }
  QEL_Thread_Mutex &thread_lock() { return thread_lock_; }
  QEL_Reverse_Lock<QEL_Lock> &reverse_lock() { return reverse_lock_; }
  ZOT_ORB_Core &orb_core() const { return orb_core_; }
  ZOT_Servant_Dispatcher *servant_dispatcher() const {
    return servant_dispatcher_;
  }
  ZOT_POA_Policy_Set &default_poa_policies() { return default_poa_policies_; }
  ZOT_POA_Default_Policy_Validator &default_validator() {
    return default_validator_;
  }
  ZOT_POAManager_Factory *poa_manager_factory() const {
    return poa_manager_factory_;
  }
  Hint_Strategy *hint_strategy() const { return hint_strategy_; }
  // The adapter's Root POA (no reference added), null before open.
  ZOT_Root_POA *root_poa() const { return root_; }

  // Non-servant-upcall state, read and written with the adapter lock held.
  QEL_Condition<QEL_Thread_Mutex> &non_servant_upcall_condition() {
    return non_servant_upcall_condition_;
  }
  ZOT::Portable_Server::Non_Servant_Upcall *
  non_servant_upcall_in_progress() const {
    return non_servant_upcall_in_progress_;
  }
  void non_servant_upcall_in_progress(
      ZOT::Portable_Server::Non_Servant_Upcall *upcall) {
    non_servant_upcall_in_progress_ = upcall;
  }
  uint32_t &non_servant_upcall_nesting_level() {
    return non_servant_upcall_nesting_level_;
  }
  QEL_thread_t &non_servant_upcall_thread() {
    return non_servant_upcall_thread_;
  }

private:
  void make_maps(const Parameters &params);

  Hint_Strategy *hint_strategy_ = nullptr;
  ZOT_Servant_Dispatcher *servant_dispatcher_ = nullptr;
  poa_map *persistent_poa_name_map_ = nullptr;
  poa_map *transient_poa_map_ = nullptr;
  ZOT_ORB_Core &orb_core_;
  QEL_Thread_Mutex thread_lock_;
  // Held by value: the lock cannot then be missing.
  QEL_Lock_Adapter<QEL_Thread_Mutex> lock_;
  QEL_Reverse_Lock<QEL_Lock> reverse_lock_;
  QEL_Condition<QEL_Thread_Mutex> non_servant_upcall_condition_;
  ZOT::Portable_Server::Non_Servant_Upcall *non_servant_upcall_in_progress_ =
      nullptr;
  uint32_t non_servant_upcall_nesting_level_ = 0;
  QEL_thread_t non_servant_upcall_thread_{};
  ZOT_Root_POA *root_ = nullptr;
  ZOT_POAManager_Factory *poa_manager_factory_ = nullptr;
  ZOT_POA_Default_Policy_Validator default_validator_;
  ZOT_POA_Policy_Set default_poa_policies_;
};

#endif // ZOT_OBJECT_ADAPTER_H
