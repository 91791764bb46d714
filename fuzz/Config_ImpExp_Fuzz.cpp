// libFuzzer target of the configuration text formats: arbitrary bytes read
// as an INI file and as a registry file into an in-memory repository.
//
// Besides surviving every input (no crash, no leak, no hang), an import
// gives 0 or one of its codes (-1, -3, -4), and whatever it stored is
// exported again without error and reads back without error in the same
// format.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "qel/Config_ImpExp.h"
#include "qel/Configuration_Heap.h"
#include "support/Log_Capture.h"

namespace {

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "Config_ImpExp_Fuzz: %s\n", what.c_str());
  std::abort();
}

// A private directory for the fuzzer's files, removed at exit.
struct Scratch {
  Scratch() {
    char templ[] = "/tmp/qel-config-fuzz-XXXXXX";
    if (::mkdtemp(templ) == nullptr)
      fail("no scratch directory");
    dir = templ;
    input = dir + "/input";
    output = dir + "/output";
  }
  ~Scratch() {
    ::unlink(input.c_str());
    ::unlink(output.c_str());
    ::rmdir(dir.c_str());
  }
  std::string dir, input, output;
};

Scratch &scratch() {
  static Scratch s;
  return s;
}

void write_file(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || (size != 0 && std::fwrite(data, 1, size, f) != size) ||
      std::fclose(f) != 0)
    fail("cannot write " + path);
}

template <class FORMAT> void run(const std::string &input) {
  QEL_Configuration_Heap config;
  if (config.open() != 0)
    fail("open");
  FORMAT format(config);
  const int imported = format.import_config(input.c_str());
  if (imported != 0 && imported != -1 && imported != -3 && imported != -4)
    fail("import gave " + std::to_string(imported));
  const std::string &output = scratch().output;
  const int exported = format.export_config(output.c_str());
  if (exported != 0)
    fail("export gave " + std::to_string(exported));
  QEL_Configuration_Heap again;
  if (again.open() != 0)
    fail("open");
  FORMAT reader(again);
  const int reimported = reader.import_config(output.c_str());
  if (reimported != 0)
    fail("the export read back gave " + std::to_string(reimported));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qel_test::Quiet_Log quiet;
  const std::string &input = scratch().input;
  write_file(input, data, size);
  run<QEL_Ini_ImpExp>(input);
  run<QEL_Registry_ImpExp>(input);
  return 0;
}
