#ifndef ZOT_OPERATION_DETAILS_H
#define ZOT_OPERATION_DETAILS_H

// One operation call while it is carried out: the operation name, the
// stub's argument objects (return value first, then the parameters in
// declaration order), the user exceptions the operation declares, the
// request id and response flags of the request header, and the request and
// reply service contexts. Built on the invocation's stack; belongs to one
// call and one thread.

#include <cstdint>

#include "zot/types/Exception_Data.h"
#include "zot/standard/Service_Context.h"

class ZOT_InputCDR;
class ZOT_OutputCDR;

namespace ZOT {
class Argument;
}

class ZOT_Operation_Details {
public:
  // `name` (of `length` characters) and the argument array are borrowed.
  ZOT_Operation_Details(const char *name, CORBA::ULong length,
                        ZOT::Argument **args = nullptr,
                        CORBA::ULong num_args = 0, bool has_in_args = false,
                        const ZOT::Exception_Data *exceptions = nullptr,
                        CORBA::ULong num_exceptions = 0);

  ZOT_Operation_Details(const ZOT_Operation_Details &) = delete;
  ZOT_Operation_Details &operator=(const ZOT_Operation_Details &) = delete;

  const char *opname() const { return opname_; }
  CORBA::ULong opname_len() const { return opname_len_; }

  CORBA::ULong request_id() const { return request_id_; }
  void request_id(CORBA::ULong id) { request_id_ = id; }
  // 0 at start; 255 for a twoway call, the sync scope for a oneway one.
  CORBA::Octet response_flags() const { return response_flags_; }
  void response_flags(CORBA::Octet flags) { response_flags_ = flags; }
  CORBA::Long addressing_mode() const { return addressing_mode_; }
  void addressing_mode(CORBA::Long mode) { addressing_mode_ = mode; }

  ZOT_Service_Context &request_service_context() { return request_context_; }
  const ZOT_Service_Context &request_service_context() const {
    return request_context_;
  }
  IOP::ServiceContextList &request_service_info() {
    return request_context_.service_info();
  }
  ZOT_Service_Context &reply_service_context() { return reply_context_; }
  IOP::ServiceContextList &reply_service_info() {
    return reply_context_.service_info();
  }
  // The forwards the call's replies sent it on, and the addressing modes
  // they asked it to change to, each counted; the new count comes back,
  // which the call bounds.
  int count_forward() { return ++forwards_; }
  int count_addressing_mode_change() { return ++addressing_mode_changes_; }

  // A restarted attempt starts without service contexts.
  void reset_request_service_info() {
    request_context_.service_info().length(0);
  }
  void reset_reply_service_info() { reply_context_.service_info().length(0); }

  ZOT::Argument **args() const { return args_; }
  CORBA::ULong args_num() const { return num_args_; }
  bool has_in_args() const { return has_in_args_; }
  bool use_stub_args() const { return use_stub_args_; }
  void use_stub_args(bool use) { use_stub_args_ = use; }
  const ZOT::Exception_Data *ex_data() const { return ex_data_; }
  CORBA::ULong ex_count() const { return ex_count_; }

  // Kept for the request interceptors.
  uint64_t ft_expiration_time() const { return ft_expiration_time_; }
  void ft_expiration_time(uint64_t t) { ft_expiration_time_ = t; }
  CORBA::Long ft_retention_id() const { return ft_retention_id_; }
  void ft_retention_id(CORBA::Long id) { ft_retention_id_ = id; }

  // A new exception of the declared type with repository id `id`, the
  // caller's. CORBA::UNKNOWN (minor 0, COMPLETED_YES) when the operation
  // declares none such; CORBA::NO_MEMORY (minor 0, COMPLETED_YES) when
  // its allocator fails.
  CORBA::Exception *corba_exception(const char *id) const;
  // Whether the operation declares `ex`.
  bool has_exception(const CORBA::Exception &ex) const;

  // Every argument in turn (the return value writes nothing); then the
  // stream's more-fragments flag is cleared, since nothing follows the
  // arguments. The value-type tables are emptied whatever happens.
  bool marshal_args(ZOT_OutputCDR &cdr);
  // The return value first, then the out and inout parameters, as a
  // reply body lays them out. The value-type tables are emptied whatever
  // happens.
  bool demarshal_args(ZOT_InputCDR &cdr);

private:
  const char *opname_;
  CORBA::ULong opname_len_;
  CORBA::ULong request_id_ = 0;
  CORBA::Octet response_flags_ = 0;
  ZOT_Service_Context request_context_;
  ZOT_Service_Context reply_context_;
  CORBA::Long addressing_mode_ = 0;
  int forwards_ = 0;
  int addressing_mode_changes_ = 0;
  ZOT::Argument **args_;
  CORBA::ULong num_args_;
  bool has_in_args_;
  const ZOT::Exception_Data *ex_data_;
  CORBA::ULong ex_count_;
  bool use_stub_args_;
  uint64_t ft_expiration_time_ = 0;
  CORBA::Long ft_retention_id_ = 0;
};

#endif // ZOT_OPERATION_DETAILS_H
