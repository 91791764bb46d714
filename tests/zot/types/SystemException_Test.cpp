/*
 * Checks the CORBA system exceptions from creation by repository id through raising, copying,
 * encoding and decoding to the text they print. A hand-written table pairs each class with its
 * name and two callable checks, and one test takes each row through the same steps. Expected reply
 * bodies come from a separate reference encoder, so the broker's encoder is compared with bytes it
 * did not produce, and the same bytes are fed back through the client's reading path. The
 * remaining tests take single subjects such as minor codes, bad completion statuses, truncated
 * input and logging.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qel/Log_Msg.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/SystemException.h"
#include "support/Broker_CDR.h"
#include "support/Counting_Allocator.h"
#include "support/Expect_Raises.h"
#include "support/Log_Capture.h"
#include "support/Reference_CDR.h"

namespace {

using qel_test::Bytes;
using qel_test::written;

// One system exception: its name and how to tell that an exception was
// raised as exactly that class.
struct Entry {
  // The bare class name; repository_id() builds the full id from it, and _name() must return
  // exactly this text.
  const char *name;
  // Takes the exception to examine, so one check serves the created object, its duplicate and the
  // decoded one.
  std::function<bool(const CORBA::Exception &)> raised_as_itself;
  // Takes no argument: it builds its own exceptions of the class, which also exercises both
  // constructors.
  std::function<bool()> throw_catch_as_bases;
};

// Binds a row to class E at compile time, since the table can hold only function objects of a
// common type. The lambda returns true when both raises reached their handlers; if _raise() simply
// returned, its flag would stay false.
template <class E> Entry entry(const char *name) {
  return Entry{name, &zot_test::raises_as<E>, [] {
                 bool system = false, any = false;
                 try {
                   // Both values differ from the defaults, 0 and COMPLETED_NO, so the handler can
                   // tell that the raised object carried them along.
                   E(7, CORBA::COMPLETED_YES)._raise();
                 } catch (const CORBA::SystemException &e) {
                   system =
                       e.minor() == 7 && e.completed() == CORBA::COMPLETED_YES;
                 }
                 try {
                   // Default-constructed this time and caught one level higher, at the base that
                   // user exceptions share.
                   E()._raise();
                 } catch (const CORBA::Exception &) {
                   any = true;
                 }
                 return system && any;
               }};
}

// The forty system exceptions in the standard order, written out here
// rather than taken from the library's own list.
const std::vector<Entry> &all_system_exceptions() {
  // Built once, on the first call, and returned by reference, so the rows outlive the loop over
  // them. A change in the number of rows must be matched by the count asserted in the first test.
  static const std::vector<Entry> table = {
      entry<CORBA::UNKNOWN>("UNKNOWN"),
      entry<CORBA::BAD_PARAM>("BAD_PARAM"),
      entry<CORBA::NO_MEMORY>("NO_MEMORY"),
      entry<CORBA::IMP_LIMIT>("IMP_LIMIT"),
      entry<CORBA::COMM_FAILURE>("COMM_FAILURE"),
      entry<CORBA::INV_OBJREF>("INV_OBJREF"),
      entry<CORBA::OBJECT_NOT_EXIST>("OBJECT_NOT_EXIST"),
      entry<CORBA::NO_PERMISSION>("NO_PERMISSION"),
      entry<CORBA::INTERNAL>("INTERNAL"),
      entry<CORBA::MARSHAL>("MARSHAL"),
      entry<CORBA::INITIALIZE>("INITIALIZE"),
      entry<CORBA::NO_IMPLEMENT>("NO_IMPLEMENT"),
      entry<CORBA::BAD_TYPECODE>("BAD_TYPECODE"),
      entry<CORBA::BAD_OPERATION>("BAD_OPERATION"),
      entry<CORBA::NO_RESOURCES>("NO_RESOURCES"),
      entry<CORBA::NO_RESPONSE>("NO_RESPONSE"),
      entry<CORBA::PERSIST_STORE>("PERSIST_STORE"),
      entry<CORBA::BAD_INV_ORDER>("BAD_INV_ORDER"),
      entry<CORBA::TRANSIENT>("TRANSIENT"),
      entry<CORBA::FREE_MEM>("FREE_MEM"),
      entry<CORBA::INV_IDENT>("INV_IDENT"),
      entry<CORBA::INV_FLAG>("INV_FLAG"),
      entry<CORBA::INTF_REPOS>("INTF_REPOS"),
      entry<CORBA::BAD_CONTEXT>("BAD_CONTEXT"),
      entry<CORBA::OBJ_ADAPTER>("OBJ_ADAPTER"),
      entry<CORBA::DATA_CONVERSION>("DATA_CONVERSION"),
      entry<CORBA::INV_POLICY>("INV_POLICY"),
      entry<CORBA::REBIND>("REBIND"),
      entry<CORBA::TIMEOUT>("TIMEOUT"),
      entry<CORBA::TRANSACTION_UNAVAILABLE>("TRANSACTION_UNAVAILABLE"),
      entry<CORBA::TRANSACTION_MODE>("TRANSACTION_MODE"),
      entry<CORBA::TRANSACTION_REQUIRED>("TRANSACTION_REQUIRED"),
      entry<CORBA::TRANSACTION_ROLLEDBACK>("TRANSACTION_ROLLEDBACK"),
      entry<CORBA::INVALID_TRANSACTION>("INVALID_TRANSACTION"),
      entry<CORBA::CODESET_INCOMPATIBLE>("CODESET_INCOMPATIBLE"),
      entry<CORBA::BAD_QOS>("BAD_QOS"),
      entry<CORBA::INVALID_ACTIVITY>("INVALID_ACTIVITY"),
      entry<CORBA::ACTIVITY_COMPLETED>("ACTIVITY_COMPLETED"),
      entry<CORBA::ACTIVITY_REQUIRED>("ACTIVITY_REQUIRED"),
      entry<CORBA::THREAD_CANCELLED>("THREAD_CANCELLED"),
  };
  return table;
}

// For example, "TIMEOUT" becomes "IDL:omg.org/CORBA/TIMEOUT:1.0".
std::string repository_id(const char *name) {
  return std::string("IDL:omg.org/CORBA/") + name + ":1.0";
}

// The reply-body form written by the OMG rules, in either byte order:
// string (length with the NUL, characters, NUL), padding to 4, minor code,
// completion status.
Bytes reference_encoding(const std::string &id, uint32_t minor,
                         uint32_t completion, bool big_endian) {
  // For UNKNOWN the id has 29 characters, so the length word says 30. Length and text end at
  // offset 34, two bytes of padding lead to 36, the minor code fills 36 to 39 and the completion
  // status 40 to 43, 44 bytes in all.
  return qel_test::Reference_CDR(big_endian)
      .string(id)
      .ulong(minor)
      .ulong(completion)
      .bytes();
}

// Reads a reply body as the client does: the id chooses the class, then
// the exception decodes the rest.
std::unique_ptr<CORBA::SystemException> read_reply(const Bytes &bytes,
                                                   int byte_order) {
  qel_test::Broker_Input in(bytes, byte_order);
  char *id = nullptr;
  // Without a readable id there is no class to choose, so the result is null, just as for an id
  // that names no system exception.
  if (!in.cdr().read_string(id))
    return nullptr;
  // Takes over the array from read_string(), so it is freed even when _zot_decode() throws, as it
  // does for a bad completion status.
  std::unique_ptr<char[]> id_holder(id);
  std::unique_ptr<CORBA::SystemException> e(ZOT::create_system_exception(id));
  // The stream now stands just past the id, where _zot_decode() expects the minor code. Whatever
  // the decoding throws goes on to the caller, and the half-filled exception is freed on the way.
  if (e)
    e->_zot_decode(in.cdr());
  return e;
}

TEST(SystemException, EveryClassIsCreatedRaisedCopiedAndMarshalled) {
  const auto &table = all_system_exceptions();
  // Checked first, so that a row lost from the table cannot pass unnoticed as one loop pass fewer.
  ASSERT_EQ(40u, table.size());
  for (const Entry &entry : table) {
    // Adds the class name to each failure below, since the line number alone is the same for all
    // rows.
    SCOPED_TRACE(entry.name);
    const std::string id = repository_id(entry.name);
    // The factory hands over a heap object that the caller must delete, hence the smart pointer.
    std::unique_ptr<CORBA::SystemException> e(
        ZOT::create_system_exception(id.c_str()));
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(id, e->_rep_id());
    EXPECT_STREQ(entry.name, e->_name());
    // A created exception starts with minor code 0 and COMPLETED_NO; a decoder or a setter has to
    // supply the real values.
    EXPECT_EQ(0u, e->minor());
    EXPECT_EQ(CORBA::COMPLETED_NO, e->completed());
    EXPECT_TRUE(entry.raised_as_itself(*e));
    EXPECT_TRUE(entry.throw_catch_as_bases());

    // Neither value is a default, so a duplicate or an encoder that dropped a field would show up
    // below.
    e->minor(0x5A4F0481);
    e->completed(CORBA::COMPLETED_MAYBE);
    // The duplicate is a separate heap object owned by the caller. It comes back as the base type,
    // so its class is checked by raising it and its fields are reached through a cast.
    std::unique_ptr<CORBA::Exception> copy(e->_zot_duplicate());
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(e.get(), copy.get());
    EXPECT_TRUE(entry.raised_as_itself(*copy));
    const auto *sys = dynamic_cast<CORBA::SystemException *>(copy.get());
    ASSERT_NE(nullptr, sys);
    EXPECT_EQ(0x5A4F0481u, sys->minor());
    EXPECT_EQ(CORBA::COMPLETED_MAYBE, sys->completed());

    // Written in host order: exactly the reference bytes.
    ZOT_OutputCDR out;
    // The encoder writes the id as well as the two numbers, although _zot_decode() expects the id
    // to have been read already. The reference is little-endian, so the comparison presumes a host
    // of that order; the 2 is COMPLETED_MAYBE.
    e->_zot_encode(out);
    EXPECT_EQ(reference_encoding(id, 0x5A4F0481, 2, false), written(out));
    // Read back from both byte orders.
    for (bool big_endian : {false, true}) {
      // The byte order is given to the reader separately, because the body itself does not record
      // it.
      std::unique_ptr<CORBA::SystemException> back =
          read_reply(reference_encoding(id, 0x5A4F0481, 2, big_endian),
                     big_endian ? QEL_CDR::BYTE_ORDER_BIG_ENDIAN
                                : QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
      ASSERT_NE(nullptr, back) << big_endian;
      EXPECT_TRUE(entry.raised_as_itself(*back));
      EXPECT_EQ(0x5A4F0481u, back->minor());
      EXPECT_EQ(CORBA::COMPLETED_MAYBE, back->completed());
    }
  }
}

// The whole id has to match, including version and letter case: the right name with version 1.1, a
// user exception's id, an empty string and a lower-case prefix each give null rather than an
// exception.
TEST(SystemException, CreationByIdKnowsOnlyTheFortyIds) {
  EXPECT_EQ(nullptr,
            ZOT::create_system_exception("IDL:omg.org/CORBA/TRANSIENT:1.1"));
  EXPECT_EQ(nullptr, ZOT::create_system_exception(
                         "IDL:omg.org/CORBA/WrongTransaction:1.0"));
  EXPECT_EQ(nullptr, ZOT::create_system_exception(""));
  EXPECT_EQ(nullptr,
            ZOT::create_system_exception("idl:omg.org/CORBA/UNKNOWN:1.0"));
}

// A minor code joins three parts: 0x5A4F0000, a location such as 0x480, and a small code for the
// errno in the low 7 bits. ETIMEDOUT has code 1, so the first case is 0x5A4F0000 + 0x480 + 1 =
// 0x5A4F0481. In the third the location already contains the upper part, which must not be added
// twice.
TEST(SystemException, MinorCodesComposeLocationAndErrno) {
  EXPECT_EQ(0x5A4F0481u,
            CORBA::SystemException::_zot_minor_code(0x480, ETIMEDOUT));
  EXPECT_EQ(0x5A4F0011u, CORBA::SystemException::_zot_minor_code(0, EINVAL));
  EXPECT_EQ(0x5A4F000Cu,
            CORBA::SystemException::_zot_minor_code(0x5A4F0000, ENOMEM));
  // Listed errno values get fixed codes that do not depend on the platform's numbering. Others
  // fall back to their own low 7 bits: 200 is 128 + 72 and gives 72. The fallback can meet a fixed
  // code, as ESRCH, 3 on Linux, gives the same 3 as EMFILE.
  struct {
    int value;
    unsigned code;
  } const codes[] = {
      {0, 0},        {ETIMEDOUT, 1},    {ENFILE, 2},        {EMFILE, 3},
      {EPIPE, 4},    {ECONNREFUSED, 5}, {ENOENT, 6},        {EBADF, 7},
      {ENOSYS, 8},   {EPERM, 9},        {EAFNOSUPPORT, 10}, {EAGAIN, 11},
      {ENOMEM, 12},  {EACCES, 13},      {EFAULT, 14},       {EBUSY, 15},
      {EEXIST, 16},  {EINVAL, 17},      {ECOMM, 18},        {ECONNRESET, 19},
      {ENOTSUP, 20}, {ESRCH, 3},        {200, 72},          {ETIME, 0x3E}};
  for (const auto &c : codes)
    EXPECT_EQ(c.code, CORBA::SystemException::_zot_errno(c.value)) << c.value;
}

// Returns what follows the heading of the description, after checking the heading itself, so the
// cases below need to spell out only the part that varies. The class is always TRANSIENT, which
// decides the standard meanings that can appear.
std::string info_line(CORBA::ULong minor, CORBA::CompletionStatus completed) {
  CORBA::TRANSIENT e(minor, completed);
  // Copied within the same expression, so the text does not depend on how long the result of
  // _info() lives.
  const std::string info = e._info().c_str();
  const std::string head =
      "system exception, ID 'IDL:omg.org/CORBA/TRANSIENT:1.0'\n";
  EXPECT_EQ(head, info.substr(0, head.size()));
  return info.substr(head.size());
}

TEST(SystemException, InfoDescribesTheMinorCodeByteForByte) {
  EXPECT_EQ("system exception, ID 'IDL:omg.org/CORBA/TIMEOUT:1.0'\n"
            "Unknown vendor minor code id (0), minor code = 0, "
            "completed = NO\n",
            std::string(CORBA::TIMEOUT()._info().c_str()));

  char low_bits[256];
  // An errno without a fixed code is described by its number and the system's own message, which
  // differs between platforms, so the expected text is built here. The width of 3 puts an extra
  // space before the 72.
  std::snprintf(low_bits, sizeof low_bits, "low 7 bits of errno: %3u %s", 72u,
                std::strerror(72));
  // The code in a ZOT line is the low 7 bits in hexadecimal: errno 200 becomes 72 and prints as
  // 48, ENOTSUP is 20 and prints as 14. ESRCH reads as EMFILE because both have code 3. The
  // location is looked up apart from the errno, so either can be unknown alone. In the last row
  // 0x1000 lies above the 12 bits for location and errno, so the value no longer counts as a ZOT
  // code and is printed whole.
  const struct {
    CORBA::ULong minor;
    CORBA::CompletionStatus completed;
    std::string line;
  } cases[] = {
      {0x5A4F0481, CORBA::COMPLETED_MAYBE,
       "ZOT exception, minor code = 1 (timeout during connect; ETIMEOUT), "
       "completed = MAYBE\n"},
      {CORBA::SystemException::_zot_minor_code(0, 0), CORBA::COMPLETED_YES,
       "ZOT exception, minor code = 0 (unknown location; unspecified "
       "errno), completed = YES\n"},
      {CORBA::SystemException::_zot_minor_code(0x700, ESRCH),
       CORBA::COMPLETED_NO,
       "ZOT exception, minor code = 3 (ORB Core initialization failed; "
       "EMFILE), completed = NO\n"},
      {CORBA::SystemException::_zot_minor_code(0x980, 200), CORBA::COMPLETED_NO,
       std::string("ZOT exception, minor code = 48 (unknown location; ") +
           low_bits + "), completed = NO\n"},
      {CORBA::SystemException::_zot_minor_code(0xF80, ENOTSUP),
       CORBA::COMPLETED_NO,
       "ZOT exception, minor code = 14 (unknown location; ENOTSUP), "
       "completed = NO\n"},
      {0x5A4F0A91, static_cast<CORBA::CompletionStatus>(7),
       "ZOT exception, minor code = 11 (Failure in thread creation for "
       "RTCORBA thread pool; EINVAL), completed = garbage\n"},
      {0x4F4D0002, CORBA::COMPLETED_NO,
       "OMG minor code (2), described as '*unknown description*', "
       "completed = NO\n"
       "standard meaning of OMG minor code (2): No usable profile in IOR.\n"},
      {0x4F4D0009, CORBA::COMPLETED_NO,
       "OMG minor code (9), described as '*unknown description*', "
       "completed = NO\n"},
      {0x4F4D0000, CORBA::COMPLETED_NO,
       "OMG minor code (0), described as '*unknown description*', "
       "completed = NO\n"},
      {0x5A4F1000, CORBA::COMPLETED_NO,
       "Unknown vendor minor code id (5a4f1000), minor code = 5a4f1000, "
       "completed = NO\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.line, info_line(c.minor, c.completed)) << std::hex << c.minor;
}

// The standard meaning of an OMG minor value follows the fixed line; each
// exception has values of its own.
TEST(SystemException, AStandardMinorValueIsExplained) {
  // The rows hold different classes behind the base pointer, because the same value means
  // different things: 2 is one text for OBJECT_NOT_EXIST, another for BAD_OPERATION and none for
  // COMM_FAILURE. The last row has a known value, 2, but under the ZOT prefix instead of the OMG
  // one.
  const struct {
    std::unique_ptr<CORBA::SystemException> e;
    const char *meaning;
  } cases[] = {
      {std::make_unique<CORBA::BAD_PARAM>(0x4F4D001B, CORBA::COMPLETED_NO),
       "Attempt to call register_initial_reference with a null Object."},
      {std::make_unique<CORBA::OBJ_ADAPTER>(0x4F4D0007, CORBA::COMPLETED_NO),
       "Null servant returned by servant manager."},
      {std::make_unique<CORBA::BAD_INV_ORDER>(0x4F4D0004, CORBA::COMPLETED_NO),
       "ORB has shutdown."},
      {std::make_unique<CORBA::OBJECT_NOT_EXIST>(0x4F4D0002,
                                                 CORBA::COMPLETED_NO),
       "Failed to create or locate Object Adapter."},
      {std::make_unique<CORBA::BAD_OPERATION>(0x4F4D0002, CORBA::COMPLETED_NO),
       "Operation or attribute not known to target object."},
      // Values the standard leaves without a meaning, or gives one for
      // another exception only.
      {std::make_unique<CORBA::COMM_FAILURE>(0x4F4D0002, CORBA::COMPLETED_NO),
       nullptr},
      {std::make_unique<CORBA::TRANSIENT>(0x4F4D0000, CORBA::COMPLETED_NO),
       nullptr},
      {std::make_unique<CORBA::TRANSIENT>(0x5A4F0002, CORBA::COMPLETED_NO),
       nullptr},
  };
  for (const auto &c : cases) {
    const std::string info = c.e->_info().c_str();
    SCOPED_TRACE(info);
    const size_t at = info.find("standard meaning");
    // A null meaning says that the explaining line must be absent altogether, not present and
    // empty.
    if (c.meaning == nullptr) {
      EXPECT_EQ(std::string::npos, at);
      continue;
    }
    char value[16];
    // The value is the low 12 bits, printed in decimal: 0x4F4D001B gives "(27): ".
    std::snprintf(value, sizeof value, "(%u): ", c.e->minor() & 0xFFFu);
    // Compares up to the end of the text, so the meaning must also be the last line. If the line
    // is missing, the whole description is compared, which fails and shows what was printed.
    EXPECT_EQ(std::string("standard meaning of OMG minor code ") + value +
                  c.meaning + "\n",
              info.substr(at == std::string::npos ? 0 : at));
  }
}

// A completion status that is none of the three says nothing of whether
// the request ran: such an exception is none of its class, and decoding
// it raises UNKNOWN with the OMG minor code 2 (a non-standard system
// exception) and COMPLETED_MAYBE, which claims nothing, in either byte
// order. The three are read as they came.
TEST(SystemException, ACompletionStatusBeyondTheThreeIsNotDecoded) {
  // Each status is tried in both orders; 0x80000000 has only its top bit set, so it would pass as
  // negative if the check were made on a signed value.
  for (bool big_endian : {false, true})
    for (uint32_t completion : {0u, 1u, 2u, 3u, 7u, 0x80000000u}) {
      SCOPED_TRACE(std::to_string(completion) +
                   (big_endian ? " big-endian" : " little-endian"));
      const Bytes body = reference_encoding("IDL:omg.org/CORBA/TRANSIENT:1.0",
                                            5, completion, big_endian);
      const int order = big_endian ? QEL_CDR::BYTE_ORDER_BIG_ENDIAN
                                   : QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN;
      try {
        const std::unique_ptr<CORBA::SystemException> e =
            read_reply(body, order);
        ASSERT_NE(nullptr, e);
        // Reached only when decoding returned normally, so a status above 2 that slipped through
        // fails here.
        EXPECT_LE(completion, 2u) << "decoded with that status";
        EXPECT_EQ(completion, static_cast<CORBA::ULong>(e->completed()));
        EXPECT_EQ(5u, e->minor());
      } catch (const CORBA::UNKNOWN &u) {
        // The opposite check: a valid status must not end in this handler. The body named
        // TRANSIENT, so an UNKNOWN can come only from the refusal.
        EXPECT_GT(completion, 2u);
        EXPECT_EQ(0x4F4D0002u, u.minor());
        EXPECT_EQ(CORBA::COMPLETED_MAYBE, u.completed());
      }
    }
  // One set so by its holder is still described.
  const CORBA::UNKNOWN set(5, static_cast<CORBA::CompletionStatus>(7));
  EXPECT_NE(std::string::npos,
            std::string(set._info().c_str()).find("completed = garbage"));
}

TEST(SystemException, MarshallingFailuresRaiseMarshal) {
  // Truncated after the minor code: the new minor code is kept.
  Bytes bytes =
      reference_encoding("IDL:omg.org/CORBA/UNKNOWN:1.0", 9, 1, false);
  // Cuts the 44-byte body to 42, leaving two of the four bytes of the completion status, so the id
  // and the minor code can still be read.
  bytes.resize(bytes.size() - 2);
  // The stream reads in place from this buffer, and CDR alignment needs a suitably aligned start;
  // 64 bytes are enough for the 42.
  alignas(8) char buf[64];
  std::memcpy(buf, bytes.data(), bytes.size());
  ZOT_InputCDR in(buf, bytes.size());
  char *id = nullptr;
  // Reading the id moves the stream to the minor code, the position that _zot_decode() relies on.
  ASSERT_TRUE(in.read_string(id));
  delete[] id;
  CORBA::UNKNOWN e;
  try {
    e._zot_decode(in);
    FAIL() << "decoded a truncated body";
  } catch (const CORBA::MARSHAL &m) {
    // The MARSHAL carries the defaults; the 9 from the body belongs to the exception being
    // decoded.
    EXPECT_EQ(0u, m.minor());
    EXPECT_EQ(CORBA::COMPLETED_NO, m.completed());
  }
  // Decoding stores the minor code before it reads the status, so a caller that catches MARSHAL
  // must not take the target for unchanged.
  EXPECT_EQ(9u, e.minor());

  // A stream that cannot grow.
  qel_test::Counting_Allocator allocator;
  ZOT_OutputCDR out(1, QEL_CDR::BYTE_ORDER_NATIVE, &allocator);
  // Set after the stream exists, so that the failure strikes the encoding and not the
  // construction.
  allocator.fail_after(0);
  EXPECT_THROW(CORBA::BAD_QOS()._zot_encode(out), CORBA::MARSHAL);
}

TEST(SystemException, CopyAndAssignmentKeepEveryField) {
  CORBA::NO_MEMORY a(0x5A4F000C, CORBA::COMPLETED_MAYBE);
  CORBA::NO_MEMORY b;
  b = a;
  EXPECT_EQ(0x5A4F000Cu, b.minor());
  EXPECT_EQ(CORBA::COMPLETED_MAYBE, b.completed());
  EXPECT_STREQ(a._rep_id(), b._rep_id());
  // Equal text at different addresses: each exception keeps its own copy of the id, so one can be
  // destroyed without leaving the other with a dangling pointer.
  EXPECT_NE(a._rep_id(), b._rep_id());
  CORBA::NO_MEMORY &same = b;
  b = same; // assigning an exception to itself keeps it whole
  EXPECT_STREQ("NO_MEMORY", b._name());
  EXPECT_EQ(0x5A4F000Cu, b.minor());
}

TEST(SystemException, StreamOutputNamesTheExceptionAndItsId) {
  std::ostringstream os;
  os << CORBA::TRANSIENT();
  EXPECT_EQ("TRANSIENT (IDL:omg.org/CORBA/TRANSIENT:1.0)", os.str());
  std::ostringstream by_pointer;
  CORBA::INTERNAL internal;
  // The cast selects output through a pointer to the base class, which must still name the actual
  // class.
  by_pointer << static_cast<const CORBA::Exception *>(&internal);
  EXPECT_EQ("INTERNAL (IDL:omg.org/CORBA/INTERNAL:1.0)", by_pointer.str());
}

TEST(SystemException, PrintingAndTypeCodesGoThroughTheBrokerLog) {
  // Declared before the logger state that points to it, so it is destroyed after that state and
  // stays valid as long as it is in use.
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  CORBA::TIMEOUT e(0x5A4F0481, CORBA::COMPLETED_MAYBE);

  e._zot_print_system_exception();
  // One record per call; the counts below build on this one, so a further logging call added in
  // between would shift them.
  ASSERT_EQ(1u, capture.texts.size());
  // The phrase appears twice because the printed line puts its own heading in front of the full
  // _info() text, which already begins with the same words.
  EXPECT_NE(std::string::npos,
            capture.last().find("system exception, ID 'system exception, ID "
                                "'IDL:omg.org/CORBA/TIMEOUT:1.0'\nZOT "
                                "exception, minor code = 1"));
  EXPECT_EQ(static_cast<unsigned long>(LM_ERROR), capture.types.back());

  e._zot_print_exception("while testing");
  EXPECT_NE(std::string::npos,
            capture.last().find("EXCEPTION, while testing\nsystem exception"));

  // Without the Any library no adapter answers: nil and one error line.
  EXPECT_EQ(nullptr, e._zot_type());
  // One record each for the two printing calls and one for the failed lookup.
  EXPECT_EQ(3u, capture.texts.size());
  EXPECT_NE(std::string::npos,
            capture.last().find("Unable to find the AnyTypeCode Adapter "
                                "instance"));
}

} // namespace
