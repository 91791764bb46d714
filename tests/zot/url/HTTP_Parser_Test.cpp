// "http:" references fetched from a web server thread on 127.0.0.1: the
// exact request, the status line, where the body starts, long bodies, and
// the URLs refused before any connection is made.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/Log_Capture.h"
#include "support/Test_ORB.h"
#include "zot/types/CORBA_String.h"
#include "zot/url/HTTP_Parser.h"
#include "zot/types/SystemException.h"

namespace {

using zot_test::foo_ior;

const char expected_request[] =
    "GET /ref.ior HTTP/1.0\r\nAccept: HTTP/1.0\r\n\r\n";

// Serves one connection: reads the request up to its blank line, sends
// `reply` and closes.
class Web_Server {
public:
  Web_Server() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), length) ==
            0 &&
        ::listen(listener_, 4) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address),
                      &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~Web_Server() {
    join();
    ::close(listener_);
  }

  int port() const { return port_; }
  std::string url(const char *path = "/ref.ior") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  void serve(std::string reply) {
    thread_ = std::thread([this, reply] {
      pollfd ready = {listener_, POLLIN, 0};
      if (::poll(&ready, 1, 60000) != 1)
        return;
      const int peer = ::accept(listener_, nullptr, nullptr);
      char c;
      while (request.find("\r\n\r\n") == std::string::npos &&
             ::read(peer, &c, 1) == 1)
        request += c;
      ::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(peer);
    });
  }
  void join() {
    if (thread_.joinable())
      thread_.join();
  }
  // Whether a connection is waiting that nobody served.
  bool called_unserved() const {
    pollfd ready = {listener_, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1;
  }

  std::string request;

private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

class HTTP_Parser_Test : public ::testing::Test {
protected:
  // The fetched reference written back, "" for nil.
  std::string parse(const std::string &url) {
    return orb_.parsed(parser_, url);
  }

  zot_test::Test_ORB orb_;
  ZOT_HTTP_Parser parser_;
  Web_Server server_;
};

// 9000 bytes: more than one read of the reply.
TEST_F(HTTP_Parser_Test, ALongBodyStartingWithAReferenceGivesIt) {
  std::string body = std::string(foo_ior) + "\n";
  body += std::string(9000 - body.size(), 'x');
  server_.serve("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body);
  EXPECT_EQ(foo_ior, parse(server_.url()));
  server_.join();
  EXPECT_EQ(expected_request, server_.request);
}

TEST_F(HTTP_Parser_Test, TheBodyMayFollowABlankLineOfLineFeedsOnly) {
  server_.serve(std::string("HTTP/1.1 200 OK\nServer: x\n\n") + foo_ior);
  EXPECT_EQ(foo_ior, parse(server_.url()));
}

// With no blank line the reply is the body, which then is no reference.
TEST_F(HTTP_Parser_Test, AReplyWithoutBlankLineIsAllBody) {
  server_.serve("HTTP/1.0 200 OK");
  EXPECT_THROW(parse(server_.url()), CORBA::INV_OBJREF);
}

// "200 OK" in a header or the body of a failure proves nothing.
TEST_F(HTTP_Parser_Test, OnlyStatus200InTheStatusLineCounts) {
  for (const char *reply :
       {"HTTP/1.0 404 Not Found\r\n\r\n200 OK", "HTTP/1.0 404 200 OK\r\n\r\nx",
        "HTTP/1.0 2000 OK\r\n\r\nx", "X-Status: 200 OK\r\n\r\nx", ""}) {
    SCOPED_TRACE(reply);
    Web_Server server;
    qel_test::Quiet_Log log;
    server.serve(std::string(reply) + foo_ior);
    EXPECT_EQ("", parse(server.url()));
  }
}

TEST_F(HTTP_Parser_Test, AnEmptyBodyGivesNil) {
  server_.serve("HTTP/1.0 200 OK\r\n\r\n");
  EXPECT_EQ("", parse(server_.url()));
}

// A web server may not make this process read its files, ask its loaders
// or send further requests.
TEST_F(HTTP_Parser_Test, AServedFileDllHttpOrMcastReferenceIsRefused) {
  for (const char *body : {"file:///etc/hostname", "DLL:Foo",
                           "http://127.0.0.1:1/x", "mcast://:::/NameService"}) {
    SCOPED_TRACE(body);
    Web_Server server;
    server.serve(std::string("HTTP/1.0 200 OK\r\n\r\n") + body);
    EXPECT_EQ("", parse(server.url()));
  }
}

// None of these makes a connection: no server, no path, a path that would
// add lines to the request, a string shorter than its prefix.
TEST_F(HTTP_Parser_Test, MalformedUrlsGiveNilWithoutConnecting) {
  const std::string base = "http://127.0.0.1:" + std::to_string(server_.port());
  for (const std::string &url :
       {base, std::string("http:///ref.ior"), std::string("http://host"),
        std::string("http:/"), std::string("http:"), base + "/a b",
        base + "/a\r\nHost: x", base + "/a\n"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ("", parse(url));
  }
  EXPECT_FALSE(server_.called_unserved());
}

TEST_F(HTTP_Parser_Test, ARequestOver2048BytesIsRefused) {
  qel_test::Quiet_Log log;
  EXPECT_EQ("", parse(server_.url(("/" + std::string(2100, 'a')).c_str())));
  EXPECT_NE(std::string::npos, log.text().find("request too large!"));
}

TEST_F(HTTP_Parser_Test, NoServerGivesNil) {
  std::string url;
  {
    Web_Server gone;
    url = gone.url();
  }
  qel_test::Quiet_Log log;
  EXPECT_EQ("", parse(url));
  EXPECT_NE(std::string::npos, log.text().find("Connector error"));
}

TEST_F(HTTP_Parser_Test, ThePrefixIsTakenWithCase) {
  EXPECT_TRUE(parser_.match_prefix("http://h/x"));
  EXPECT_FALSE(parser_.match_prefix("HTTP://h/x"));
  EXPECT_FALSE(parser_.match_prefix("http"));
}

} // namespace
