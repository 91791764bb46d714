// The cost of the framework's exact-length transfers against the raw system
// calls they wrap, over one UNIX-domain socket pair: each iteration sends a
// message on one end and reads it back from the other. After the usual
// table it prints, for each pair, our time per round over the baseline's.

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <deque>
#include <vector>

#include "qel/Message_Block.h"
#include "qel/QEL.h"
#include "support/Ratio_Report.h"

namespace {

const double min_time = 0.3; // seconds per benchmark: the run stays short

const size_t message_size = 4096;
const int pieces = 64; // vectors or blocks per message
const size_t piece_size = message_size / pieces;

class Socket_Pair {
public:
  Socket_Pair() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fd_) != 0)
      fd_[0] = fd_[1] = -1;
  }
  ~Socket_Pair() {
    ::close(fd_[0]);
    ::close(fd_[1]);
  }
  Socket_Pair(const Socket_Pair &) = delete;
  Socket_Pair &operator=(const Socket_Pair &) = delete;
  int operator[](int i) const { return fd_[i]; }

private:
  int fd_[2];
};

// The hand-written receive loop of the baselines.
bool raw_read(int handle, char *buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::read(handle, buffer + done, length - done);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void BM_QEL_send_n_recv_n(benchmark::State &state) {
  Socket_Pair sp;
  std::vector<char> out(message_size, 'x'), in(message_size);
  for (auto _ : state) {
    if (QEL::send_n(sp[0], out.data(), out.size()) !=
            static_cast<ssize_t>(message_size) ||
        QEL::recv_n(sp[1], in.data(), in.size()) !=
            static_cast<ssize_t>(message_size)) {
      state.SkipWithError("transfer failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_QEL_send_n_recv_n)->MinTime(min_time);

void BM_raw_write_read(benchmark::State &state) {
  Socket_Pair sp;
  std::vector<char> out(message_size, 'x'), in(message_size);
  for (auto _ : state) {
    if (::write(sp[0], out.data(), out.size()) !=
            static_cast<ssize_t>(message_size) ||
        !raw_read(sp[1], in.data(), in.size())) {
      state.SkipWithError("transfer failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_raw_write_read)->MinTime(min_time);

// The vectors over `buffer`, laid out afresh for each round (sendv_n
// consumes its array).
void lay_out(iovec *iov, char *buffer) {
  for (int i = 0; i < pieces; ++i) {
    iov[i].iov_base = buffer + i * piece_size;
    iov[i].iov_len = piece_size;
  }
}

void BM_QEL_sendv_n(benchmark::State &state) {
  Socket_Pair sp;
  std::vector<char> out(message_size, 'x'), in(message_size);
  iovec iov[pieces];
  for (auto _ : state) {
    lay_out(iov, out.data());
    if (QEL::sendv_n(sp[0], iov, pieces) !=
            static_cast<ssize_t>(message_size) ||
        QEL::recv_n(sp[1], in.data(), in.size()) !=
            static_cast<ssize_t>(message_size)) {
      state.SkipWithError("transfer failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_QEL_sendv_n)->MinTime(min_time);

void BM_raw_writev(benchmark::State &state) {
  Socket_Pair sp;
  std::vector<char> out(message_size, 'x'), in(message_size);
  iovec iov[pieces];
  for (auto _ : state) {
    lay_out(iov, out.data());
    if (::writev(sp[0], iov, pieces) != static_cast<ssize_t>(message_size) ||
        !raw_read(sp[1], in.data(), in.size())) {
      state.SkipWithError("transfer failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_raw_writev)->MinTime(min_time);

// A message of `pieces` continuation blocks over one buffer.
class Chain {
public:
  explicit Chain(char *buffer) {
    for (int i = 0; i < pieces; ++i) {
      blocks_.emplace_back(buffer + i * piece_size, piece_size);
      blocks_.back().wr_ptr(piece_size);
      if (i > 0)
        blocks_[i - 1].cont(&blocks_.back());
    }
  }
  const QEL_Message_Block *head() const { return &blocks_.front(); }

private:
  std::deque<QEL_Message_Block> blocks_;
};

void BM_QEL_send_n_chain(benchmark::State &state) {
  Socket_Pair sp;
  std::vector<char> out(message_size, 'x'), in(message_size);
  const Chain chain(out.data());
  for (auto _ : state) {
    if (QEL::send_n(sp[0], chain.head()) !=
            static_cast<ssize_t>(message_size) ||
        QEL::recv_n(sp[1], in.data(), in.size()) !=
            static_cast<ssize_t>(message_size)) {
      state.SkipWithError("transfer failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_QEL_send_n_chain)->MinTime(min_time);

// What a program does by hand with a chain: gather it, then one writev.
void BM_raw_writev_chain(benchmark::State &state) {
  Socket_Pair sp;
  std::vector<char> out(message_size, 'x'), in(message_size);
  const Chain chain(out.data());
  iovec iov[pieces];
  for (auto _ : state) {
    int n = 0;
    for (const QEL_Message_Block *b = chain.head(); b != nullptr;
         b = b->cont()) {
      iov[n].iov_base = b->rd_ptr();
      iov[n].iov_len = b->length();
      ++n;
    }
    if (::writev(sp[0], iov, n) != static_cast<ssize_t>(message_size) ||
        !raw_read(sp[1], in.data(), in.size())) {
      state.SkipWithError("transfer failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_raw_writev_chain)->MinTime(min_time);

const qel_bench::Pair pairs[] = {
    {"BM_QEL_send_n_recv_n", "BM_raw_write_read"},
    {"BM_QEL_sendv_n", "BM_raw_writev"},
    {"BM_QEL_send_n_chain", "BM_raw_writev_chain"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs,
                                    "4096-byte send and receive");
}
