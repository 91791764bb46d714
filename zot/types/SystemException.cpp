/*
 * Builds, describes, copies and creates the system exceptions. A failure's location code and errno
 * are packed into one minor code, and _info later takes that code apart again with the same masks
 * and tables, so packing and description have to change together. One macro, expanded over the
 * list of exception names, defines the members of every concrete class; the same list fills two
 * parallel tables from which create_system_exception picks a class by repository id.
 */
#include "zot/types/SystemException.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "qel/OS_NS_stdio.h"
#include "qel/OS_NS_string.h"
#include "zot/types/AnyTypeCode_Adapter.h"
#include "zot/types/Debug.h"
#include "zot/types/OMG_Minor_Codes.h"
#include "zot/types/ORB_Constants.h"

namespace {

// Errno values with a portable code of their own, and the names the
// description gives the codes 0 to 20.
struct Errno_Code {
  // The platform's own errno, which differs between systems. The row's position, not this number,
  // goes into the minor code: ETIMEDOUT is 1 and ECONNREFUSED is 5 everywhere.
  int value;
  const char *name;
};
// The order is part of the minor code's meaning: moving or inserting a row changes what existing
// codes stand for. Append new rows at the end, and keep the count within the 128 codes that 7 bits
// hold.
const Errno_Code errno_codes[] = {{0, "unspecified errno"},
                                  {ETIMEDOUT, "ETIMEOUT"},
                                  {ENFILE, "ENFILE"},
                                  {EMFILE, "EMFILE"},
                                  {EPIPE, "EPIPE"},
                                  {ECONNREFUSED, "ECONNREFUSED"},
                                  {ENOENT, "ENOENT"},
                                  {EBADF, "EBADF"},
                                  {ENOSYS, "ENOSYS"},
                                  {EPERM, "EPERM"},
                                  {EAFNOSUPPORT, "EAFNOSUPPORT"},
                                  {EAGAIN, "EAGAIN"},
                                  {ENOMEM, "ENOMEM"},
                                  {EACCES, "EACCES"},
                                  {EFAULT, "EFAULT"},
                                  {EBUSY, "EBUSY"},
                                  {EEXIST, "EEXIST"},
                                  {EINVAL, "EINVAL"},
                                  {ECOMM, "ECOMM"},
                                  {ECONNRESET, "ECONNRESET"},
                                  {ENOTSUP, "ENOTSUP"}};
constexpr CORBA::ULong named_errno_codes =
    sizeof errno_codes / sizeof errno_codes[0];

// The texts of the location codes, indexed by location >> 7.
const char *const location_texts[] = {
    "unknown location",
    "location forward failed",
    "send request failed",
    "poa in discarding state",
    "poa in holding state",
    "unhandled c++ exception in server side",
    "failed to recv request response",
    "all protocols failed to parse the IOR",
    "error during MProfile creation",
    "timeout during connect",
    "timeout during send",
    "timeout during recv",
    "implrepo server exception",
    "endpoint initialization failure in Acceptor Registry",
    "ORB Core initialization failed",
    "Failure when narrowing a Policy",
    "Failure when trying to acquire a guard/monitor",
    "POA has been destroyed or is currently being destroyed",
    "poa in inactive state",
    "unknown location",
    "Failure when trying to send AMH reply",
    "Failure in thread creation for RTCORBA thread pool"};
constexpr CORBA::ULong location_text_count =
    sizeof location_texts / sizeof location_texts[0];

// The location field has 5 bits, so the index runs from 0 to 31 while the table has 22 texts; 22
// to 31 take the fallback. Example: 0x5A4F0105 masked gives 0x100, shifted by 7 gives 2, "send
// request failed".
const char *location_text(CORBA::ULong minor) {
  const CORBA::ULong index = (minor & ZOT::LOCATION_MASK) >> 7;
  return index < location_text_count ? location_texts[index]
                                     : "unknown location";
}

const char *completion_text(CORBA::CompletionStatus c) {
  switch (c) {
  case CORBA::COMPLETED_YES:
    return "YES";
  case CORBA::COMPLETED_NO:
    return "NO";
  case CORBA::COMPLETED_MAYBE:
    return "MAYBE";
  }
  // Reached when the status holds none of the three values, which the enum's ULong base type
  // permits.
  return "garbage";
}

// Appends one formatted line (the description's lines are short).
template <typename... Args>
void append_line(QEL_String_Base<char> &info, const char *format,
                 Args... args) {
  char line[512];
  // The result is the length the full text needs, even when it was cut to fit. A result of 600
  // therefore appends 511 characters, the buffer less its closing null; a negative result appends
  // nothing.
  const int n = QEL_OS::snprintf(line, sizeof line, format, args...);
  if (n > 0)
    info.append(line, static_cast<size_t>(n) < sizeof line
                          ? static_cast<size_t>(n)
                          : sizeof line - 1);
}

} // namespace

namespace CORBA {

SystemException::SystemException(ULong code, CompletionStatus completed)
    : minor_(code), completed_(completed) {}

SystemException::SystemException(const char *repository_id,
                                 const char *local_name, ULong code,
                                 CompletionStatus completed)
    : Exception(repository_id, local_name), minor_(code),
      completed_(completed) {}

// The base part is assigned first, then the two fields. The defaulted assignment of each concrete
// class comes through here.
SystemException &SystemException::operator=(const SystemException &src) {
  if (this != &src) {
    Exception::operator=(src);
    minor_ = src.minor_;
    completed_ = src.completed_;
  }
  return *this;
}

SystemException::~SystemException() = default;

ULong SystemException::_zot_errno(int errno_value) {
  for (ULong code = 0; code < named_errno_codes; ++code)
    if (errno_codes[code].value == errno_value)
      return code;
  // The mask keeps an errno without a row out of the location and vendor bits.
  return static_cast<ULong>(errno_value) & ZOT::ERRNO_MASK;
}

// `location` must already be in place in bits 7-11, as the location constants are. Example:
// 0x5A4F0000 with 0x100 and ECONNREFUSED (5) gives 0x5A4F0105.
ULong SystemException::_zot_minor_code(ULong location, int errno_value) {
  return ZOT::VMCID | location | _zot_errno(errno_value);
}

const char *
SystemException::_zot_get_omg_exception_description(const SystemException &,
                                                    ULong) {
  return "*unknown description*";
}

// The vendor bits choose the wording: the broker's codes are split into location and errno, OMG
// codes are looked up by value, and others are printed raw. A default-constructed exception has
// minor code 0, hence vendor 0, and takes the last branch.
QEL_String_Base<char> SystemException::_info() const {
  QEL_String_Base<char> info("system exception, ID '");
  if (_rep_id() != nullptr)
    info += _rep_id();
  info += "'\n";
  const char *const completion = completion_text(completed_);
  const ULong vendor = minor_ & ZOT::VMCID_MASK;
  if (vendor == ZOT::VMCID) {
    const ULong code = minor_ & ZOT::ERRNO_MASK;
    // Declared outside the if because errno_text may point into it until the line has been
    // appended.
    char low_bits[256];
    const char *errno_text = low_bits;
    if (code < named_errno_codes)
      errno_text = errno_codes[code].name;
    else
      QEL_OS::snprintf(low_bits, sizeof low_bits, "low 7 bits of errno: %3u %s",
                       code, QEL_OS::strerror(static_cast<int>(code)));
    append_line(info,
                "ZOT exception, minor code = %x (%s; %s), completed = %s\n",
                code, location_text(minor_), errno_text, completion);
  } else if (vendor == OMGVMCID) {
    const ULong value = minor_ & 0xFFFU;
    const char *const description =
        value != 0 ? _zot_get_omg_exception_description(*this, value)
                   : "*unknown description*";
    append_line(info,
                "OMG minor code (%d), described as '%s', completed = %s\n",
                static_cast<int>(value), description, completion);
    // The line above keeps its fixed form; what the value means follows.
    if (const char *const meaning = ZOT::omg_minor_code_meaning(_name(), value))
      append_line(info, "standard meaning of OMG minor code (%d): %s\n",
                  static_cast<int>(value), meaning);
  } else {
    append_line(info,
                "Unknown vendor minor code id (%x), minor code = %x, "
                "completed = %s\n",
                vendor, minor_, completion);
  }
  return info;
}

void SystemException::_zot_print_system_exception(FILE *) const {
  ZOTLIB_LOG(LM_ERROR, "(%P|%t) system exception, ID '%C'\n", _info().c_str());
}

Exception *SystemException::_zot_duplicate() const {
  // Unlike the null of a concrete class's copy, this one does not set errno.
  return nullptr;
}

// _raise has to be defined per class: `throw *this` throws a copy of the static type, so in the
// base it would slice the object and a handler for NAME would not catch it.
#define ZOT_DEFINE_SYSTEM_EXCEPTION(NAME)                                      \
  NAME::NAME()                                                                 \
      : SystemException(ZOT_CORBA_PREFIX #NAME ":1.0", #NAME, 0,               \
                        COMPLETED_NO) {}                                       \
  NAME::NAME(ULong code, CompletionStatus completed)                           \
      : SystemException(ZOT_CORBA_PREFIX #NAME ":1.0", #NAME, code,            \
                        completed) {}                                          \
  NAME::~NAME() = default;                                                     \
  SystemException *NAME::_zot_create() {                                       \
    SystemException *const e = new (std::nothrow) NAME;                        \
    if (e == nullptr)                                                          \
      errno = ENOMEM;                                                          \
    return e;                                                                  \
  }                                                                            \
  void NAME::_raise() const {                                                  \
    throw *this;                                                               \
  }                                                                            \
  Exception *NAME::_zot_duplicate() const {                                    \
    Exception *const e = new (std::nothrow) NAME(*this);                       \
    if (e == nullptr)                                                          \
      errno = ENOMEM;                                                          \
    return e;                                                                  \
  }                                                                            \
  TypeCode_ptr NAME::_zot_type() const {                                       \
    return ZOT::exception_type(&ZOT_AnyTypeCode_Adapter::_zot_type_##NAME);    \
  }

// A name added to the list also needs a _zot_type_ member in the adapter and a new count in the
// assertion below.
ZOT_SYSTEM_EXCEPTIONS(ZOT_DEFINE_SYSTEM_EXCEPTION)

#undef ZOT_DEFINE_SYSTEM_EXCEPTION

} // namespace CORBA

namespace {

// The two creation tables, in the standard order, each closed by a null
// entry.
#define ZOT_SYSTEM_EXCEPTION_ID(NAME) ZOT_CORBA_PREFIX #NAME ":1.0",
const char *const repo_id_array[] = {
    ZOT_SYSTEM_EXCEPTIONS(ZOT_SYSTEM_EXCEPTION_ID) nullptr};
#undef ZOT_SYSTEM_EXCEPTION_ID

typedef CORBA::SystemException *(*Exception_Creator)();
#define ZOT_SYSTEM_EXCEPTION_CREATOR(NAME) &CORBA::NAME::_zot_create,
// Entry i creates the class whose id is entry i of repo_id_array, because both expand the same
// list.
const Exception_Creator excp_array[] = {
    ZOT_SYSTEM_EXCEPTIONS(ZOT_SYSTEM_EXCEPTION_CREATOR) nullptr};
#undef ZOT_SYSTEM_EXCEPTION_CREATOR

static_assert(sizeof repo_id_array / sizeof repo_id_array[0] == 41,
              "forty system exceptions and a null entry");
// Compares entry counts without assuming that data and function pointers have the same size.
static_assert(sizeof excp_array == (sizeof repo_id_array / sizeof(char *)) *
                                       sizeof(Exception_Creator),
              "one creator per repository id");

} // namespace

namespace ZOT {

// The id must match in full, version included. The new object has minor code 0 and COMPLETED_NO
// until _zot_decode or the setters fill it. An unknown id leaves errno alone, which tells it from
// lack of memory if the caller cleared errno first.
CORBA::SystemException *create_system_exception(const char *id) {
  for (size_t i = 0; repo_id_array[i] != nullptr; ++i)
    if (std::strcmp(id, repo_id_array[i]) == 0)
      return excp_array[i]();
  return nullptr;
}

} // namespace ZOT
