/*
 * Keeps handlers in a small vector of id and pointer pairs, which every lookup scans from the
 * front. Both bind and operator[] append to it, and each id has at most one entry. An entry may
 * hold a null handler, so the two dispatch methods test the pointer before calling through it.
 */
#include "zot/orb/Service_Context_Registry.h"

#include "zot/orb/Service_Context_Handler.h"

ZOT_Service_Context_Registry::~ZOT_Service_Context_Registry() {
  for (auto &entry : table_)
    delete entry.second;
}

int ZOT_Service_Context_Registry::bind(IOP::ServiceId id,
                                       ZOT_Service_Context_Handler *handler) {
  // An entry left by operator[] with a null handler counts as bound too, so the result is 1 for it
  // as well.
  for (const auto &entry : table_)
    if (entry.first == id)
      return 1;
  // One more entry than before, never more.
  table_.reserve(table_.size() + 1);
  table_.emplace_back(id, handler);
  return 0;
}

ZOT_Service_Context_Handler *
ZOT_Service_Context_Registry::operator[](IOP::ServiceId id) {
  for (const auto &entry : table_)
    if (entry.first == id)
      return entry.second;
  table_.reserve(table_.size() + 1);
  table_.emplace_back(id, nullptr);
  return nullptr;
}

int ZOT_Service_Context_Registry::process_service_contexts(
    IOP::ServiceContextList &contexts, ZOT_Transport &transport,
    ZOT_ServerRequest *request) {
  const CORBA::ULong n = contexts.length();
  // The order of the message decides, not that of binding: with handlers bound for 7 and then 5, a
  // list holding 5 and then 7 goes to the handler of 5.
  for (CORBA::ULong i = 0; i < n; ++i)
    for (const auto &entry : table_)
      if (entry.first == contexts[i].context_id && entry.second != nullptr)
        return entry.second->process_service_context(transport, contexts[i],
                                                     request);
  return 0;
}

int ZOT_Service_Context_Registry::generate_service_context(
    ZOT_Stub *stub, ZOT_Transport &transport, ZOT_Operation_Details &details,
    ZOT_Target_Specification &spec, ZOT_OutputCDR &cdr) {
  int result = 0;
  // A failure is remembered, not returned at once; a later success does not reset the -1.
  for (const auto &entry : table_)
    if (entry.second != nullptr &&
        entry.second->generate_service_context(stub, transport, details, spec,
                                               cdr) == -1)
      result = -1;
  return result;
}
