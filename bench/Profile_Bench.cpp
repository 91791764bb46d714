// What every call takes from a reference: the stub's profile in use, its
// object key and its encoded form (the GIOP 1.2 target by profile), with
// the heap allocations each call makes (0 is the goal), beside reading the
// same fields of a plain struct. For reference only, reading and writing
// an omniORB-written reference ("IOR:" text, decoded into an IIOP
// profile) beside omniORB's own string_to_object and object_to_string,
// timed by a separate program in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "support/Heap_Count.h"
#include "support/ORB_Core_Doubles.h"
#include "support/Profile_Doubles.h"
#include "support/Ratio_Report.h"
#include "zot/types/CORBA_String.h"
#include "zot/iiop/IIOP_Profile.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/Object.h"
#include "zot/invocation/Stub.h"

namespace {

// What genior (omniORB 4.2.5) writes for IDL:Foo:1.0 on 127.0.0.1:2809
// with key "ABCD": IIOP 1.2 with omniORB's ORB type and code sets.
const char omni_reference[] =
    "IOR:010000000c00000049444c3a466f6f3a312e300001000000000000005400000001"
    "0102000a0000003132372e302e302e3100f90a0400000041424344020000000000000008"
    "0000000100000000545441010000001c0000000100000001000100010000000100010509"
    "0101000100000009010100";

CORBA::ORB_ptr orb() {
  static zot_test::Tag0_Reader reader;
  static CORBA::ORB_ptr const the_orb =
      CORBA::ORB::_zot_make_ORB(zot_test::make_core("profile-bench"));
  return the_orb;
}

void BM_Stub_call_fields(benchmark::State &state) {
  CORBA::Object_var obj(orb()->string_to_object(omni_reference));
  ZOT_Stub *const stub = obj->_stubobj();
  if (stub == nullptr || stub->profile_in_use() == nullptr) {
    state.SkipWithError("the reference did not decode");
    return;
  }
  stub->profile_in_use()->create_tagged_profile(); // built once per profile
  qel_bench::allocations = 0;
  qel_bench::counting = true;
  for (auto _ : state) {
    ZOT_Profile *const profile = stub->profile_in_use();
    const ZOT::ObjectKey &key = profile->object_key();
    const IOP::TaggedProfile *const target = profile->create_tagged_profile();
    benchmark::DoNotOptimize(key.get_buffer());
    benchmark::DoNotOptimize(target);
  }
  qel_bench::counting = false;
  state.counters["allocations_per_call"] =
      benchmark::Counter(static_cast<double>(qel_bench::allocations),
                         benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Stub_call_fields);

// The same three fields read from a plain struct.
struct Plain_Profile {
  const unsigned char *key;
  const void *target;
};
struct Plain_Stub {
  Plain_Profile *in_use;
};

void BM_plain_call_fields(benchmark::State &state) {
  static const unsigned char key[] = "ABCD";
  Plain_Profile profile = {key, &profile};
  Plain_Stub stub = {&profile};
  Plain_Stub *volatile held = &stub;
  for (auto _ : state) {
    Plain_Profile *const p = held->in_use;
    benchmark::DoNotOptimize(p->key);
    benchmark::DoNotOptimize(p->target);
  }
}
BENCHMARK(BM_plain_call_fields);

void BM_ORB_read_omniORB_reference(benchmark::State &state) {
  for (auto _ : state) {
    CORBA::Object_var obj(orb()->string_to_object(omni_reference));
    benchmark::DoNotOptimize(obj.in());
  }
}
BENCHMARK(BM_ORB_read_omniORB_reference);

void BM_ORB_write_omniORB_reference(benchmark::State &state) {
  CORBA::Object_var obj(orb()->string_to_object(omni_reference));
  for (auto _ : state) {
    CORBA::String_var text(orb()->object_to_string(obj.in()));
    benchmark::DoNotOptimize(text.in());
  }
}
BENCHMARK(BM_ORB_write_omniORB_reference);

const qel_bench::Pair pairs[] = {
    {"BM_Stub_call_fields", "BM_plain_call_fields"},
};

// omniORB's figures for the same reference, from its own process.
void print_omniorb_figures() {
#ifdef QEL_OMNI_IOR_TIMING
  const std::string command = std::string(QEL_OMNI_IOR_TIMING) + " " +
                              omni_reference + " 200000 2>/dev/null";
  FILE *const pipe = popen(command.c_str(), "r");
  double read_ns = 0, write_ns = 0;
  const bool got =
      pipe != nullptr && std::fscanf(pipe, "%lf %lf", &read_ns, &write_ns) == 2;
  if (pipe != nullptr)
    pclose(pipe);
  if (got)
    std::printf("omniORB 4.2.5, same reference, for reference only: "
                "string_to_object %.0f ns, object_to_string %.0f ns\n",
                read_ns, write_ns);
#endif
}

} // namespace

int main(int argc, char **argv) {
  const int status = qel_bench::run_with_ratios(argc, argv, pairs, "call");
  print_omniorb_figures();
  return status;
}
