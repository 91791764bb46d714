#ifndef ZOT_SERVER_STRATEGY_FACTORY_H
#define ZOT_SERVER_STRATEGY_FACTORY_H

// The server-side concurrency choice (whether each accepted connection
// gets a thread of its own), the flags and time-out of those threads, and
// the parameters with which object adapters build their active object
// maps.

#include "qel/Service_Object.h"
#include "zot/types/Basic_Types.h"

class QEL_Time_Value;
class ZOT_ORB_Core;

class ZOT_Server_Strategy_Factory : public QEL_Service_Object {
public:
  // The object adapter's sizes and lookup kinds (0 linear search, 1
  // dynamic hashing, 2 active demultiplexing).
  struct Active_Object_Map_Creation_Parameters {
    CORBA::ULong active_object_map_size_ = 64;
    CORBA::Long object_lookup_strategy_for_user_id_policy_ = 1;
    CORBA::Long object_lookup_strategy_for_system_id_policy_ = 2;
    CORBA::Long reverse_object_lookup_strategy_for_unique_id_policy_ = 1;
    CORBA::Long use_active_hint_in_ids_ = 1;
    CORBA::Long allow_reactivation_of_system_ids_ = 1;
    CORBA::ULong poa_map_size_ = 24;
    CORBA::Long poa_lookup_strategy_for_transient_id_policy_ = 2;
    CORBA::Long poa_lookup_strategy_for_persistent_id_policy_ = 1;
    CORBA::Long use_active_hint_in_poa_names_ = 1;
  };

  ~ZOT_Server_Strategy_Factory() override;

  // 0 on success.
  virtual int open(ZOT_ORB_Core *orb_core) = 0;
  // Non-zero when every server connection runs in a thread of its own.
  virtual int activate_server_connections() = 0;
  // -1 not configured, 0 infinite, 1 with the time-out in `timeout`.
  virtual int thread_per_connection_timeout(QEL_Time_Value &timeout) = 0;
  virtual int server_connection_thread_flags() = 0;
  virtual int server_connection_thread_count() = 0;
  virtual const Active_Object_Map_Creation_Parameters &
  active_object_map_creation_parameters() const;

protected:
  Active_Object_Map_Creation_Parameters active_object_map_creation_parameters_;
};

#endif // ZOT_SERVER_STRATEGY_FACTORY_H
