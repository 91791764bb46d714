// CORBA::ORB::object_to_string and string_to_object of a reference with
// one IIOP profile, beside a plain hex encode and decode of the same
// octets: what the ORB adds to the hex work is the reference's CDR form,
// its allocations and the checks.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/ORB_Core_Doubles.h"
#include "support/Ratio_Report.h"
#include "support/Test_IIOP_Connector.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/types/CORBA_String.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/Object.h"

namespace {

// A NamingContextExt on 127.0.0.1:2809 with a 16-octet key, in the form
// another ORB would write it (little-endian, IIOP 1.2, no components).
const char reference[] =
    "IOR:"
    "010000002b00000049444c3a6f6d672e6f72672f436f734e616d696e672f4e616d696e67"
    "436f6e746578744578743a312e30000001000000000000002c000000010102000a000000"
    "3132372e302e302e3100f90a100000000102030405060708090a0b0c0d0e0f1000000000";

// A core that reads IIOP profiles as a started ORB does: its lanes load
// an IIOP protocol (the tests' stand-in, which reads profiles as the real
// one does and opens without a running event loop).
CORBA::ORB_ptr orb() {
  static CORBA::ORB_ptr const the_orb = [] {
    QEL_Intrusive_Auto_Ptr<QEL_Service_Gestalt> gestalt(
        new QEL_Service_Gestalt(16, true, true));
    gestalt->process_directive(qel_svc_desc_ZOT_Default_Resource_Factory, true);
    gestalt->process_directive(zot_test::test_iiop_factory(), true);
    ZOT_ORB_Core *const core = zot_test::make_core("bench", gestalt);
    zot_test::load_protocols(*core, gestalt.get());
    return CORBA::ORB::_zot_make_ORB(core);
  }();
  return the_orb;
}

const std::string &hex_text() {
  static const std::string text(reference + 4);
  return text;
}

const std::vector<unsigned char> &octets() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> out;
    const std::string &text = hex_text();
    for (size_t i = 0; i + 1 < text.size(); i += 2)
      out.push_back(static_cast<unsigned char>(
          std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
  }();
  return bytes;
}

void BM_ORB_object_to_string(benchmark::State &state) {
  CORBA::Object_ptr obj = orb()->string_to_object(reference);
  if (CORBA::is_nil(obj))
    state.SkipWithError("the reference did not decode");
  for (auto _ : state) {
    CORBA::String_var text(orb()->object_to_string(obj));
    benchmark::DoNotOptimize(text.in());
  }
  CORBA::release(obj);
}
BENCHMARK(BM_ORB_object_to_string);

// Lower-case hex of the octets into a new string, as the ORB writes it.
void BM_hex_encode(benchmark::State &state) {
  static const char digits[] = "0123456789abcdef";
  const std::vector<unsigned char> &in = octets();
  for (auto _ : state) {
    CORBA::String_var text(
        CORBA::string_alloc(static_cast<CORBA::ULong>(2 * in.size() + 4)));
    char *out = text.inout();
    std::memcpy(out, "IOR:", 4);
    out += 4;
    for (unsigned char byte : in) {
      *out++ = digits[byte >> 4];
      *out++ = digits[byte & 0x0f];
    }
    *out = '\0';
    benchmark::DoNotOptimize(text.in());
  }
}
BENCHMARK(BM_hex_encode);

void BM_ORB_string_to_object(benchmark::State &state) {
  for (auto _ : state) {
    CORBA::Object_ptr obj = orb()->string_to_object(reference);
    benchmark::DoNotOptimize(obj);
    CORBA::release(obj);
  }
}
BENCHMARK(BM_ORB_string_to_object);

int nibble(char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// The hex text back into a new buffer of octets.
void BM_hex_decode(benchmark::State &state) {
  const std::string &text = hex_text();
  for (auto _ : state) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[text.size() / 2]);
    for (size_t i = 0; i + 1 < text.size(); i += 2)
      out[i / 2] = static_cast<unsigned char>(nibble(text[i]) << 4 |
                                              nibble(text[i + 1]));
    benchmark::DoNotOptimize(out.get());
  }
}
BENCHMARK(BM_hex_decode);

const qel_bench::Pair pairs[] = {
    {"BM_ORB_object_to_string", "BM_hex_encode"},
    {"BM_ORB_string_to_object", "BM_hex_decode"},
};

} // namespace

int main(int argc, char **argv) {
  return qel_bench::run_with_ratios(argc, argv, pairs, "call");
}
