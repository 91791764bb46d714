/*
 * Turns the name of a system exception and a standard minor value into an English sentence, by a
 * linear search of one constant table. Each row joins a name, a value and a text, and the name and
 * value together form the key, since the same small numbers recur under different exceptions: 1
 * under UNKNOWN and 1 under MARSHAL are unrelated. SystemException::_info strips the vendor id and
 * passes the rest here, then adds a line to its description when a row is found. The table is
 * read-only, so lookups share no changing state and need no set-up call.
 */
#include "zot/types/OMG_Minor_Codes.h"

#include <cstring>

namespace {

// One row of the table. The pair of exception and value has to stay unique, because the search
// stops at the first match and a second row with the same pair would not be reached.
struct Meaning {
  // The bare class name, spelled as the exception's _name() gives it. A repository id such as
  // "IDL:omg.org/CORBA/TRANSIENT:1.0" does not match, since the whole string is compared and case
  // counts.
  const char *exception;
  // The low bits of the minor code without OMGVMCID: 0x4F4D0002 is listed as 2. The rows start at
  // 1, so 0 finds nothing. Values may have gaps, as between 1 and 6 of BAD_PARAM, so a value
  // cannot serve as an index into its group.
  CORBA::ULong value;
  // A whole sentence with its full stop and no newline; _info adds the newline. It is passed as an
  // argument and not as a format, so a percent sign in it would print as it stands. Where a text
  // is split over several literals the compiler joins them with nothing between, so the space
  // between words has to be inside one of the pieces. _info formats the line into 512 bytes, so a
  // text much beyond 460 characters would lose its end and the newline.
  const char *text;
};

// Grouped by exception, in order of value.
const Meaning meanings[] = {
    {"UNKNOWN", 1, "Unlisted user exception received by client."},
    {"UNKNOWN", 2, "Non-standard System Exception not supported."},
    {"UNKNOWN", 3,
     "An unknown user exception received by a portable interceptor."},

    {"BAD_PARAM", 1,
     "Failure to register, unregister, or lookup value factory."},
    {"BAD_PARAM", 6, "Incorrect type for abstract interface."},
    {"BAD_PARAM", 7,
     "string_to_object conversion failed due to bad scheme name."},
    {"BAD_PARAM", 8, "string_to_object conversion failed due to bad address."},
    {"BAD_PARAM", 9,
     "string_to_object conversion failed due to bad schema specific part."},
    {"BAD_PARAM", 10,
     "string_to_object conversion failed due to non specific reason."},
    {"BAD_PARAM", 13, "Attempt to use an incomplete TypeCode as a parameter."},
    {"BAD_PARAM", 14,
     "Invalid object id passed to POA::create_reference_by_id."},
    {"BAD_PARAM", 15, "Bad name argument in TypeCode operation."},
    {"BAD_PARAM", 16, "Bad RepositoryId argument in TypeCode operation."},
    {"BAD_PARAM", 17, "Invalid member name in TypeCode operation."},
    {"BAD_PARAM", 18, "Duplicate label value in create_union_tc."},
    {"BAD_PARAM", 19,
     "Incompatible TypeCode of label and discriminator in create_union_tc."},
    {"BAD_PARAM", 20,
     "Supplied discriminator type illegitimate in create_union_tc."},
    {"BAD_PARAM", 21,
     "Any passed to ServerRequest::set_exception does not "
     "contain an exception."},
    {"BAD_PARAM", 22,
     "Unlisted user exception passed to ServerRequest::set_exception."},
    {"BAD_PARAM", 23, "wchar transmission code set not in service context."},
    {"BAD_PARAM", 24, "Service context is not in OMG-defined range."},
    {"BAD_PARAM", 25, "Enum value out of range."},
    {"BAD_PARAM", 26, "Invalid service context Id in portable interceptor."},
    {"BAD_PARAM", 27,
     "Attempt to call register_initial_reference with a null Object."},
    {"BAD_PARAM", 28, "Invalid component Id in portable interceptor."},
    {"BAD_PARAM", 29, "Invalid profile Id in portable interceptor."},
    {"BAD_PARAM", 30,
     "Two or more Policy objects with the same PolicyType value supplied to "
     "Object::set_policy_overrides or PolicyManager::set_policy_overrides."},
    {"BAD_PARAM", 32, "DII asked to create request for an implicit operation."},

    {"IMP_LIMIT", 1, "Unable to use any profile in IOR."},

    {"INV_OBJREF", 1, "wchar Code Set support not specified."},
    {"INV_OBJREF", 2,
     "Codeset component required for type using wchar or wstring data."},

    {"OBJECT_NOT_EXIST", 1,
     "Attempt to pass an unactivated (unregistered) "
     "value as an object reference."},
    {"OBJECT_NOT_EXIST", 2, "Failed to create or locate Object Adapter."},
    {"OBJECT_NOT_EXIST", 4, "Object Adapter inactive."},
    {"OBJECT_NOT_EXIST", 5,
     "This Poller has already delivered a reply to some client."},

    {"MARSHAL", 1, "Unable to locate value factory."},
    {"MARSHAL", 2,
     "ServerRequest::set_result called before "
     "ServerRequest::ctx when the operation IDL contains a "
     "context clause."},
    {"MARSHAL", 3,
     "NVList passed to ServerRequest::arguments does not "
     "describe all parameters passed by client."},
    {"MARSHAL", 4, "Attempt to marshal Local object."},
    {"MARSHAL", 5,
     "wchar or wstring data erroneously sent by client over "
     "GIOP 1.0 connection."},
    {"MARSHAL", 6,
     "wchar or wstring data erroneously returned by server "
     "over GIOP 1.0 connection."},

    {"INITIALIZE", 1,
     "Priority range too restricted for RTCORBA::PriorityMapping."},

    {"NO_IMPLEMENT", 1, "Missing local value implementation."},
    {"NO_IMPLEMENT", 2, "Incompatible value implementation version."},
    {"NO_IMPLEMENT", 3, "Unable to use any profile in IOR."},
    {"NO_IMPLEMENT", 4, "Attempt to use DII on Local object."},
    {"NO_IMPLEMENT", 8, "Operation not implemented in local object."},

    {"BAD_TYPECODE", 1, "Attempt to marshal incomplete TypeCode."},
    {"BAD_TYPECODE", 2, "Member type code illegitimate in TypeCode operation."},
    {"BAD_TYPECODE", 3, "Illegal parameter type."},

    {"BAD_OPERATION", 1, "ServantManager returned wrong servant type."},
    {"BAD_OPERATION", 2, "Operation or attribute not known to target object."},

    {"NO_RESOURCES", 1,
     "Portable Interceptor operation not supported in this binding."},
    {"NO_RESOURCES", 2, "No connection for request's priority."},

    {"NO_RESPONSE", 1,
     "Reply is not available immediately in a non-blocking call."},

    {"BAD_INV_ORDER", 3, "Operation would deadlock."},
    {"BAD_INV_ORDER", 4, "ORB has shutdown."},
    {"BAD_INV_ORDER", 5,
     "Attempt to invoke send or invoke operation of the "
     "same Request object more than once."},
    {"BAD_INV_ORDER", 6,
     "Attempt to set a servant manager after one has "
     "already been set."},
    {"BAD_INV_ORDER", 7,
     "ServerRequest::arguments called more than once or after a call to "
     "ServerRequest::set_exception."},
    {"BAD_INV_ORDER", 8,
     "ServerRequest::ctx called more than once or before "
     "ServerRequest::arguments or after ServerRequest::ctx, "
     "ServerRequest::set_result or ServerRequest::set_exception."},
    {"BAD_INV_ORDER", 9,
     "ServerRequest::set_result called more than once or before "
     "ServerRequest::arguments or after ServerRequest::set_result or "
     "ServerRequest::set_exception."},
    {"BAD_INV_ORDER", 10,
     "Attempt to send a DII request after it was sent previously."},
    {"BAD_INV_ORDER", 11,
     "Attempt to poll a DII request or to retrieve its "
     "result before the request was sent."},
    {"BAD_INV_ORDER", 12,
     "Attempt to poll a DII request or to retrieve its "
     "result after the result was retrieved "
     "previously."},
    {"BAD_INV_ORDER", 13,
     "Attempt to poll a synchronous DII request or to "
     "retrieve results from a synchronous DII request."},
    {"BAD_INV_ORDER", 14, "Invalid portable interceptor call."},
    {"BAD_INV_ORDER", 15,
     "Service context add failed in portable interceptor because a service "
     "context with the given id already exists."},
    {"BAD_INV_ORDER", 16,
     "Registration of PolicyFactory failed because a "
     "factory already exists for the given PolicyType."},
    {"BAD_INV_ORDER", 17,
     "POA cannot create POAs while undergoing destruction."},
    {"BAD_INV_ORDER", 18, "Attempt to reassign priority."},

    {"TRANSIENT", 1,
     "Request discarded because of resource exhaustion in POA, or because "
     "POA is in discarding state."},
    {"TRANSIENT", 2, "No usable profile in IOR."},
    {"TRANSIENT", 3, "Request cancelled."},
    {"TRANSIENT", 4, "POA destroyed."},

    {"INTF_REPOS", 1, "Interface Repository not available."},
    {"INTF_REPOS", 2,
     "No entry for requested interface in Interface Repository."},

    {"BAD_CONTEXT", 1, "IDL context not found."},
    {"BAD_CONTEXT", 2, "No matching IDL context property."},

    {"OBJ_ADAPTER", 1,
     "System exception in AdapterActivator::unknown_adapter."},
    {"OBJ_ADAPTER", 2, "Incorrect servant type returned by servant manager."},
    {"OBJ_ADAPTER", 3, "No default servant available [POA policy]."},
    {"OBJ_ADAPTER", 4, "No servant manager available [POA policy]."},
    {"OBJ_ADAPTER", 5,
     "Violation of POA policy by ServantActivator::incarnate."},
    {"OBJ_ADAPTER", 6,
     "Exception in PortableInterceptor::IORInterceptor."
     "components_established."},
    {"OBJ_ADAPTER", 7, "Null servant returned by servant manager."},

    {"DATA_CONVERSION", 1,
     "Character does not map to negotiated transmission code set."},
    {"DATA_CONVERSION", 2, "Failure of PriorityMapping object."},

    {"INV_POLICY", 1,
     "Unable to reconcile IOR specified policy with "
     "effective policy override."},
    {"INV_POLICY", 2, "Invalid PolicyType."},
    {"INV_POLICY", 3,
     "No PolicyFactory has been registered for the given PolicyType."},
};

} // namespace

namespace ZOT {

// Example: "TRANSIENT" with 2 passes over the rows of value 2 that belong to other exceptions,
// such as UNKNOWN and BAD_OPERATION, and returns "No usable profile in IOR.". The result points to
// a string literal, so it stays valid for the whole run and the caller must not free or change it.
const char *omg_minor_code_meaning(const char *exception, CORBA::ULong value) {
  // strcmp has undefined behaviour on a null pointer, so an exception without a name is answered
  // here, before the search.
  if (exception == nullptr)
    return nullptr;
  // The number is compared first, so the string comparison runs just for rows whose value already
  // fits. The order of the rows does not affect the result while the pairs are unique; the
  // grouping serves the reader.
  for (const Meaning &m : meanings)
    if (m.value == value && std::strcmp(m.exception, exception) == 0)
      return m.text;
  // An unlisted pair is an ordinary outcome, not an error: BAD_PARAM with 2 ends here, as does a
  // value that still carries its vendor bits. _info then leaves out the line with the meaning.
  return nullptr;
}

} // namespace ZOT
