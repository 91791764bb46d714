#ifndef QEL_SERVICE_MANAGER_H
#define QEL_SERVICE_MANAGER_H

// The configurator's control port: a service that listens on a TCP port
// served by the process's reactor. A client connects and sends one line:
// "help" lists the services of the process's repository, "reconfigure"
// asks for a reconfiguration (answered "done\n" and a NUL byte), and any
// other line is run as a directive in the global gestalt (only for a peer
// on the loopback network: a directive can load a library). Started by a
// "static QEL_Service_Manager" directive whose parameters are its options:
//
//   -a ADDRESS  the interface to listen on (127.0.0.1 by default)
//   -p PORT     the port (10000 by default; 0 picks a free one)
//   -t SECONDS  how long a client may take to send its line (5 by default)
//   -d          log each exchange
//   -s NUMBER   accepted for compatibility, not used
//
// Requests are served one at a time in the reactor's thread, which a
// request holds until it has been answered or its time is up.

#include <cstddef>

#include "qel/SOCK_Acceptor.h"
#include "qel/SOCK_Stream.h"
#include "qel/Service_Object.h"
#include "qel/Time_Value.h"

class QEL_Service_Manager : public QEL_Service_Object {
public:
  QEL_Service_Manager();
  ~QEL_Service_Manager() override;

  QEL_Service_Manager(const QEL_Service_Manager &) = delete;
  QEL_Service_Manager &operator=(const QEL_Service_Manager &) = delete;

  // The listening socket.
  int get_handle() const override;
  // Serves one connection to its end. 0: a failure ends only that
  // exchange, and the port stays open.
  int handle_input(int handle = -1) override;
  // Closes the listening socket.
  int handle_close(int handle, unsigned long close_mask) override;
  // 0.
  int handle_signal(int signum, siginfo_t *info = nullptr,
                    ucontext_t *context = nullptr) override;
  // Stop and restart serving the port.
  int suspend() override;
  int resume() override;

  // Sets the reconfiguration flag and answers "done\n" and a NUL byte.
  virtual int reconfigure_services();
  // Sends the listing of the process's services. 0.
  virtual int list_services();
  // Reads the options, opens the port and has the process's reactor serve
  // it. 0, or -1 (an unusable option, or the port cannot be opened or
  // served).
  int init(int argc, char *argv[]) override;
  // "<port>/tcp # lists all services in the daemon\n"; -1 when the port is
  // not open.
  int info(char **info_string, size_t length) const override;
  // Stops serving and closes the port: the reactor's removal result, 0
  // when the port was not open.
  int fini() override;
  // Acts on one request line (cut at its first line end).
  virtual int process_request(char *request);

  static unsigned short DEFAULT_PORT_;

private:
  // Room for a request line and its NUL.
  static constexpr size_t REQUEST_SIZE = 8192;

  // The reactor that serves the port: the one it was registered with.
  QEL_Reactor *serving_reactor() const;
  // Reads the client's line into `request`: 0, or -1 when the client
  // closed, failed, sent too much or took too long.
  int read_request(char (&request)[REQUEST_SIZE]);

  QEL_SOCK_Stream client_stream_;
  QEL_SOCK_Acceptor acceptor_;
  bool debug_;
  int signum_;
  QEL_Time_Value request_timeout_;
  // Whether the client being served may run directives.
  bool peer_may_configure_;
};

QEL_FACTORY_DECLARE(QEL_Service_Manager)

#endif
