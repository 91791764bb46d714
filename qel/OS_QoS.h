#ifndef QEL_OS_QOS_H
#define QEL_OS_QOS_H

// Quality-of-service records for the socket calls that take them. This
// platform has no quality-of-service sockets: the records only carry
// values, and nothing in the framework acts on them.

#include <sys/uio.h>

// The traffic parameters of one direction of a flow; every field 0 by
// default.
class QEL_Flow_Spec {
public:
  QEL_Flow_Spec() = default;
  QEL_Flow_Spec(unsigned long token_rate, unsigned long token_bucket_size,
                unsigned long peak_bandwidth, unsigned long latency,
                unsigned long delay_variation, unsigned long service_type,
                unsigned long max_sdu_size, unsigned long minimum_policed_size,
                int ttl, int priority);

  unsigned long token_rate() const { return token_rate_; }
  void token_rate(unsigned long value) { token_rate_ = value; }
  unsigned long token_bucket_size() const { return token_bucket_size_; }
  void token_bucket_size(unsigned long value) { token_bucket_size_ = value; }
  unsigned long peak_bandwidth() const { return peak_bandwidth_; }
  void peak_bandwidth(unsigned long value) { peak_bandwidth_ = value; }
  unsigned long latency() const { return latency_; }
  void latency(unsigned long value) { latency_ = value; }
  unsigned long delay_variation() const { return delay_variation_; }
  void delay_variation(unsigned long value) { delay_variation_ = value; }
  unsigned long service_type() const { return service_type_; }
  void service_type(unsigned long value) { service_type_ = value; }
  unsigned long max_sdu_size() const { return max_sdu_size_; }
  void max_sdu_size(unsigned long value) { max_sdu_size_ = value; }
  unsigned long minimum_policed_size() const { return minimum_policed_size_; }
  void minimum_policed_size(unsigned long value) {
    minimum_policed_size_ = value;
  }
  int ttl() const { return ttl_; }
  void ttl(int value) { ttl_ = value; }
  int priority() const { return priority_; }
  void priority(int value) { priority_ = value; }

private:
  unsigned long token_rate_ = 0;
  unsigned long token_bucket_size_ = 0;
  unsigned long peak_bandwidth_ = 0;
  unsigned long latency_ = 0;
  unsigned long delay_variation_ = 0;
  unsigned long service_type_ = 0;
  unsigned long max_sdu_size_ = 0;
  unsigned long minimum_policed_size_ = 0;
  int ttl_ = 0;
  int priority_ = 0;
};

// The traffic parameters of the sending and the receiving direction (not
// owned; null by default).
class QEL_QoS {
public:
  QEL_Flow_Spec *sending_flowspec() const { return sending_flowspec_; }
  void sending_flowspec(QEL_Flow_Spec *fs) { sending_flowspec_ = fs; }
  QEL_Flow_Spec *receiving_flowspec() const { return receiving_flowspec_; }
  void receiving_flowspec(QEL_Flow_Spec *fs) { receiving_flowspec_ = fs; }

  // No provider-specific data here: an empty buffer with EOPNOTSUPP, and
  // setting it does nothing.
  iovec provider_specific() const;
  void provider_specific(const iovec &ps);

private:
  QEL_Flow_Spec *sending_flowspec_ = nullptr;
  QEL_Flow_Spec *receiving_flowspec_ = nullptr;
};

// What a connect or join passes along (pointers not owned).
class QEL_QoS_Params {
public:
  explicit QEL_QoS_Params(iovec *caller_data = nullptr,
                          iovec *callee_data = nullptr,
                          QEL_QoS *socket_qos = nullptr,
                          QEL_QoS *group_socket_qos = nullptr,
                          unsigned long flags = 0);

  iovec *caller_data() const { return caller_data_; }
  void caller_data(iovec *data) { caller_data_ = data; }
  iovec *callee_data() const { return callee_data_; }
  void callee_data(iovec *data) { callee_data_ = data; }
  QEL_QoS *socket_qos() const { return socket_qos_; }
  void socket_qos(QEL_QoS *qos) { socket_qos_ = qos; }
  QEL_QoS *group_socket_qos() const { return group_socket_qos_; }
  void group_socket_qos(QEL_QoS *qos) { group_socket_qos_ = qos; }
  unsigned long flags() const { return flags_; }
  void flags(unsigned long value) { flags_ = value; }

private:
  iovec *caller_data_;
  iovec *callee_data_;
  QEL_QoS *socket_qos_;
  QEL_QoS *group_socket_qos_;
  unsigned long flags_;
};

// Decides whether an incoming connection with the given quality of service
// is accepted.
typedef int (*QEL_QOS_CONDITION_FUNC)(iovec *caller_id, iovec *caller_data,
                                      QEL_QoS *socket_qos,
                                      QEL_QoS *group_socket_qos,
                                      iovec *callee_id, iovec *callee_data,
                                      unsigned int *group,
                                      unsigned long callback_data);

// What an accept passes along.
class QEL_Accept_QoS_Params {
public:
  explicit QEL_Accept_QoS_Params(
      QEL_QOS_CONDITION_FUNC qos_condition_callback = nullptr,
      unsigned long callback_data = 0);

  QEL_QOS_CONDITION_FUNC qos_condition_callback() const {
    return qos_condition_callback_;
  }
  void qos_condition_callback(QEL_QOS_CONDITION_FUNC callback) {
    qos_condition_callback_ = callback;
  }
  unsigned long callback_data() const { return callback_data_; }
  void callback_data(unsigned long data) { callback_data_ = data; }

private:
  QEL_QOS_CONDITION_FUNC qos_condition_callback_;
  unsigned long callback_data_;
};

#endif
