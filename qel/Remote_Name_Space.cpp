/*
 * Turns name-space operations into request records, sends them over the one proxy connection and
 * turns the answers back into strings and bindings. The three changing operations share change, a
 * single request and reply. resolve reads one answer record, while the list operations run a
 * common loop that hands each record to a callback until LIST_DONE. Answers are read in order from
 * the same connection, so a listing given up with records unread has to close it.
 */
#include "qel/Remote_Name_Space.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "qel/INET_Addr.h"
#include "qel/Log_Macros.h"

namespace {

uint32_t bytes_of(const QEL_NS_WString &s) {
  // Longer strings do not fit a record; the request refuses them.
  const size_t limit = QEL_Name_Request::MAX_MESSAGE_SIZE;
  // Four bytes go out per character, so a 3-character name counts as 12. The character count is
  // compared before multiplying, so a length at or above the limit is never multiplied; the limit
  // itself is returned.
  return static_cast<uint32_t>(s.length() < limit ? s.length() * 4 : limit);
}

uint32_t bytes_of(const char *type) {
  // A null type, as unbind passes, counts as empty.
  const size_t length = type != nullptr ? std::strlen(type) : 0;
  const size_t limit = QEL_Name_Request::MAX_MESSAGE_SIZE;
  return static_cast<uint32_t>(length < limit ? length : limit);
}

// Lengths in a record are bytes, the string's are characters: 12 bytes give 3 characters.
QEL_NS_WString name_of(const QEL_Name_Request &r) {
  return QEL_NS_WString(r.name(), r.name_len() / 4);
}
QEL_NS_WString value_of(const QEL_Name_Request &r) {
  return QEL_NS_WString(r.value(), r.value_len() / 4);
}

} // namespace

QEL_Remote_Name_Space::QEL_Remote_Name_Space(const char *hostname,
                                             uint16_t port) {
  if (open(hostname, port) == -1)
    QELIB_LOG_RETURN(LM_ERROR, "%p\n",
                     "QEL_Remote_Name_Space::QEL_Remote_Name_Space");
}

int QEL_Remote_Name_Space::open(const char *servername, uint16_t port) {
  QEL_INET_Addr address;
  if (servername == nullptr || address.set(port, servername) == -1)
    return -1;
  return ns_proxy_.open(address, QEL_Synch_Options::defaults);
}

int QEL_Remote_Name_Space::change(uint32_t msg_type, const QEL_NS_WString &name,
                                  const QEL_NS_WString &value,
                                  const char *type) {
  const QEL_Name_Request request(msg_type, name.fast_rep(), bytes_of(name),
                                 value.fast_rep(), bytes_of(value), type,
                                 bytes_of(type));
  // One exchange carries the whole change, so the result goes straight to the caller of bind,
  // rebind or unbind.
  return ns_proxy_.request_reply(request);
}

int QEL_Remote_Name_Space::bind(const QEL_NS_WString &name,
                                const QEL_NS_WString &value, const char *type) {
  return change(QEL_Name_Request::BIND, name, value, type);
}

int QEL_Remote_Name_Space::rebind(const QEL_NS_WString &name,
                                  const QEL_NS_WString &value,
                                  const char *type) {
  return change(QEL_Name_Request::REBIND, name, value, type);
}

int QEL_Remote_Name_Space::unbind(const QEL_NS_WString &name) {
  // Only the name matters here; the null type is sent with length 0.
  return change(QEL_Name_Request::UNBIND, name, QEL_NS_WString(), nullptr);
}

// Sends the name alone and takes the value and type from one reply. Both outputs are assigned only
// at the end, so an earlier -1 leaves the caller's variables as they were. On success the type is
// a new[] array that the caller must release with delete[].
int QEL_Remote_Name_Space::resolve(const QEL_NS_WString &name,
                                   QEL_NS_WString &value, char *&type) {
  const QEL_Name_Request request(QEL_Name_Request::RESOLVE, name.fast_rep(),
                                 bytes_of(name), nullptr, 0, nullptr, 0);
  if (ns_proxy_.send_request(request) == -1)
    return -1;
  std::unique_ptr<QEL_Name_Request> reply(new (std::nothrow) QEL_Name_Request);
  if (!reply) {
    errno = ENOMEM;
    return -1;
  }
  if (ns_proxy_.recv_reply(*reply) == -1)
    return -1;
  // The extra byte holds the terminator: a type of length 3 takes 4 bytes, and the copy below
  // moves all 4. An empty type still yields a valid one-byte string.
  char *type_copy = new (std::nothrow) char[reply->type_len() + 1];
  if (type_copy == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  std::memcpy(type_copy, reply->type(), reply->type_len() + 1);
  value = value_of(*reply);
  type = type_copy;
  return 0;
}

// The request is sent once and then every reply is received into the same record. The next receive
// overwrites it, so add must take what it needs before returning and keep no pointer into it.
template <class ADD>
int QEL_Remote_Name_Space::list(uint32_t msg_type,
                                const QEL_NS_WString &pattern, const char *who,
                                ADD add) {
  const QEL_Name_Request request(msg_type, pattern.fast_rep(),
                                 bytes_of(pattern), nullptr, 0, nullptr, 0);
  if (ns_proxy_.send_request(request) == -1)
    return -1;
  std::unique_ptr<QEL_Name_Request> reply(new (std::nothrow) QEL_Name_Request);
  if (!reply) {
    errno = ENOMEM;
    // The request has already gone out, so its answer would otherwise be read as the reply to the
    // next request.
    ns_proxy_.close();
    return -1;
  }
  for (;;) {
    if (ns_proxy_.recv_reply(*reply) == -1) {
      QELIB_LOG_RETURN(LM_ERROR, "%p\n", who);
      return -1;
    }
    // Tested before add, so the closing record never reaches the set. A listing without matches
    // gets LIST_DONE first and returns 0 with the set unchanged.
    if (reply->msg_type() == QEL_Name_Request::LIST_DONE)
      return 0;
    if (add(*reply) == -1) {
      // The rest of the answer is still on the way.
      ns_proxy_.close();
      return -1;
    }
  }
}

int QEL_Remote_Name_Space::list_names(QEL_WString_Set &set,
                                      const QEL_NS_WString &pattern) {
  return list(QEL_Name_Request::LIST_NAMES, pattern,
              "QEL_Remote_Name_Space::list_names",
              [&set](const QEL_Name_Request &r) {
                // Only the name is kept from each record; list_name_entries keeps the value and
                // type as well.
                set.insert(name_of(r));
                return 0;
              });
}

int QEL_Remote_Name_Space::list_values(QEL_WString_Set &set,
                                       const QEL_NS_WString &pattern) {
  return list(QEL_Name_Request::LIST_VALUES, pattern,
              "QEL_Remote_Name_Space::list_values",
              [&set](const QEL_Name_Request &r) {
                set.insert(value_of(r));
                return 0;
              });
}

int QEL_Remote_Name_Space::list_types(QEL_WString_Set &set,
                                      const QEL_NS_WString &pattern) {
  return list(QEL_Name_Request::LIST_TYPES, pattern,
              "QEL_Remote_Name_Space::list_types",
              [&set](const QEL_Name_Request &r) {
                set.insert(QEL_NS_WString(r.type()));
                return 0;
              });
}

namespace {
// The whole binding of a record; -1 when the set cannot take it.
int add_binding(QEL_BINDING_SET &set, const QEL_Name_Request &r) {
  const QEL_Name_Binding binding(name_of(r), value_of(r), r.type());
  // Any result of insert other than -1 becomes 0, which tells the list loop to go on.
  return set.insert(binding) == -1 ? -1 : 0;
}
} // namespace

int QEL_Remote_Name_Space::list_name_entries(QEL_BINDING_SET &set,
                                             const QEL_NS_WString &pattern) {
  return list(
      QEL_Name_Request::LIST_NAME_ENTRIES, pattern,
      "QEL_Remote_Name_Space::list_names",
      [&set](const QEL_Name_Request &r) { return add_binding(set, r); });
}

int QEL_Remote_Name_Space::list_value_entries(QEL_BINDING_SET &set,
                                              const QEL_NS_WString &pattern) {
  return list(
      QEL_Name_Request::LIST_VALUE_ENTRIES, pattern,
      "QEL_Remote_Name_Space::list_values",
      [&set](const QEL_Name_Request &r) { return add_binding(set, r); });
}

int QEL_Remote_Name_Space::list_type_entries(QEL_BINDING_SET &set,
                                             const QEL_NS_WString &pattern) {
  return list(
      QEL_Name_Request::LIST_TYPE_ENTRIES, pattern,
      "QEL_Remote_Name_Space::list_types",
      [&set](const QEL_Name_Request &r) { return add_binding(set, r); });
}
