#include "qel/Service_Manager.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qel/Countdown_Time_T.h"
#include "qel/Get_Opt.h"
#include "qel/Guard_T.h"
#include "qel/INET_Addr.h"
#include "qel/Log_Macros.h"
#include "qel/OS_NS_stdio.h"
#include "qel/Reactor.h"
#include "qel/Recursive_Thread_Mutex.h"
#include "qel/Service_Config.h"
#include "qel/Service_Gestalt.h"
#include "qel/Service_Repository.h"
#include "qel/Service_Type.h"
#include "qel/Service_Type_Impl.h"

QEL_FACTORY_DEFINE(QEL_Service_Manager)

unsigned short QEL_Service_Manager::DEFAULT_PORT_ = 10000;

namespace {

// Room for one service's line of the listing, and for the description.
constexpr size_t LINE_SIZE = 8192;

// Without -a the port is reachable from this host only.
constexpr char DEFAULT_ADDRESS[] = "127.0.0.1";

// The manager serving a request in this thread; its destructor clears it,
// so that a request that removed the manager itself is noticed.
thread_local const QEL_Service_Manager *serving = nullptr;

// A whole number in [low, high] from an option's text.
bool parse_number(const char *text, long low, long high, long &value) {
  if (text == nullptr)
    return false;
  char *end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && errno == 0 && value >= low &&
         value <= high;
}

// A time of more than 0 and at most an hour, in seconds with a fraction.
bool parse_seconds(const char *text, QEL_Time_Value &value) {
  if (text == nullptr)
    return false;
  char *end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(seconds > 0.0 && seconds <= 3600.0))
    return false;
  const auto whole = static_cast<int32_t>(seconds);
  value.set(whole, static_cast<int32_t>((seconds - whole) * 1e6));
  return true;
}

// One line of the listing: the name, whether the service runs, and its own
// description, cut to the buffer. The line's length.
size_t describe(const QEL_Service_Type &record, char (&line)[LINE_SIZE]) {
  int length = QEL_OS::snprintf(line, sizeof line, "%s %s  ", record.name(),
                                record.active() ? "(active)" : "(paused)");
  if (length < 0)
    return 0;
  if (static_cast<size_t>(length) >= sizeof line - 1)
    return sizeof line - 1;
  char *rest = line + length;
  const size_t room = sizeof line - static_cast<size_t>(length);
  // What a service writes is measured, not taken from its word.
  std::memset(rest, 0, room);
  if (record.type() != nullptr && record.type()->info(&rest, room) > 0)
    return static_cast<size_t>(length) + ::strnlen(line + length, room - 1);
  return static_cast<size_t>(length);
}

} // namespace

QEL_Service_Manager::QEL_Service_Manager()
    : QEL_Service_Object(nullptr), debug_(false), signum_(SIGHUP),
      request_timeout_(5), peer_may_configure_(true) {}

QEL_Service_Manager::~QEL_Service_Manager() {
  if (serving == this)
    serving = nullptr;
  acceptor_.close();
}

int QEL_Service_Manager::get_handle() const {
  return acceptor_.get_handle();
}

int QEL_Service_Manager::handle_close(int, unsigned long) {
  return acceptor_.close();
}

int QEL_Service_Manager::handle_signal(int, siginfo_t *, ucontext_t *) {
  return 0;
}

QEL_Reactor *QEL_Service_Manager::serving_reactor() const {
  return reactor() != nullptr ? reactor() : QEL_Reactor::instance();
}

int QEL_Service_Manager::suspend() {
  QEL_Reactor *reactor = serving_reactor();
  return reactor != nullptr ? reactor->suspend_handler(this) : -1;
}

int QEL_Service_Manager::resume() {
  QEL_Reactor *reactor = serving_reactor();
  return reactor != nullptr ? reactor->resume_handler(this) : -1;
}

int QEL_Service_Manager::init(int argc, char *argv[]) {
  const char *address = DEFAULT_ADDRESS;
  long port = DEFAULT_PORT_;
  // The parameters of the static directive: there is no program name.
  QEL_Get_Opt get_opt(argc, argv, "a:dp:s:t:", 0, 0, QEL_Get_Opt::PERMUTE_ARGS);
  for (int option; (option = get_opt()) != -1;) {
    long number = 0;
    bool usable = true;
    switch (option) {
    case 'a':
      address = get_opt.opt_arg();
      break;
    case 'd':
      debug_ = true;
      break;
    case 'p':
      usable = parse_number(get_opt.opt_arg(), 0, 65535, port);
      break;
    case 's':
      // Kept for compatibility only: an unusable number does no harm.
      if (parse_number(get_opt.opt_arg(), 0, NSIG - 1, number))
        signum_ = static_cast<int>(number);
      break;
    case 't':
      usable = parse_seconds(get_opt.opt_arg(), request_timeout_);
      break;
    default:
      break;
    }
    if (!usable) {
      QELIB_LOG(LM_ERROR, "QEL (%P|%t) SM: unusable option -%c %s\n", option,
                get_opt.opt_arg());
      return -1;
    }
  }

  if (acceptor_.get_handle() == -1) {
    QEL_INET_Addr local;
    if (local.set(static_cast<uint16_t>(port), address) == -1 ||
        acceptor_.open(local, 1) == -1) {
      QELIB_LOG(LM_ERROR, "%p\n", "open");
      return -1;
    }
  }
  QEL_Reactor *reactor = QEL_Reactor::instance();
  if (reactor == nullptr ||
      reactor->register_handler(this, QEL_Event_Handler::ACCEPT_MASK) == -1) {
    QELIB_LOG(LM_ERROR, "registering service with QEL_Reactor\n");
    return -1;
  }
  return 0;
}

int QEL_Service_Manager::fini() {
  if (acceptor_.get_handle() == -1)
    return 0;
  QEL_Reactor *reactor = serving_reactor();
  const int result =
      reactor != nullptr
          ? reactor->remove_handler(this, QEL_Event_Handler::ACCEPT_MASK |
                                              QEL_Event_Handler::DONT_CALL)
          : -1;
  handle_close(-1, 0);
  return result;
}

int QEL_Service_Manager::info(char **info_string, size_t length) const {
  QEL_INET_Addr local;
  if (acceptor_.get_local_addr(local) == -1)
    return -1;
  char text[LINE_SIZE];
  QEL_OS::snprintf(text, sizeof text, "%d/%s %s",
                   static_cast<int>(local.get_port_number()), "tcp",
                   "# lists all services in the daemon\n");
  return qel_service_info(text, info_string, length);
}

int QEL_Service_Manager::handle_input(int) {
  // The connection may be gone again: the accept does not wait for one.
  if (acceptor_.accept(client_stream_, nullptr, &QEL_Time_Value::zero, true,
                       false) == -1)
    return 0;

  // The request may remove this very service: nothing of it is used after
  // the request unless it is still there.
  QEL_SOCK_Stream client(client_stream_.get_handle());
  const bool debug = debug_;
  QEL_INET_Addr peer;
  const bool known_peer = client.get_remote_addr(peer) == 0;
  if (debug) {
    QELIB_LOG(LM_DEBUG, "client_stream fd = %d\n", client.get_handle());
    if (!known_peer) {
      client.close();
      client_stream_.set_handle(-1);
      return 0;
    }
    char host[64] = "";
    QELIB_LOG(LM_DEBUG, "accepted from host %C at port %d\n",
              peer.get_host_addr(host, sizeof host),
              static_cast<int>(peer.get_port_number()));
  }

  char request[REQUEST_SIZE];
  if (read_request(request) == 0) {
    peer_may_configure_ = known_peer && peer.is_loopback_net();
    serving = this;
    process_request(request);
    if (serving == this) {
      serving = nullptr;
      // A request made directly is the application's own.
      peer_may_configure_ = true;
      client_stream_.set_handle(-1);
    }
  } else {
    client_stream_.set_handle(-1);
  }
  if (client.close() == -1 && debug)
    QELIB_LOG(LM_ERROR, "%p\n", "close");
  return 0;
}

int QEL_Service_Manager::read_request(char (&request)[REQUEST_SIZE]) {
  QEL_Time_Value left = request_timeout_;
  QEL_Countdown_Time countdown(&left);
  size_t filled = 0;
  request[0] = '\0';
  for (;;) {
    if (filled == sizeof request - 1) {
      QELIB_LOG(LM_ERROR, "Request buffer overflow.\n");
      return -1;
    }
    countdown.update();
    const ssize_t n = client_stream_.recv(request + filled,
                                          sizeof request - 1 - filled, &left);
    if (n > 0) {
      const char *received = request + filled;
      filled += static_cast<size_t>(n);
      request[filled] = '\0';
      if (std::memchr(received, '\n', static_cast<size_t>(n)) != nullptr ||
          std::memchr(received, '\r', static_cast<size_t>(n)) != nullptr)
        return 0;
    } else if (n == 0) {
      // The client left before its line was complete.
      return -1;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (errno == ETIME && debug_)
        QELIB_LOG(LM_DEBUG, "QEL (%P|%t) SM: no request in time\n");
      return -1;
    }
  }
}

int QEL_Service_Manager::process_request(char *request) {
  request[std::strcspn(request, "\r\n")] = '\0';
  if (std::strcmp(request, "help") == 0)
    return list_services();
  if (std::strcmp(request, "reconfigure") == 0)
    return reconfigure_services();

  if (!peer_may_configure_) {
    QELIB_LOG(LM_ERROR,
              "QEL (%P|%t) SM: a directive from a peer off this host is "
              "refused\n");
    return -1;
  }
  QEL_Service_Gestalt *global = QEL_Service_Config::global();
  if (global == nullptr)
    return -1;
  QEL_Service_Config_Guard current(global);
  global->process_directive(request);
  return 0;
}

int QEL_Service_Manager::list_services() {
  QEL_Service_Repository *repository =
      QEL_Service_Repository::instance(QEL_Service_Gestalt::MAX_SERVICES);
  if (repository == nullptr)
    return -1;

  // Made under the repository's lock, so that no service goes while it is
  // described; sent after, so that a slow client holds no lock.
  std::string listing;
  {
    QEL_Guard<QEL_Recursive_Thread_Mutex> guard(repository->lock());
    QEL_Service_Repository_Iterator services(*repository, false);
    for (QEL_Service_Type *record = nullptr; services.next(record) != 0;
         services.advance()) {
      if (record == nullptr)
        continue;
      char line[LINE_SIZE];
      const size_t length = describe(*record, line);
      if (debug_)
        QELIB_LOG(LM_DEBUG, "len = %d, info = %s%s", static_cast<int>(length),
                  line, length > 0 && line[length - 1] == '\n' ? "" : "\n");
      listing.append(line, length);
    }
  }
  if (!listing.empty() &&
      client_stream_.send_n(listing.data(), listing.size()) !=
          static_cast<ssize_t>(listing.size()) &&
      errno != EPIPE)
    QELIB_LOG(LM_ERROR, "%p\n", "send_n");
  return 0;
}

int QEL_Service_Manager::reconfigure_services() {
  QEL_Service_Config::reconfig_occurred(true);
  // The answer carries its terminating NUL.
  static const char done[] = "done\n";
  return static_cast<int>(client_stream_.send_n(done, sizeof done));
}
