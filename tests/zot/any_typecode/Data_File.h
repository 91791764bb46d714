#ifndef ZOT_TEST_ANY_TYPECODE_DATA_FILE_H
#define ZOT_TEST_ANY_TYPECODE_DATA_FILE_H

// The octets of a file under this directory's data/ (empty when missing).

#include <fstream>
#include <iterator>
#include <string>

#include "Test_Paths.h"
#include "support/Broker_CDR.h"

namespace zot_test {

inline qel_test::Bytes load(const char *name) {
  std::ifstream f(std::string(QEL_TEST_DATA_DIR) + "/" + name,
                  std::ios::binary);
  return qel_test::Bytes(std::istreambuf_iterator<char>(f), {});
}

} // namespace zot_test

#endif // ZOT_TEST_ANY_TYPECODE_DATA_FILE_H
