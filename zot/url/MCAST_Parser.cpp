/*
 * Finds a service's object reference by asking for it over multicast. parse_string has
 * assign_to_variables split the URL into a Target, then multicast_query opens a listening TCP
 * socket, sends a datagram with that socket's port and the service name, and takes the reference
 * text from the first connection accepted. The port and TTL fields outlive a call and are touched
 * under lock_; the exchange works on the Target copy without the lock, so a slow responder does
 * not hold up the splitting of other strings.
 */
#include "zot/url/MCAST_Parser.h"

#include <netinet/in.h>
#include <strings.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qel/Guard_T.h"
#include "qel/INET_Addr.h"
#include "qel/Log_Msg.h"
#include "qel/SOCK_Acceptor.h"
#include "qel/SOCK_Dgram.h"
#include "qel/SOCK_Stream.h"
#include "qel/Time_Value.h"
#include "zot/types/Debug.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/Object.h"

namespace {

const char prefix[] = "mcast:";
// "mcast:" and the two characters taken for "//".
const size_t text_offset = sizeof prefix - 1 + 2;
const char default_group[] = "224.9.9.2";

// A port named by the service a string mentions, searched in this order.
struct Service_Port {
  const char *service;
  uint16_t port;
};
const Service_Port service_ports[] = {{"InterfaceRepository", 10020},
                                      {"ImplRepoService", 10018},
                                      {"TradingService", 10016}};

// The field of `text` that ends at `stop` (or at the end), and where the
// next field starts (the end when `stop` is missing).
std::string field(const char *&text, char stop) {
  // With ':' as the stop, "a:b" returns "a" and leaves `text` at "b". Without a stop `text` ends
  // on the NUL, so further calls return empty strings instead of running past the end.
  const char *const end = std::strchr(text, stop);
  if (end == nullptr) {
    std::string all(text);
    text += all.size();
    return all;
  }
  std::string part(text, static_cast<size_t>(end - text));
  text = end + 1;
  return part;
}

// The sockets of one exchange, closed on every way out.
struct Query_Sockets {
  QEL_SOCK_Acceptor acceptor;
  QEL_SOCK_Dgram dgram;
  QEL_SOCK_Stream stream;
  // The early returns in multicast_query rely on this destructor; none of them closes a socket
  // itself.
  ~Query_Sockets() {
    stream.close();
    dgram.close();
    acceptor.close();
  }
};

// The result is -1 in each case, so that multicast_query can return this call directly.
int discovery_failed(const std::string &service) {
  ZOTLIB_LOG(LM_ERROR, "\nmulticast discovery of %C failed.\n",
             service.c_str());
  if (strcasecmp(service.c_str(), "NameService") == 0)
    ZOTLIB_LOG(LM_ERROR, "Start the naming service with its multicast replies "
                         "enabled, or give its reference without multicast "
                         "(-ORBInitRef NameService=...).\n");
  return -1;
}

// Where the request goes: the string's group and port, or for the naming
// service a configured discovery endpoint.
int destination(const ZOT_MCAST_Parser::Target &target, CORBA::ORB_ptr orb,
                QEL_INET_Addr &dest) {
  ZOT_ORB_Core *const core = orb->orb_core();
  const char *const endpoint =
      core == nullptr ? nullptr
                      : core->orb_params()->mcast_discovery_endpoint();
  const bool naming = strcasecmp(target.service.c_str(), "NameService") == 0;
  // For the naming service, matched without regard to case, a non-empty endpoint replaces both the
  // group and the port of the string.
  const int result = naming && endpoint != nullptr && *endpoint != '\0'
                         ? dest.set(endpoint)
                         : dest.set(target.port, target.address.c_str());
  if (result != 0)
    ZOTLIB_LOG(LM_ERROR, "ORB: Multicast address setting failed\n");
  return result;
}

// Sends the request: the name's length with its NUL, the port to call
// back on, the name and its NUL.
int send_request(Query_Sockets &sockets, const ZOT_MCAST_Parser::Target &target,
                 const QEL_INET_Addr &dest, uint16_t reply_port) {
  if (sockets.dgram.open(QEL_Addr::sap_any, dest.get_type()) == -1) {
    ZOTLIB_LOG(LM_ERROR, "Unable to open the Datagram!\n");
    return -1;
  }
  if (!target.interface_name.empty())
    sockets.dgram.set_nic(target.interface_name.c_str(), dest.get_type());
  int ttl = target.ttl;
  if (sockets.dgram.set_option(IPPROTO_IP, IP_MULTICAST_TTL, &ttl,
                               sizeof ttl) == -1)
    errno = EOPNOTSUPP;
  // Both numbers travel high byte first whatever the host's byte order: "NameService" has 11
  // characters, so its length with the NUL is 12, sent as 0 and 12; port 10013 is sent as 39 and
  // 29.
  const size_t name_length = target.service.size() + 1;
  unsigned char length[2] = {static_cast<unsigned char>(name_length >> 8),
                             static_cast<unsigned char>(name_length & 0xff)};
  unsigned char port[2] = {static_cast<unsigned char>(reply_port >> 8),
                           static_cast<unsigned char>(reply_port & 0xff)};
  // The three pieces leave as one datagram, 2 + 2 + 12 = 16 bytes for "NameService". The cast is
  // needed because iovec has no const base; sending only reads the name.
  iovec pieces[3] = {{length, sizeof length},
                     {port, sizeof port},
                     {const_cast<char *>(target.service.c_str()), name_length}};
  const ssize_t sent = sockets.dgram.send(pieces, 3, dest);
  ZOTLIB_TRACE(0, LM_DEBUG, "\nsent multicast request.");
  if (sent == -1) {
    ZOTLIB_LOG(LM_ERROR, "%p\n", "error sending IIOP multicast");
    return -1;
  }
  ZOTLIB_TRACE(0, LM_DEBUG, "\n%N; Sent multicast.# of bytes sent is %d.\n",
               static_cast<int>(sent));
  return 0;
}

// Takes the first responder's reference text.
int receive_reply(Query_Sockets &sockets, const QEL_Time_Value &wait,
                  std::string &reply) {
  // The same limit is passed to accept and to both reads below, so it bounds single waits and not
  // the whole exchange.
  if (sockets.acceptor.accept(sockets.stream, nullptr, &wait, true) == -1) {
    ZOTLIB_LOG(LM_ERROR, "%p\n", "multicast_query: unable to accept");
    return -1;
  }
  unsigned char length[2];
  // A short read counts as failure, since half a length would be meaningless. The high byte comes
  // first: 1 and 44 announce 1 * 256 + 44 = 300 bytes.
  if (sockets.stream.recv_n(length, sizeof length, &wait) != 2) {
    ZOTLIB_LOG(LM_ERROR, "%p\n",
               "multicast_query: unable to receive ior length");
    return -1;
  }
  // At most 65535 bytes: the length field bounds what is read.
  reply.assign(static_cast<size_t>(length[0] << 8 | length[1]), '\0');
  // A length of zero skips the read and succeeds with an empty reply.
  if (!reply.empty() && sockets.stream.recv_n(&reply[0], reply.size(), &wait) !=
                            static_cast<ssize_t>(reply.size())) {
    ZOTLIB_LOG(LM_ERROR, "%p\n", "error reading ior");
    return -1;
  }
  // The text ends at its first NUL, as a C string would.
  reply.resize(std::strlen(reply.c_str()));
  ZOTLIB_TRACE(0, LM_DEBUG, "%N: service resolved to IOR <%C>\n",
               reply.c_str());
  return 0;
}

} // namespace

bool ZOT_MCAST_Parser::match_prefix(const char *ior_string) const {
  return std::strncmp(ior_string, prefix, sizeof prefix - 1) == 0;
}

void ZOT_MCAST_Parser::assign_to_variables(const char *text, Target &target) {
  // Held to the end, because the carried fields are updated and then copied into `target`;
  // releasing it in between could give this target the port or TTL of another string.
  QEL_Guard<QEL_Thread_Mutex> guard(lock_);
  // ":::/NameService" yields empty address, port, interface and TTL fields and the service
  // "NameService": the group becomes the default, while port and TTL stay as carried.
  target.address = field(text, ':');
  if (target.address.empty())
    target.address = default_group;
  // Kept because field moves `text` past the port, while the search below has to cover the rest of
  // the string.
  const char *const after_address = text;
  const std::string port = field(text, ':');
  if (!port.empty()) {
    const long value = std::strtol(port.c_str(), nullptr, 10);
    if (value >= 0 && value <= 65535)
      group_port_ = static_cast<uint16_t>(value);
  } else {
    // The table's order decides, not the position in the string. ":::/TradingService" sets 10016,
    // which then also serves later strings that name neither a port nor a known service.
    for (const Service_Port &known : service_ports)
      if (std::strstr(after_address, known.service) != nullptr) {
        group_port_ = known.port;
        break;
      }
  }
  target.interface_name = field(text, ':');
  const std::string ttl = field(text, '/');
  if (!ttl.empty()) {
    // A TTL of "300" or "0" is out of range and leaves the carried value in place.
    const long value = std::strtol(ttl.c_str(), nullptr, 10);
    if (value >= 1 && value <= 255)
      ttl_ = static_cast<int32_t>(value);
  }
  // What follows the first '/' after the interface field is the name, further slashes included.
  // Without that '/' the TTL field has consumed the text and the service is empty, which
  // parse_string answers with nil.
  target.service = text;
  target.port = group_port_;
  target.ttl = ttl_;
}

int ZOT_MCAST_Parser::multicast_query(const Target &target, CORBA::ORB_ptr orb,
                                      const QEL_Time_Value &wait,
                                      std::string &reply) {
  Query_Sockets sockets;
  QEL_INET_Addr local;
  // The acceptor must be listening before the request goes out, or a quick responder would find
  // nothing to connect to. get_local_addr supplies the port that the request carries.
  if (sockets.acceptor.open(QEL_Addr::sap_any, 0, AF_INET, 5) == -1 ||
      sockets.acceptor.get_local_addr(local) == -1) {
    ZOTLIB_LOG(LM_ERROR, "acceptor.open () || acceptor.get_local_addr () "
                         "failed\n");
    return -1;
  }
  if (ZOT_debug_level > 0) {
    char text[64] = {};
    local.addr_to_string(text, sizeof text);
    ZOTLIB_LOG(LM_DEBUG,
               " ZOT (%P|%t) - MCAST_Parser: acceptor local "
               "address %s.\n",
               text);
  }
  QEL_INET_Addr dest;
  // destination has already logged its failure, and nothing was sent yet, so the discovery message
  // is left out.
  if (destination(target, orb, dest) != 0)
    return -1;
  // The reply is awaited only when the request was sent; otherwise the caller would sit out the
  // whole wait for nothing.
  if (send_request(sockets, target, dest, local.get_port_number()) != 0 ||
      receive_reply(sockets, wait, reply) != 0)
    return discovery_failed(target.service);
  return 0;
}

CORBA::Object_ptr ZOT_MCAST_Parser::parse_string(const char *ior,
                                                 CORBA::ORB_ptr orb) {
  // The shortest accepted string has 6 + 2 = 8 characters; a shorter one would put the offset past
  // its terminator.
  if (std::strlen(ior) < text_offset)
    return CORBA::Object::_nil();
  Target target;
  assign_to_variables(ior + text_offset, target);
  // No service to ask for: nothing a responder could answer.
  if (target.service.empty())
    return CORBA::Object::_nil();
  // Each wait may take the ORB's discovery time-out, 10 s without one.
  QEL_Time_Value wait(10);
  orb->get_timeout(wait);
  std::string reply;
  if (multicast_query(target, orb, wait, reply) != 0)
    return CORBA::Object::_nil();
  return fetched_string_to_object(reply.c_str(), orb);
}

QEL_STATIC_SVC_DEFINE(ZOT_MCAST_Parser, "MCAST_Parser", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_MCAST_Parser)
