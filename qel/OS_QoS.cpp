/*
 * Holds the constructors that store their arguments unchecked, and the provider-specific accessors
 * of QEL_QoS, which store nothing.
 */
#include "qel/OS_QoS.h"

#include <cerrno>

QEL_Flow_Spec::QEL_Flow_Spec(
    unsigned long token_rate, unsigned long token_bucket_size,
    unsigned long peak_bandwidth, unsigned long latency,
    unsigned long delay_variation, unsigned long service_type,
    unsigned long max_sdu_size, unsigned long minimum_policed_size, int ttl,
    int priority)
    : token_rate_(token_rate), token_bucket_size_(token_bucket_size),
      peak_bandwidth_(peak_bandwidth), latency_(latency),
      delay_variation_(delay_variation), service_type_(service_type),
      max_sdu_size_(max_sdu_size), minimum_policed_size_(minimum_policed_size),
      ttl_(ttl), priority_(priority) {}

iovec QEL_QoS::provider_specific() const {
  // The return value has no room for an error code, so errno carries the failure.
  errno = EOPNOTSUPP;
  return iovec{nullptr, 0};
}

// The argument is dropped: a later read still gives {nullptr, 0}.
void QEL_QoS::provider_specific(const iovec &) {}

// Only the addresses are kept, so the buffers and records must outlive every use made of them
// through the getters.
QEL_QoS_Params::QEL_QoS_Params(iovec *caller_data, iovec *callee_data,
                               QEL_QoS *socket_qos, QEL_QoS *group_socket_qos,
                               unsigned long flags)
    : caller_data_(caller_data), callee_data_(callee_data),
      socket_qos_(socket_qos), group_socket_qos_(group_socket_qos),
      flags_(flags) {}

QEL_Accept_QoS_Params::QEL_Accept_QoS_Params(
    QEL_QOS_CONDITION_FUNC qos_condition_callback, unsigned long callback_data)
    : qos_condition_callback_(qos_condition_callback),
      callback_data_(callback_data) {}
