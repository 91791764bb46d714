/*
 * Reads the parts of GIOP headers that take the same steps in each version: the id and status pair
 * of Reply and LocateReply, and the operation name of Request. The 1.0 and 1.2 parsers call
 * parse_reply for that pair and read the service contexts themselves, before or after it, so the
 * stream must stand at the request id by then. Both call read_operation once the target has been
 * read.
 */
#include "zot/giop/GIOP_Message_Generator_Parser.h"

#include "zot/types/Debug.h"
#include "zot/cdr/InputCDR.h"
#include "zot/requests/Pluggable_Reply_Params.h"
#include "zot/requests/ServerRequest.h"

namespace {

// A status GIOP does not define says nothing of what follows: the reply
// cannot be read, as one whose header is cut short. -1.
int undefined_status(CORBA::ULong status, const char *what) {
  ZOTLIB_TRACE(0, LM_ERROR,
               "ZOT (%P|%t) : ZOT_GIOP_Message_Generator_Parser, %C %u is "
               "none of GIOP's\n",
               what, static_cast<unsigned>(status));
  return -1;
}

} // namespace

int ZOT_GIOP_Message_Generator_Parser::parse_reply(
    ZOT_InputCDR &input, ZOT_Pluggable_Reply_Params &params) {
  if (!(input >> params.request_id_)) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) : ZOT_GIOP_Message_Generator_Parser::parse_reply "
                 ":extracting request id\n");
    return -1;
  }
  if (!(input >> params.reply_status_)) {
    ZOTLIB_TRACE(
        0, LM_ERROR,
        "ZOT (%P|%t) : ZOT_GIOP_Message_Generator_Parser::parse_reply, "
        "extracting reply status\n");
    return -1;
  }
  // The status is unsigned, so one upper bound is enough; on -1 the rejected value stays in
  // params.
  if (params.reply_status_ > GIOP::NEEDS_ADDRESSING_MODE)
    return undefined_status(params.reply_status_, "reply status");
  return 0;
}

int ZOT_GIOP_Message_Generator_Parser::parse_locate_reply(
    ZOT_InputCDR &input, ZOT_Pluggable_Reply_Params &params) {
  if (!(input >> params.request_id_)) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t|%N|%l):parse_locate_reply, "
                 "extracting request id\n");
    return -1;
  }
  if (!(input >> params.locate_reply_status_)) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT N|(%P|%t|l) parse_locate_reply, "
                 "extracting locate reply status\n");
    return -1;
  }
  if (params.locate_reply_status_ > GIOP::LOC_NEEDS_ADDRESSING_MODE)
    return undefined_status(params.locate_reply_status_, "locate status");
  return 0;
}

bool ZOT_GIOP_Message_Generator_Parser::is_ready_for_bidirectional() const {
  return false;
}

bool ZOT_GIOP_Message_Generator_Parser::read_operation(
    ZOT_InputCDR &input, ZOT_ServerRequest &request) {
  CORBA::ULong length = 0;
  // Zero is refused before length - 1 serves as an index, where it would wrap; the upper bound
  // keeps that index inside the remaining data.
  if (!(input >> length) || length == 0 || length > input.length())
    return false;
  const char *const name = input.rd_ptr();
  // Never look for the end of the name beyond what the count covers.
  if (name[length - 1] != '\0' || !input.skip_bytes(length))
    return false;
  // For "ping" the count is 5: name[4] is the zero, five octets are skipped and the length passed
  // on is 4.
  request.operation(name, length - 1);
  return true;
}
