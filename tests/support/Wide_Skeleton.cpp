// The Wide interface's skeleton code, as an IDL compiler emits it.

#include "support/Wide_Skeleton.h"

#include <cstring>

#include "support/Wide_Arguments.h"
#include "zot/portable_server/Caller_Arguments.h"
#include "zot/portable_server/Perfect_Hash_OpTable.h"
#include "zot/portable_server/Servant_Cast.h"
#include "zot/portable_server/Upcall_Command.h"
#include "zot/portable_server/Upcall_Wrapper.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/SystemException.h"

namespace {

using ZOT::Portable_Server::Caller_Arguments;
using ZOT::Portable_Server::Servant_Upcall;

// The servant a skeleton was handed, as a Wide: another class is the
// object adapter's fault, found before anything is read.
POA_Demo::Wide &wide_of(void *servant) {
  // The void pointer has to hold the address of the ZOT_ServantBase part. Since Wide inherits that
  // base virtually, its own address may differ and no static_cast leads back down, so the last
  // step is left to servant_as.
  return ZOT::Portable_Server::servant_as<POA_Demo::Wide>(
      static_cast<ZOT_ServantBase *>(servant));
}

// The three skeletons end here. The arguments and the command are locals of the calling skeleton,
// so the upcall has to be over when this returns.
void run(ZOT_ServerRequest &request, void *servant_upcall,
         ZOT::Argument *const *args, size_t count,
         ZOT::Upcall_Command &command) {
  ZOT::Upcall_Wrapper().upcall(request, args, count, command,
                               static_cast<Servant_Upcall *>(servant_upcall),
                               nullptr, 0);
}

// Holds references to the servant and to the chosen arguments, both of which outlive it in
// echo_wstring_skel. Building it reads nothing: the arguments are looked up in execute, when the
// wrapper runs the command.
class echo_wstring_Wide : public ZOT::Upcall_Command {
public:
  echo_wstring_Wide(POA_Demo::Wide &servant, const Caller_Arguments &args)
      : servant_(servant), args_(args) {}
  void execute() override {
    // Index 1 is the in string, index 0 the result, as in the skeleton's args array. The first
    // type named is the stub's class, for a collocated call that passes its own argument objects,
    // the second is the skeleton's class.
    const CORBA::WChar *const s =
        args_.value<Demo_Args::In_WString, Demo_SArgs::In_WString>(1);
    CORBA::WString_var &ret =
        args_.value<Demo_Args::Ret_WString, Demo_SArgs::Ret_WString>(0);
    // The string variable takes over the string the servant returns. As ret refers to the variable
    // inside the argument object, the result is in place for the reply, or for the stub's retn(),
    // without a copy.
    ret = servant_.echo_wstring(s);
  }

private:
  POA_Demo::Wide &servant_;
  const Caller_Arguments &args_;
};

class echo_wchars_Wide : public ZOT::Upcall_Command {
public:
  echo_wchars_Wide(POA_Demo::Wide &servant, const Caller_Arguments &args)
      : servant_(servant), args_(args) {}
  void execute() override {
    const Demo::WChars &s =
        args_.value<Demo_Args::In_WChars, Demo_SArgs::In_WChars>(1);
    Demo::WChars_var &ret =
        args_.value<Demo_Args::Ret_WChars, Demo_SArgs::Ret_WChars>(0);
    // The servant's new sequence becomes the property of the argument object. A null result is
    // stored as null and becomes an empty sequence when Demo_SArgs::Ret_WChars marshals it.
    ret = servant_.echo_wchars(s);
  }

private:
  POA_Demo::Wide &servant_;
  const Caller_Arguments &args_;
};

// Needs no Caller_Arguments, as there is neither a value to read nor a result to store.
class shutdown_Wide : public ZOT::Upcall_Command {
public:
  explicit shutdown_Wide(POA_Demo::Wide &servant) : servant_(servant) {}
  void execute() override { servant_.shutdown(); }

private:
  POA_Demo::Wide &servant_;
};

// Operation names to skeletons. hash = length + weight of the first and
// of the last character: 't' weighs 2, 'g' 1, the other characters the
// names start or end with 0, every other one enough to land past the
// table.
class Wide_Perfect_Hash_OpTable : public ZOT_Perfect_Hash_OpTable {
public:
  // Reads str[len - 1], so len must be at least 1; lookup has checked that before it calls. For
  // "echo_wstring" the sum is 12 + 0 + 1 = 13, for "_non_existent" 13 + 0 + 2 = 15.
  unsigned int hash(const char *str, unsigned int len) override {
    return len + weight(str[0]) + weight(str[len - 1]);
  }
  const ZOT_operation_db_entry *lookup(const char *str,
                                       unsigned int len) override {
    if (len < min_length || len > max_length)
      return nullptr;
    const unsigned char first = static_cast<unsigned char>(str[0]);
    const unsigned char last = static_cast<unsigned char>(str[len - 1]);
    if (first > 127 || last > 127)
      return nullptr;
    const unsigned int key = hash(str, len);
    // Keeps the index inside the table. A foreign first or last character adds 16 and is past
    // max_hash at once, and even known ones can go too far: fourteen characters with a 't' at both
    // ends give 18.
    if (key < min_hash || key > max_hash)
      return nullptr;
    const ZOT_operation_db_entry &slot = wordlist[key];
    // Different names can share a key, so the slot's name decides: "sequence" gives 8 like
    // "shutdown" and is refused by the comparison. An unused slot has an empty name, which cannot
    // match, because a name starting with a null character was refused by its weight.
    if (slot.opname[0] != str[0] ||
        std::strncmp(slot.opname + 1, str + 1, len - 1) != 0 ||
        slot.opname[len] != '\0')
      return nullptr;
    return &slot;
  }

private:
  // The four limits follow from the names in wordlist: "_is_a" is the shortest and has the lowest
  // key, "_repository_id" is the longest, "_non_existent" has the highest key. A new operation may
  // move them.
  static constexpr unsigned int min_length = 5;
  static constexpr unsigned int max_length = 14;
  static constexpr unsigned int min_hash = 5;
  static constexpr unsigned int max_hash = 15;

  // The weights keep the keys apart. "_interface" and "_component" both have ten characters, and
  // the 't' moves the second to 12; the 'g' then moves "echo_wstring" from 12 to 13. An operation
  // that starts or ends with another letter needs a case here.
  static unsigned int weight(char c) {
    switch (c) {
    case 't':
      return 2;
    case 'g':
      return 1;
    case '_':
    case 'a':
    case 'd':
    case 'e':
    case 'n':
    case 's':
      return 0;
    default:
      return max_hash + 1;
    }
  }

  static const ZOT_operation_db_entry wordlist[max_hash + 1];
};

// The position of an entry is its hash, so entries cannot be reordered and the empty ones must
// stay: "shutdown" is found at index 8 because its key is 8.
const ZOT_operation_db_entry Wide_Perfect_Hash_OpTable::wordlist[max_hash +
                                                                 1] = {
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"_is_a", &ZOT_ServantBase::_is_a_thru_poa_skel, nullptr},
    {"", nullptr, nullptr},
    {"", nullptr, nullptr},
    {"shutdown", &POA_Demo::Wide::shutdown_skel, nullptr},
    {"", nullptr, nullptr},
    {"_interface", &ZOT_ServantBase::_interface_skel, nullptr},
    {"echo_wchars", &POA_Demo::Wide::echo_wchars_skel, nullptr},
    {"_component", &ZOT_ServantBase::_component_thru_poa_skel, nullptr},
    {"echo_wstring", &POA_Demo::Wide::echo_wstring_skel, nullptr},
    {"_repository_id", &ZOT_ServantBase::_repository_id_thru_poa_skel, nullptr},
    {"_non_existent", &ZOT_ServantBase::_non_existent_thru_poa_skel, nullptr},
};

Wide_Perfect_Hash_OpTable wide_optable;

} // namespace

namespace POA_Demo {

Wide::Wide() {
  optable_ = &wide_optable;
}

// Virtual bases are built by the most derived class, and Wide is abstract, so a concrete servant's
// own copy constructor decides how they are copied. optable_ is not set here.
Wide::Wide(const Wide &rhs)
    : ZOT_Abstract_ServantBase(rhs), ZOT_ServantBase(rhs) {}

// Null is answered with false, before strcmp could read it.
CORBA::Boolean Wide::_is_a(const char *logical_type_id) {
  return logical_type_id != nullptr &&
         (std::strcmp(logical_type_id, Demo::Wide::repository_id) == 0 ||
          std::strcmp(logical_type_id, "IDL:omg.org/CORBA/Object:1.0") == 0);
}

const char *Wide::_interface_repository_id() const {
  return Demo::Wide::repository_id;
}

void Wide::_dispatch(ZOT_ServerRequest &request, void *servant_upcall) {
  synchronous_upcall_dispatch(request, servant_upcall, this);
}

void Wide::echo_wstring_skel(ZOT_ServerRequest &request, void *servant_upcall,
                             void *servant) {
  Demo_SArgs::Ret_WString ret;
  Demo_SArgs::In_WString s;
  // The result comes first, then the in argument; execute relies on these indexes, and the count
  // given to run must match.
  ZOT::Argument *const args[] = {&ret, &s};
  const Caller_Arguments chosen(request, args);
  echo_wstring_Wide command(wide_of(servant), chosen);
  run(request, servant_upcall, args, 2, command);
}

void Wide::echo_wchars_skel(ZOT_ServerRequest &request, void *servant_upcall,
                            void *servant) {
  Demo_SArgs::Ret_WChars ret;
  Demo_SArgs::In_WChars s;
  ZOT::Argument *const args[] = {&ret, &s};
  const Caller_Arguments chosen(request, args);
  echo_wchars_Wide command(wide_of(servant), chosen);
  run(request, servant_upcall, args, 2, command);
}

void Wide::shutdown_skel(ZOT_ServerRequest &request, void *servant_upcall,
                         void *servant) {
  // Slot 0 belongs to the result even when there is none, so the in arguments of an operation
  // start at 1.
  ZOT::Void_Return_Argument ret;
  ZOT::Argument *const args[] = {&ret};
  shutdown_Wide command(wide_of(servant));
  run(request, servant_upcall, args, 1, command);
}

} // namespace POA_Demo
