// The naming service against the obvious alternatives. Local: resolve and
// rebind in the file-mapped name space (full pool, each change synced to
// the file with MS_SYNC; lite pool, never synced) against a standard hash
// map under a shared mutex in one process. Remote: a resolve round trip to
// a name server thread on 127.0.0.1 against a raw 12-byte TCP ping-pong.
// After the usual table it prints our time per operation over the
// baseline's.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <shared_mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "qel/Local_Name_Space.h"
#include "qel/QEL.h"
#include "qel/Remote_Name_Space.h"
#include "support/Ratio_Report.h"

namespace {

// Passed to MinTime for each benchmark below, in seconds.
const double min_time = 0.2;
const int NAMES = 100;

// A scratch directory, also the current one (the allocator's lock file
// lands there); removed at exit.
struct Scratch {
  Scratch() {
    // mkdtemp writes the generated name over the six X's, so this has to be a writable array and
    // not a pointer to a literal.
    char templ[] = "/tmp/qel-naming-bench-XXXXXX";
    if (::mkdtemp(templ) != nullptr)
      dir = templ;
    if (!dir.empty() && ::chdir(dir.c_str()) != 0)
      dir.clear();
  }
  // rmdir removes only an empty directory, so the files go first; a name that does not exist just
  // makes its unlink fail. "full" and "lite" are the database names the benchmarks pass, so a new
  // database name has to be added to this list.
  ~Scratch() {
    for (const char *f :
         {"/full", "/lite", "/name_space_full", "/name_space_lite",
          "/backing_store_full", "/backing_store_lite"})
      ::unlink((dir + f).c_str());
    ::rmdir(dir.c_str());
  }
  std::string dir;
};

// The static is built on the first call and destroyed at exit, so all callers share one directory.
Scratch &scratch() {
  static Scratch s;
  return s;
}

std::vector<QEL_NS_WString> names() {
  std::vector<QEL_NS_WString> out;
  for (int i = 0; i < NAMES; ++i)
    out.emplace_back(("name" + std::to_string(i)).c_str());
  return out;
}

// A name space of NAMES bindings in <scratch>/<database>.
template <class SPACE> struct Filled {
  // Google Benchmark may call a benchmark function several times, and resolve and rebind use the
  // same database name, so a key may be bound already: any result from 0 up counts as success.
  // Once one step fails, && skips the remaining rebinds and ok stays false.
  explicit Filled(const char *database) : keys(names()) {
    options.namespace_dir(scratch().dir.c_str());
    options.database(database);
    ok = space.open(QEL_Naming_Context::PROC_LOCAL, &options) == 0;
    for (const QEL_NS_WString &k : keys)
      ok = ok && space.rebind(k, QEL_NS_WString("some value"), "type") >= 0;
  }
  // Declared before the space, which is opened with a pointer to it: members are destroyed in
  // reverse order, so the options outlive the space.
  QEL_Name_Options options;
  SPACE space;
  std::vector<QEL_NS_WString> keys;
  bool ok = false;
};

template <class SPACE>
void resolve_all(benchmark::State &state, const char *database) {
  Filled<SPACE> f(database);
  if (!f.ok) {
    state.SkipWithError("cannot open the name space");
    return;
  }
  QEL_NS_WString value;
  for (auto _ : state)
    for (const QEL_NS_WString &k : f.keys) {
      // Reset for each name, so that delete[] has a null pointer to work on if resolve fails
      // without setting it. On success the caller owns the array, and freeing it is part of the
      // measured time.
      char *type = nullptr;
      if (f.space.resolve(k, value, type) != 0)
        state.SkipWithError("resolve failed");
      delete[] type;
    }
  // One iteration covers all the keys, so the items per second count single names while the
  // reported time is that of 100.
  state.SetItemsProcessed(state.iterations() * NAMES);
}

template <class SPACE>
void rebind_all(benchmark::State &state, const char *database) {
  Filled<SPACE> f(database);
  if (!f.ok) {
    state.SkipWithError("cannot open the name space");
    return;
  }
  // Differs from the value Filled stored, so the first pass changes each binding; later passes
  // store the same text again. Every key is bound by then, hence the exact result of 1 expected
  // below.
  const QEL_NS_WString value("another value");
  for (auto _ : state)
    for (const QEL_NS_WString &k : f.keys)
      if (f.space.rebind(k, value, "type") != 1)
        state.SkipWithError("rebind failed");
  state.SetItemsProcessed(state.iterations() * NAMES);
}

void BM_Local_resolve(benchmark::State &state) {
  resolve_all<QEL_LOCAL_NAME_SPACE>(state, "full");
}
BENCHMARK(BM_Local_resolve)->MinTime(min_time);

void BM_Lite_resolve(benchmark::State &state) {
  resolve_all<QEL_LITE_LOCAL_NAME_SPACE>(state, "lite");
}
BENCHMARK(BM_Lite_resolve)->MinTime(min_time);

void BM_Local_rebind(benchmark::State &state) {
  rebind_all<QEL_LOCAL_NAME_SPACE>(state, "full");
}
// Waiting for a sync to the file uses hardly any CPU time, so the wall clock is what has to be
// compared; the lite and map rebinds use it too, to keep the ratios alike.
BENCHMARK(BM_Local_rebind)->MinTime(min_time)->UseRealTime();

void BM_Lite_rebind(benchmark::State &state) {
  rebind_all<QEL_LITE_LOCAL_NAME_SPACE>(state, "lite");
}
BENCHMARK(BM_Lite_rebind)->MinTime(min_time)->UseRealTime();

// The baseline: value and type under a name, behind a readers/writer lock.
struct Plain_Space {
  Plain_Space() {
    for (const QEL_NS_WString &k : names())
      map[k.fast_rep()] = {L"some value", "type"};
  }
  std::unordered_map<std::wstring, std::pair<std::wstring, std::string>> map;
  std::shared_mutex lock;
};

void BM_map_resolve(benchmark::State &state) {
  Plain_Space p;
  const std::vector<QEL_NS_WString> keys = names();
  QEL_NS_WString value;
  for (auto _ : state)
    for (const QEL_NS_WString &k : keys) {
      // Taken for each name and not once per pass, so that every lookup pays for the lock.
      std::shared_lock<std::shared_mutex> hold(p.lock);
      // The result is used without a test against end(): the keys come from the same names() that
      // filled the map.
      auto it = p.map.find(k.fast_rep());
      value = QEL_NS_WString(it->second.first.c_str());
      // Copies and frees the type, to match the array that resolve hands its caller.
      delete[] QEL::strnew(it->second.second.c_str());
    }
  state.SetItemsProcessed(state.iterations() * NAMES);
}
BENCHMARK(BM_map_resolve)->MinTime(min_time);

void BM_map_rebind(benchmark::State &state) {
  Plain_Space p;
  const std::vector<QEL_NS_WString> keys = names();
  for (auto _ : state)
    for (const QEL_NS_WString &k : keys) {
      std::unique_lock<std::shared_mutex> hold(p.lock);
      p.map[k.fast_rep()] = {L"another value", "type"};
    }
  state.SetItemsProcessed(state.iterations() * NAMES);
}
BENCHMARK(BM_map_rebind)->MinTime(min_time)->UseRealTime();

// ------------------------------------------------------------ remote

// A listening socket on 127.0.0.1 and a thread that serves one connection
// with `serve` until the client leaves.
class Server {
public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back. If any
  // step fails, port_ stays 0 and no thread starts, which is why the destructor tests joinable().
  template <class SERVE> explicit Server(SERVE serve) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr *>(&a), length) != 0 ||
        ::listen(listen_, 1) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &length) != 0)
      return;
    port_ = ntohs(a.sin_port);
    // The thread keeps this, so the object must stay where it is; the std::thread member rules out
    // copying it.
    thread_ = std::thread([this, serve] {
      const int peer = ::accept(listen_, nullptr, nullptr);
      const int one = 1;
      ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Ends when serve returns false, which a short read after the client closes brings about.
      // The destructor's join waits for that, so a client has to close its connection before the
      // Server is destroyed.
      while (peer != -1 && serve(peer))
        ;
      ::close(peer);
    });
  }
  ~Server() {
    if (thread_.joinable())
      thread_.join();
    ::close(listen_);
  }
  uint16_t port() const { return port_; }

private:
  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// Answers every request with one resolve answer.
bool answer_resolve(int peer) {
  static const std::vector<unsigned char> answer = [] {
    // The lengths are in bytes without terminators: with a 4-byte wchar_t, 5 characters make 20
    // and 10 make 40.
    const QEL_Name_Request r(QEL_Name_Request::RESOLVE, L"name0", 20,
                             L"some value", 40, "type", 4);
    std::vector<unsigned char> image(QEL_Name_Request::MAX_MESSAGE_SIZE);
    image.resize(r.encode(image.data()));
    return image;
  }();
  unsigned char request[QEL_Name_Request::MAX_MESSAGE_SIZE];
  if (QEL::recv_n(peer, request, 4) != 4)
    return false;
  // The first four bytes hold the length, highest byte first: 0, 0, 1, 4 gives 260. It includes
  // these four bytes, so 256 are still to be read. The range is tested before that read, so length
  // - 4 cannot wrap and the rest fits the buffer.
  const uint32_t length = (uint32_t{request[0]} << 24) |
                          (uint32_t{request[1]} << 16) |
                          (uint32_t{request[2]} << 8) | request[3];
  if (length < 36 || length > sizeof request ||
      QEL::recv_n(peer, request + 4, length - 4) != ssize_t(length - 4))
    return false;
  return QEL::send_n(peer, answer.data(), answer.size()) ==
         ssize_t(answer.size());
}

bool echo_12(int peer) {
  unsigned char bytes[12];
  return QEL::recv_n(peer, bytes, 12) == 12 &&
         QEL::send_n(peer, bytes, 12) == 12;
}

void BM_Remote_resolve(benchmark::State &state) {
  Server server(answer_resolve);
  {
    // The inner block destroys the space before the server, whose destructor waits for the
    // connection to end.
    QEL_Remote_Name_Space space;
    if (space.open("127.0.0.1", server.port()) != 0) {
      state.SkipWithError("cannot connect");
      return;
    }
    // Both ends turn off Nagle's algorithm, so a small message is sent at once and does not wait
    // for an acknowledgement.
    const int one = 1;
    ::setsockopt(space.proxy().get_handle(), IPPROTO_TCP, TCP_NODELAY, &one,
                 sizeof one);
    const QEL_NS_WString name("name0");
    QEL_NS_WString value;
    for (auto _ : state) {
      char *type = nullptr;
      if (space.resolve(name, value, type) != 0)
        state.SkipWithError("resolve failed");
      delete[] type;
    }
  }
}
BENCHMARK(BM_Remote_resolve)->MinTime(min_time)->UseRealTime();

void BM_tcp_ping_pong(benchmark::State &state) {
  Server server(echo_12);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(server.port());
  if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    state.SkipWithError("cannot connect");
    ::close(fd);
    return;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  unsigned char bytes[12] = {};
  // One iteration is one round trip; recv_n gathers the 12 bytes even if they arrive in pieces.
  // The close after the loop ends echo_12 and lets the server's thread be joined.
  for (auto _ : state)
    if (::write(fd, bytes, 12) != 12 || QEL::recv_n(fd, bytes, 12) != 12)
      state.SkipWithError("ping-pong failed");
  ::close(fd);
}
BENCHMARK(BM_tcp_ping_pong)->MinTime(min_time)->UseRealTime();

// The strings have to match the registered function names. Both sides of a pair do the same number
// of operations per iteration, so their times can be divided directly.
const qel_bench::Pair pairs[] = {
    {"BM_Local_resolve", "BM_map_resolve"},
    {"BM_Lite_resolve", "BM_map_resolve"},
    {"BM_Local_rebind", "BM_map_rebind"},
    {"BM_Lite_rebind", "BM_map_rebind"},
    {"BM_Remote_resolve", "BM_tcp_ping_pong"},
};

} // namespace

int main(int argc, char **argv) {
  // Makes the directory and enters it before any benchmark opens a name space.
  scratch();
  return qel_bench::run_with_ratios(
      argc, argv, pairs,
      "100 names per iteration (local) / one round trip (remote)");
}
