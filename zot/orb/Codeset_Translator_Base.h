#ifndef ZOT_CODESET_TRANSLATOR_BASE_H
#define ZOT_CODESET_TRANSLATOR_BASE_H

// A translator between a native and a transmission code set, supplied by a
// code-set library; the core only passes it on.

#include "qel/Service_Object.h"

class ZOT_Codeset_Translator_Base : public QEL_Service_Object {
public:
  ~ZOT_Codeset_Translator_Base() override = default;
};

#endif // ZOT_CODESET_TRANSLATOR_BASE_H
