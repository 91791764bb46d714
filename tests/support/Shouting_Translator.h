#ifndef ZOT_TEST_SUPPORT_SHOUTING_TRANSLATOR_H
#define ZOT_TEST_SUPPORT_SHOUTING_TRANSLATOR_H

// A char translator that reads strings in capitals and writes them
// backwards, so that a test sees which streams went through it.
// Characters and character arrays are refused.

#include <algorithm>
#include <cctype>
#include <string>

#include "qel/Codeset_Translator.h"
#include "qel/InputCDR.h"
#include "qel/OutputCDR.h"

namespace qel_test {

class Shouting_Translator : public QEL_Char_Codeset_Translator {
public:
  QEL_CDR::Boolean read_char(QEL_InputCDR &, QEL_CDR::Char &) override {
    return false;
  }
  // A new array, as the stream's own read gives.
  QEL_CDR::Boolean read_string(QEL_InputCDR &cdr,
                               QEL_CDR::Char *&out) override {
    QEL_CDR::ULong n = 0;
    if (!cdr.read_ulong(n) || n == 0 || n > cdr.length())
      return false;
    out = new QEL_CDR::Char[n];
    if (!cdr.read_array(out, 1, 1, n)) {
      delete[] out;
      out = nullptr;
      return false;
    }
    out[n - 1] = 0;
    for (QEL_CDR::ULong i = 0; i + 1 < n; ++i)
      out[i] = static_cast<QEL_CDR::Char>(
          std::toupper(static_cast<unsigned char>(out[i])));
    return true;
  }
  QEL_CDR::Boolean read_char_array(QEL_InputCDR &, QEL_CDR::Char *,
                                   QEL_CDR::ULong) override {
    return false;
  }
  QEL_CDR::Boolean write_char(QEL_OutputCDR &, QEL_CDR::Char) override {
    return false;
  }
  QEL_CDR::Boolean write_string(QEL_OutputCDR &cdr, QEL_CDR::ULong length,
                                const QEL_CDR::Char *text) override {
    std::string backwards(text != nullptr ? text : "", length);
    std::reverse(backwards.begin(), backwards.end());
    return cdr.write_ulong(length + 1) &&
           cdr.write_octet_array(
               reinterpret_cast<const QEL_CDR::Octet *>(backwards.c_str()),
               length + 1);
  }
  QEL_CDR::Boolean write_char_array(QEL_OutputCDR &, const QEL_CDR::Char *,
                                    QEL_CDR::ULong) override {
    return false;
  }
  QEL_CDR::ULong ncs() const override { return 0x00010001; }
  QEL_CDR::ULong tcs() const override { return 0x00010001; }
};

} // namespace qel_test

#endif // ZOT_TEST_SUPPORT_SHOUTING_TRANSLATOR_H
