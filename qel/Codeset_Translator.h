#ifndef QEL_CODESET_TRANSLATOR_H
#define QEL_CODESET_TRANSLATOR_H

// Hooks through which a code-set negotiation component takes over the narrow
// and wide character handling of the CDR streams. A stream with a translator
// installed hands every char/string (or wchar/wstring) read and write to it
// and keeps its own rules only for when none is installed.
//
// Every marshalling operation takes the stream first and returns the
// outcome as a boolean, like the streams' own operations; the stream makes
// that outcome its good bit where it lets the translator decide. A
// translator does its encoding with the streams' public primitive reads and
// writes (read_1, read_4, read_array, write_1, write_4, write_array, ...).

#include "qel/CDR_Base.h"

class QEL_InputCDR;
class QEL_OutputCDR;

class QEL_Char_Codeset_Translator {
public:
  QEL_Char_Codeset_Translator() = default;
  virtual ~QEL_Char_Codeset_Translator();

  // One character into c.
  virtual QEL_CDR::Boolean read_char(QEL_InputCDR &cdr, QEL_CDR::Char &c) = 0;
  // A whole string: on success out is a new terminated array (the caller
  // frees it with delete[]), on failure null.
  virtual QEL_CDR::Boolean read_string(QEL_InputCDR &cdr,
                                       QEL_CDR::Char *&out) = 0;
  // count characters into buf, which holds at least count.
  virtual QEL_CDR::Boolean read_char_array(QEL_InputCDR &cdr,
                                           QEL_CDR::Char *buf,
                                           QEL_CDR::ULong count) = 0;

  virtual QEL_CDR::Boolean write_char(QEL_OutputCDR &cdr, QEL_CDR::Char c) = 0;
  // length characters of text (text[length] is not read); a null text is
  // the empty string.
  virtual QEL_CDR::Boolean write_string(QEL_OutputCDR &cdr,
                                        QEL_CDR::ULong length,
                                        const QEL_CDR::Char *text) = 0;
  virtual QEL_CDR::Boolean write_char_array(QEL_OutputCDR &cdr,
                                            const QEL_CDR::Char *text,
                                            QEL_CDR::ULong count) = 0;

  // The code-set ids (as in QEL_Codeset_Registry) the translator converts
  // between: the native code set of the program and the transmission code
  // set used on the wire.
  virtual QEL_CDR::ULong ncs() const = 0;
  virtual QEL_CDR::ULong tcs() const = 0;

protected:
  QEL_Char_Codeset_Translator(const QEL_Char_Codeset_Translator &) = default;
  QEL_Char_Codeset_Translator &
  operator=(const QEL_Char_Codeset_Translator &) = default;
};

class QEL_WChar_Codeset_Translator {
public:
  QEL_WChar_Codeset_Translator() = default;
  virtual ~QEL_WChar_Codeset_Translator();

  virtual QEL_CDR::Boolean read_wchar(QEL_InputCDR &cdr, QEL_CDR::WChar &c) = 0;
  // A whole wide string: on success a new terminated array (freed with
  // delete[]), on failure null.
  virtual QEL_CDR::Boolean read_wstring(QEL_InputCDR &cdr,
                                        QEL_CDR::WChar *&out) = 0;
  virtual QEL_CDR::Boolean read_wchar_array(QEL_InputCDR &cdr,
                                            QEL_CDR::WChar *buf,
                                            QEL_CDR::ULong count) = 0;

  virtual QEL_CDR::Boolean write_wchar(QEL_OutputCDR &cdr,
                                       QEL_CDR::WChar c) = 0;
  // As write_string, for wide text.
  virtual QEL_CDR::Boolean write_wstring(QEL_OutputCDR &cdr,
                                         QEL_CDR::ULong length,
                                         const QEL_CDR::WChar *text) = 0;
  virtual QEL_CDR::Boolean write_wchar_array(QEL_OutputCDR &cdr,
                                             const QEL_CDR::WChar *text,
                                             QEL_CDR::ULong count) = 0;

  // Native and transmission code-set ids, as for the narrow translator.
  virtual QEL_CDR::ULong ncs() const = 0;
  virtual QEL_CDR::ULong tcs() const = 0;

protected:
  QEL_WChar_Codeset_Translator(const QEL_WChar_Codeset_Translator &) = default;
  QEL_WChar_Codeset_Translator &
  operator=(const QEL_WChar_Codeset_Translator &) = default;
};

#endif // QEL_CODESET_TRANSLATOR_H
