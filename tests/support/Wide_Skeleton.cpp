// The Wide interface's skeleton code, as an IDL compiler emits it.

#include "support/Wide_Skeleton.h"

#include <cerrno>

#include "zot/types/CORBA_String.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/SystemException.h"

namespace POA_Demo {
namespace {

Wide &servant_of(void *servant) {
  return *static_cast<Wide *>(servant);
}

// An in argument that cannot be read: the stream's failure code (a wide
// character the connection cannot carry among them) decides the
// exception; nothing has run yet.
void check_read(bool good) {
  if (!good)
    ZOT_InputCDR::throw_skel_exception(errno);
}

// The upcall has run: a result that cannot be written is reported with
// the stream's failure code.
template <typename T> void reply_with(ZOT_ServerRequest &request, T &&value) {
  request.init_reply();
  if (!(*request.outgoing() << value))
    ZOT_OutputCDR::throw_skel_exception(errno);
}

void echo_wstring_skel(ZOT_ServerRequest &request, void *, void *servant) {
  CORBA::WChar *in = nullptr;
  const bool good = request.incoming()->read_wstring(in);
  CORBA::WString_var s(in);
  check_read(good);
  CORBA::WString_var result = servant_of(servant).echo_wstring(s.in());
  reply_with(request, static_cast<const CORBA::WChar *>(result.in()));
}

void echo_wchars_skel(ZOT_ServerRequest &request, void *, void *servant) {
  Demo::WChars s;
  check_read(*request.incoming() >> s);
  Demo::WChars_var result = servant_of(servant).echo_wchars(s);
  reply_with(request, result.in());
}

void shutdown_skel(ZOT_ServerRequest &request, void *, void *servant) {
  servant_of(servant).shutdown();
  if (request.response_expected())
    request.init_reply();
}

void is_a_skel(ZOT_ServerRequest &request, void *, void *servant) {
  CORBA::String_var id;
  check_read(*request.incoming() >> id.out());
  reply_with(request, servant_of(servant)._is_a(id.in()));
}

void non_existent_skel(ZOT_ServerRequest &request, void *, void *servant) {
  reply_with(request, servant_of(servant)._non_existent());
}

const Wide::Operation operations[] = {
    {"echo_wstring", echo_wstring_skel},  {"echo_wchars", echo_wchars_skel},
    {"shutdown", shutdown_skel},          {"_is_a", is_a_skel},
    {"_non_existent", non_existent_skel},
};

} // namespace

Wide::Wide() : Table_Servant(operations) {}

const char *Wide::_interface_repository_id() const {
  return Demo::Wide::repository_id;
}

} // namespace POA_Demo
