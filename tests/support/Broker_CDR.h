#ifndef QEL_TEST_SUPPORT_BROKER_CDR_H
#define QEL_TEST_SUPPORT_BROKER_CDR_H

// Bytes in and out of the broker's CDR streams: everything an output
// stream has written, and an input stream over given bytes (kept in an
// 8-aligned buffer, as received data is, for as long as the holder lives).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "qel/Message_Block.h"
#include "zot/sequences/Basic_Sequences.h"
#include "zot/types/Debug.h"
#include "zot/cdr/GIOP_Fragmentation_Strategy.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"

namespace qel_test {

typedef std::vector<unsigned char> Bytes;

// Every octet written, along the block chain.
inline Bytes written(const QEL_OutputCDR &cdr) {
  Bytes out;
  for (const QEL_Message_Block *mb = cdr.begin(); mb != nullptr;
       mb = mb->cont())
    out.insert(out.end(), mb->rd_ptr(), mb->rd_ptr() + mb->length());
  return out;
}

// Octet sequences from and to octets.
inline CORBA::OctetSeq octet_seq(const Bytes &b) {
  CORBA::OctetSeq s;
  s.length(static_cast<CORBA::ULong>(b.size()));
  for (size_t i = 0; i < b.size(); ++i)
    s[static_cast<CORBA::ULong>(i)] = b[i];
  return s;
}

inline Bytes bytes_of(const ZOT::unbounded_value_sequence<CORBA::Octet> &s) {
  return Bytes(s.get_buffer(), s.get_buffer() + s.length());
}

class Broker_Input {
public:
  explicit Broker_Input(const Bytes &bytes,
                        int byte_order = QEL_CDR::BYTE_ORDER_NATIVE,
                        ZOT_ORB_Core *core = nullptr)
      : storage_(new uint64_t[bytes.size() / 8 + 1]) {
    if (!bytes.empty())
      std::memcpy(storage_.get(), bytes.data(), bytes.size());
    cdr_.reset(new ZOT_InputCDR(reinterpret_cast<const char *>(storage_.get()),
                                bytes.size(), byte_order, 1, 2, core));
  }
  ZOT_InputCDR &cdr() { return *cdr_; }

private:
  std::unique_ptr<uint64_t[]> storage_;
  std::unique_ptr<ZOT_InputCDR> cdr_;
};

// A fragmentation strategy that records every (alignment, length) it is
// offered and answers `answer` (0 lets the value through, -1 refuses it).
class Recording_Fragmentation_Strategy
    : public ZOT_GIOP_Fragmentation_Strategy {
public:
  explicit Recording_Fragmentation_Strategy(int answer = 0) : answer_(answer) {}
  int fragment(ZOT_OutputCDR &, size_t alignment, size_t length) override {
    offers.emplace_back(alignment, length);
    return answer_;
  }
  std::vector<std::pair<size_t, size_t>> offers;

private:
  int answer_;
};

// An output stream over a buffer of its own that asks `strategy`.
inline ZOT_OutputCDR *fragmenting_stream(ZOT_GIOP_Fragmentation_Strategy &s) {
  return new ZOT_OutputCDR(nullptr, 256, QEL_CDR::BYTE_ORDER_NATIVE, nullptr,
                           nullptr, nullptr, QEL_DEFAULT_CDR_MEMCPY_TRADEOFF,
                           &s);
}

// The broker's debug level for a scope.
class Debug_Level {
public:
  explicit Debug_Level(unsigned int level) : saved_(ZOT_debug_level) {
    ZOT_debug_level = level;
  }
  ~Debug_Level() { ZOT_debug_level = saved_; }
  Debug_Level(const Debug_Level &) = delete;
  Debug_Level &operator=(const Debug_Level &) = delete;

private:
  unsigned int saved_;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_BROKER_CDR_H
