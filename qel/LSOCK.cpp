/*
 * Passes open descriptors over UNIX-domain sockets as SCM_RIGHTS control messages. Two static
 * helpers each wrap one sendmsg or recvmsg and pack or unpack the control data, while send_handle
 * and recv_handle build on them and add the two-byte marker. The receiver peeks first and consumes
 * a message only once the marker matches, so ordinary data stays queued for normal reads.
 */
#include "qel/LSOCK.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

const unsigned char marker[2] = {0xAB, 0xCD};

// Room for one control message carrying one descriptor, aligned for it
// (the header alone is 16 bytes on this platform).
union Handle_Control {
  cmsghdr header;
  char bytes[CMSG_SPACE(sizeof(int))];
};

} // namespace

ssize_t QEL_LSOCK::send_with_handle(int socket, const iovec *data, int count,
                                    int passed) {
  Handle_Control control;
  std::memset(&control, 0, sizeof control);
  msghdr message{};
  message.msg_iov = const_cast<iovec *>(data);
  message.msg_iovlen = static_cast<size_t>(count);
  message.msg_control = control.bytes;
  message.msg_controllen = sizeof control.bytes;
  cmsghdr *const header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  // The length leaves out trailing padding: 16 header bytes plus 4 for the int make 20, while
  // CMSG_SPACE rounds the buffer up to 24.
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &passed, sizeof passed);
  return ::sendmsg(socket, &message, MSG_NOSIGNAL);
}

ssize_t QEL_LSOCK::recv_with_handle(int socket, iovec *data, int count,
                                    int &passed, int flags) {
  Handle_Control control;
  msghdr message{};
  message.msg_iov = data;
  message.msg_iovlen = static_cast<size_t>(count);
  message.msg_control = control.bytes;
  message.msg_controllen = sizeof control.bytes;
  // Set before the call, so a failed receipt also leaves -1 here.
  passed = -1;
  const ssize_t n = ::recvmsg(socket, &message, flags);
  if (n == -1)
    return -1;
  for (cmsghdr *header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
      continue;
    // cmsg_len counts the header, so that is taken off first. The padding has room for a second
    // int: a length of 24 gives (24 - 16) / 4 = 2 descriptors.
    const size_t handles = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < handles; ++i) {
      int handle;
      std::memcpy(&handle, CMSG_DATA(header) + i * sizeof(int), sizeof handle);
      // Only one descriptor is asked for: more would leak.
      if (passed == -1)
        passed = handle;
      else
        ::close(handle);
    }
  }
  return n;
}

ssize_t QEL_LSOCK::send_handle(int handle) const {
  iovec data = {const_cast<unsigned char *>(marker), sizeof marker};
  return send_with_handle(get_handle(), &data, 1, handle);
}

int QEL_LSOCK::recv_handle(int &handle, char *buffer, ssize_t *length) const {
  char local[sizeof marker];
  iovec data = {local, sizeof local};
  if (buffer != nullptr && length != nullptr) {
    if (*length < 0) {
      errno = EINVAL;
      return -1;
    }
    data.iov_base = buffer;
    data.iov_len = static_cast<size_t>(*length);
  }
  // A peek delivers the descriptor too: only the receipt that takes the
  // message keeps a copy.
  int peeked = -1;
  // A match needs exactly two bytes, so a caller's buffer must hold at least two for a passed
  // descriptor to be recognised. End of stream also ends in 0, with *length 0.
  const ssize_t n = recv_with_handle(get_handle(), &data, 1, peeked, MSG_PEEK);
  if (n == -1)
    return -1;
  if (peeked != -1)
    ::close(peeked);
  if (n == static_cast<ssize_t>(sizeof marker) &&
      std::memcmp(data.iov_base, marker, sizeof marker) == 0) {
    // The real receipt uses its own storage, so a caller's buffer keeps the peeked bytes.
    char taken[sizeof marker];
    iovec message = {taken, sizeof taken};
    int received = -1;
    if (recv_with_handle(get_handle(), &message, 1, received, 0) == -1)
      return -1;
    if (received == -1) {
      // The marker came without a descriptor: not a passed handle.
      errno = EBADMSG;
      return -1;
    }
    handle = received;
    return 1;
  }
  if (length != nullptr)
    *length = n;
  return 0;
}
