#ifndef QEL_REMOTE_NAME_SPACE_H
#define QEL_REMOTE_NAME_SPACE_H

// A name space held by a name server on another host, reached over the
// naming protocol on one TCP connection (one thread at a time). Every
// request blocks forever. Nothing reconnects: after a failed exchange the
// connection is closed and later operations fail.

#include <cstdint>

#include "qel/Name_Proxy.h"
#include "qel/Name_Space.h"

class QEL_Remote_Name_Space : public QEL_Name_Space {
public:
  QEL_Remote_Name_Space() = default;
  // open(); a failure is logged and leaves the object unconnected.
  QEL_Remote_Name_Space(const char *hostname, uint16_t port);

  int open(const char *servername, uint16_t port);

  // The server's status, errno its errnum; -1 when the exchange fails.
  int bind(const QEL_NS_WString &name, const QEL_NS_WString &value,
           const char *type = "") override;
  int rebind(const QEL_NS_WString &name, const QEL_NS_WString &value,
             const char *type = "") override;
  int unbind(const QEL_NS_WString &name) override;
  // The answer record's value and type, whatever its message type.
  int resolve(const QEL_NS_WString &name, QEL_NS_WString &value,
              char *&type) override;
  // Records up to LIST_DONE: 0 then; -1 on a failed receive (what arrived
  // before stays in the set) or insertion (the connection is closed).
  int list_names(QEL_WString_Set &set, const QEL_NS_WString &pattern) override;
  int list_values(QEL_WString_Set &set, const QEL_NS_WString &pattern) override;
  int list_types(QEL_WString_Set &set, const QEL_NS_WString &pattern) override;
  int list_name_entries(QEL_BINDING_SET &set,
                        const QEL_NS_WString &pattern) override;
  int list_value_entries(QEL_BINDING_SET &set,
                         const QEL_NS_WString &pattern) override;
  int list_type_entries(QEL_BINDING_SET &set,
                        const QEL_NS_WString &pattern) override;
  void dump() const override {}

  const QEL_Name_Proxy &proxy() const { return ns_proxy_; }

private:
  int change(uint32_t msg_type, const QEL_NS_WString &name,
             const QEL_NS_WString &value, const char *type);
  // Sends a list request and hands every record before LIST_DONE to
  // `add`, which returns -1 when it cannot keep it.
  template <class ADD>
  int list(uint32_t msg_type, const QEL_NS_WString &pattern, const char *who,
           ADD add);

  QEL_Name_Proxy ns_proxy_;
};

#endif
