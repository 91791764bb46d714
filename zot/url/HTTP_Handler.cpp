/*
 * Carries out one HTTP exchange over a connected peer. open sends the request and then receives
 * the reply, and a failure in either makes it return -1. The reader checks the status line in the
 * first block, cuts off the headers, and collects the rest in pieces until the server closes the
 * connection. body joins those pieces, using the running total in body_length_ to reserve the
 * space once.
 */
#include "zot/url/HTTP_Handler.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <new>

#include "qel/Log_Msg.h"
#include "zot/types/Debug.h"

namespace {

const size_t request_limit = 2048;
const size_t read_size = 8192;

// The first occurrence of `what` in [begin, end), or end.
const char *find(const char *begin, const char *end, const char *what) {
  const char *const found =
      std::search(begin, end, what, what + std::strlen(what));
  return found;
}

// Whether the status line (up to the first line feed) carries the code
// 200: "HTTP/<version> 200 ...". A "200 OK" further down proves nothing.
bool status_ok(const char *begin, const char *end) {
  const char *const line_end = std::find(begin, end, '\n');
  if (line_end - begin < 5 || std::strncmp(begin, "HTTP/", 5) != 0)
    return false;
  const char *const blank = std::find(begin, line_end, ' ');
  // In "HTTP/1.0 200 OK" the blank is followed by "200" and another blank, while "2000" fails on
  // its fourth digit. A line without a blank gives a distance of 0 and fails too. At a distance of
  // exactly 4 the line ends after the code, so blank[4] is not read.
  return line_end - blank >= 4 && std::strncmp(blank + 1, "200", 3) == 0 &&
         (line_end - blank == 4 || blank[4] == ' ' || blank[4] == '\r');
}

} // namespace

ZOT_HTTP_Handler::~ZOT_HTTP_Handler() {
  peer().close();
}

int ZOT_HTTP_Handler::open(void *) {
  if (send_request() != 0) {
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - HTTP_Handler::open, send_request failed\n");
    return -1;
  }
  if (receive_reply() != 0) {
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - HTTP_Handler::open, receive_reply failed\n");
    return -1;
  }
  return 0;
}

std::string ZOT_HTTP_Handler::body() const {
  std::string joined;
  joined.reserve(body_length_);
  for (const std::string &piece : pieces_)
    joined += piece;
  return joined;
}

int ZOT_HTTP_Reader::send_request() {
  // The format adds two blanks and a NUL, three characters in all, so the 4 counted here
  // guarantees that an accepted request is never truncated by snprintf.
  const size_t length =
      std::strlen(method_) + path_.size() + std::strlen(trailer_) + 4;
  if (length > request_limit) {
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - HTTP_Reader::send_request, request too large!");
    return -1;
  }
  char request[request_limit];
  const int size = std::snprintf(request, sizeof request, "%s %s %s", method_,
                                 path_.c_str(), trailer_);
  if (peer().send_n(request, static_cast<size_t>(size)) != size) {
    ZOTLIB_LOG(LM_ERROR,
               "ZOT (%P|%t) - HTTP_Reader::send_request, error sending "
               "request\n");
    return -1;
  }
  return 0;
}

int ZOT_HTTP_Reader::receive_reply() {
  char buffer[read_size];
  size_t received = 0;
  // A server that closes early is no error here: received tells how much of the buffer is valid,
  // and everything below stays within it.
  if (peer().recv_n(buffer, sizeof buffer, nullptr, &received) == -1) {
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - HTTP_Reader::receive_reply, error "
                         "while reading header\n");
    return -1;
  }
  const char *const end = buffer + received;
  if (!status_ok(buffer, end)) {
    ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - HTTP_Reader::receive_reply, Response "
                         "is not 200 OK\n");
    return -1;
  }
  // The blank line ending the headers is sought with CRLF first, then with bare line feeds; the 4
  // or 2 skips the separator itself.
  const char *body = find(buffer, end, "\r\n\r\n");
  if (body != end) {
    body += 4;
  } else if ((body = find(buffer, end, "\n\n")) != end) {
    body += 2;
  } else {
    body = buffer;
  }
  try {
    pieces_.emplace_back(body, static_cast<size_t>(end - body));
    body_length_ = pieces_.back().size();
    for (;;) {
      std::string piece(read_size, '\0');
      size_t got = 0;
      if (peer().recv_n(&piece[0], piece.size(), nullptr, &got) == -1) {
        ZOTLIB_LOG(LM_ERROR, "ZOT (%P|%t) - HTTP_Reader::receive_reply, "
                             "Error while reading header\n");
        return -1;
      }
      // Taken before the resize, which would make the two sizes equal. A remainder of exactly 8192
      // bytes fills one piece, and the next read gets 0 and ends the loop without storing an empty
      // piece.
      const bool ended = got < piece.size();
      piece.resize(got);
      body_length_ += got;
      if (got != 0)
        pieces_.push_back(std::move(piece));
      // A short read means the server closed the connection.
      if (ended)
        return 0;
    }
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return -1;
  }
}
