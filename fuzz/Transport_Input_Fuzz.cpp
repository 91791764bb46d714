// libFuzzer target of the transport's input path: arbitrary octets taken
// as what a peer sends on a connection, read through a memory-backed recv
// in pieces the first octet chooses, with or without the single read.
//
// The input path must never crash, hang or allocate beyond the maximum
// incoming message size (set low here); every message it dispatches starts
// with a GIOP header. A stream it takes to the end without closing must
// dispatch the same messages when read one octet at a time as when read
// whole.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qel/Service_Gestalt.h"
#include "support/Input_Transport.h"
#include "zot/orb/ORB_Core.h"
#include "zot/transport/Resume_Handle.h"

namespace {

using qel_test::Dispatched;

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "Transport_Input_Fuzz: %s\n", what);
  std::abort();
}

ZOT_ORB_Core &core() {
  static ZOT_ORB_Core *c = [] {
    ZOT_ORB_Core *made = new ZOT_ORB_Core("fuzz", new QEL_Service_Gestalt);
    made->orb_params()->max_incoming_message_size(256 * 1024);
    return made;
  }();
  return *c;
}

// Serves `data` in reads of at most `piece` octets; 0 once all is read.
class Memory_Peer {
public:
  Memory_Peer(const uint8_t *data, size_t size, size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  ssize_t read(char *buffer, size_t length) {
    size_t n = size_ - at_;
    if (n > length)
      n = length;
    if (n > piece_)
      n = piece_;
    if (n != 0)
      std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }
  bool exhausted() const { return at_ == size_; }

private:
  const uint8_t *data_;
  size_t size_;
  size_t piece_;
  size_t at_ = 0;
};

// Runs the input path over the stream: 0 when it took it all, -1 when it
// closed the connection; what it dispatched in `out`.
int run(const uint8_t *data, size_t size, size_t piece, bool single_read,
        std::vector<Dispatched> &out) {
  Memory_Peer peer(data, size, piece);
  ZOT_Transport::Parts parts;
  parts.single_read_optimization = single_read;
  qel_test::Input_Transport t(
      [&peer](char *b, size_t n) { return peer.read(b, n); }, parts, &core());
  int result = 0;
  // Every upcall takes at least one octet or one queued message.
  for (size_t upcalls = 0; upcalls <= 2 * size + 16; ++upcalls) {
    if (peer.exhausted() && t.incoming_message_queue().queue_length() == 0)
      break;
    ZOT_Resume_Handle rh;
    result = t.handle_input(rh);
    if (result == -1)
      break;
  }
  if (result == 0 &&
      (!peer.exhausted() || t.incoming_message_queue().queue_length() != 0))
    fail("the input path stopped making progress");
  out = t.messaging().dispatched();
  for (const Dispatched &d : out)
    if (d.octets.size() < 12 || std::memcmp(d.octets.data() + 1, "IOP", 3))
      fail("a dispatched message does not start with a GIOP header");
  return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  const bool single_read = (mode & 1) != 0;
  const size_t piece = (mode >> 1) == 0 ? size + 1 : (mode >> 1);
  std::vector<Dispatched> chosen, whole, octet_by_octet;
  run(data, size, piece, single_read, chosen);
  if (run(data, size, size + 1, true, whole) == 0 &&
      run(data, size, 1, false, octet_by_octet) == 0 && whole != octet_by_octet)
    fail("the split of the stream changed what was dispatched");
  return 0;
}
