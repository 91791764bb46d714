#ifndef ZOT_TEST_SUPPORT_ECHO_NOTE_H
#define ZOT_TEST_SUPPORT_ECHO_NOTE_H

// The oneway the Echo interface lacks: note(in string), a oneway with a
// body, sent through the stubs' own invocation path. The servers of the
// tests count it by its operation name (the key adapter) or not at all.

#include "Echo_Arguments.h"
#include "Echo_Stub.h"
#include "zot/invocation/Invocation_Adapter.h"

namespace zot_test {

inline void note(Demo::Echo_ptr target, const char *text) {
  ZOT::Void_Return_Argument ret;
  Demo_Args::In_String in_text(text);
  ZOT::Argument *args[] = {&ret, &in_text};
  ZOT::Invocation_Adapter adapter(
      target, args, 2, "note", 4,
      ZOT::ZOT_CO_THRU_POA_STRATEGY | ZOT::ZOT_CO_DIRECT_STRATEGY,
      ZOT::ZOT_ONEWAY_INVOCATION, ZOT::ZOT_SYNCHRONOUS_INVOCATION, true);
  adapter.invoke(nullptr, 0);
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_ECHO_NOTE_H
