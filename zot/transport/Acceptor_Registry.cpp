/*
 * Turns endpoint strings into listening acceptors and keeps them in one array that is allocated
 * once and never grows. open takes the protocol off each string and passes the rest to open_i for
 * every factory that matches; open_i splits off options, addresses and versions. open_default asks
 * the factories directly. Both paths store through append, which takes the acceptor over whether
 * or not it succeeds. open and open_i raise CORBA exceptions for failures, while open_default
 * returns -1, which open turns into INTERNAL.
 */
#include "zot/transport/Acceptor_Registry.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <algorithm>
#include <string>
#include <vector>

#include "zot/transport/Acceptor.h"
#include "zot/types/Debug.h"
#include "zot/transport/Endpoint.h"
#include "zot/transport/ORB_Core_Slots.h"
#include "zot/transport/Profile_Slots.h"
#include "zot/types/ORB_Constants.h"
#include "zot/transport/Protocol_Factory.h"
#include "zot/types/SystemException.h"

namespace {

const CORBA::ULong open_location = ZOT::ACCEPTOR_REGISTRY_OPEN_LOCATION_CODE;

[[noreturn]] void raise_internal() {
  throw CORBA::INTERNAL(
      CORBA::SystemException::_zot_minor_code(open_location, 0),
      CORBA::COMPLETED_NO);
}
// The error number becomes part of the minor code, so a caller must save errno before any cleanup
// that could change it.
[[noreturn]] void raise_bad_param(int error) {
  throw CORBA::BAD_PARAM(
      CORBA::SystemException::_zot_minor_code(open_location, error),
      CORBA::COMPLETED_NO);
}
[[noreturn]] void raise_no_memory() {
  throw CORBA::NO_MEMORY(
      CORBA::SystemException::_zot_minor_code(open_location, ENOMEM),
      CORBA::COMPLETED_NO);
}

// A null core gives a null set, which both open paths treat as having no protocols.
ZOT_ProtocolFactorySet *factories_of(ZOT_ORB_Core *orb_core) {
  return orb_core != nullptr ? ZOT::protocol_factories_of(*orb_core) : nullptr;
}

// The text before "://", or false (logged) when there is none.
bool protocol_prefix(const char *spec, std::string &prefix) {
  const char *const sep = std::strstr(spec, "://");
  if (sep == nullptr) {
    ZOTLIB_TRACE(0, LM_ERROR, "(%P|%t) Invalid endpoint string: <%C>.\n", spec);
    return false;
  }
  prefix.assign(spec, static_cast<size_t>(sep - spec));
  return true;
}

// Removes a leading "<digit>.<digit>@" and gives its version.
void extract_endpoint_version(std::string &address, int &major, int &minor) {
  major = 1;
  minor = 2;
  // Only single digits count: "1.1@h" gives 1 and 1 and leaves "h", while "10.1@h" fails the test
  // at its second character and stays whole with 1.2. The size test comes first because the
  // indexes go up to 3.
  if (address.size() >= 4 &&
      std::isdigit(static_cast<unsigned char>(address[0])) != 0 &&
      address[1] == '.' &&
      std::isdigit(static_cast<unsigned char>(address[2])) != 0 &&
      address[3] == '@') {
    major = address[0] - '0';
    minor = address[2] - '0';
    address.erase(0, 4);
  }
}

} // namespace

// On a registry never opened the array pointer is null and size_ is 0, so the loops below have
// nothing to walk.
ZOT_Acceptor_Registry::~ZOT_Acceptor_Registry() {
  close_all();
}

// The array pointer, not size_, marks a registry as opened. It stays set after close_all and after
// an open that failed past reserve, so neither case allows a second open.
bool ZOT_Acceptor_Registry::already_open() const {
  if (!acceptors_)
    return false;
  errno = EALREADY;
  return true;
}

bool ZOT_Acceptor_Registry::reserve(size_t count) {
  acceptors_.reset(new (std::nothrow) ZOT_Acceptor *[count == 0 ? 1 : count]);
  if (!acceptors_)
    return false;
  // For a count of 0 one slot is allocated, but the capacity stays 0, so append refuses it.
  capacity_ = count;
  return true;
}

// Ownership passes in on every call. After false the pointer is dangling, and the caller may
// neither use nor delete it.
bool ZOT_Acceptor_Registry::append(ZOT_Acceptor *acceptor) {
  if (size_ >= capacity_) {
    delete acceptor;
    return false;
  }
  acceptors_[size_++] = acceptor;
  return true;
}

int ZOT_Acceptor_Registry::open(ZOT_ORB_Core *orb_core, QEL_Reactor *reactor,
                                const Endpoint_Set &endpoints,
                                bool ignore_address) {
  if (already_open())
    return -1;
  // The array is not made yet at this point, since open_default runs its own already_open check
  // and reserves for itself.
  if (endpoints.is_empty()) {
    if (open_default(orb_core, reactor, nullptr) == -1)
      raise_internal();
    return 0;
  }
  // One slot per address: the commas of the whole text count, options
  // included, which at worst leaves slots unused.
  size_t count = 0;
  std::string prefix;
  for (auto i = endpoints.begin(); i != endpoints.end(); ++i) {
    const char *const spec = (*i).c_str() != nullptr ? (*i).c_str() : "";
    if (!protocol_prefix(spec, prefix))
      raise_bad_param(EINVAL);
    count += 1;
    for (const char *c = spec; *c != '\0'; ++c)
      count += *c == ',' ? 1 : 0;
  }
  if (!reserve(count))
    raise_no_memory();
  ZOT_ProtocolFactorySet *const factories = factories_of(orb_core);
  for (auto i = endpoints.begin(); i != endpoints.end(); ++i) {
    const char *const spec = (*i).c_str() != nullptr ? (*i).c_str() : "";
    if (!protocol_prefix(spec, prefix))
      raise_bad_param(EINVAL);
    const QEL_String_Base<char> name(prefix.c_str());
    bool found = false;
    // The loop does not stop at the first match: each factory that accepts the prefix opens the
    // addresses.
    if (factories != nullptr)
      for (auto f = factories->begin(); f != factories->end(); ++f) {
        ZOT_Protocol_Factory *const factory = (*f)->factory();
        if (factory == nullptr || factory->match_prefix(name) == 0)
          continue;
        found = true;
        if (open_i(orb_core, reactor, spec + prefix.size() + 3, factory,
                   ignore_address) != 0)
          return -1;
      }
    // An unknown protocol shows up only in this second pass, when acceptors of earlier strings may
    // already be listening; they stay in the array.
    if (!found) {
      ZOTLIB_LOG(LM_ERROR,
                 "ZOT (%P|%t) no usable transport protocol was found.\n");
      raise_bad_param(EINVAL);
    }
  }
  return 0;
}

int ZOT_Acceptor_Registry::open_i(ZOT_ORB_Core *orb_core, QEL_Reactor *reactor,
                                  const char *addresses,
                                  ZOT_Protocol_Factory *factory,
                                  bool ignore_address) {
  std::string text(addresses);
  std::string options;
  // The split is at the first delimiter. With '/' as the delimiter, "h:1/a=1/b" gives the address
  // text "h:1" and the options "a=1/b".
  const size_t delimiter = text.find(factory->options_delimiter());
  if (delimiter != std::string::npos) {
    options = text.substr(delimiter + 1);
    text.erase(delimiter);
  }
  // Points into the local string, so it is valid only until this method returns. It is null also
  // when nothing follows the delimiter.
  const char *const opts = options.empty() ? nullptr : options.c_str();
  std::vector<std::string> pieces;
  // For "a,,b" the pieces are "a" and "b": the second round finds a comma at its own start and
  // adds nothing. min replaces npos by the text size; without it the last piece would set `from`
  // to npos + 1, which wraps to 0, and the loop would start over.
  for (size_t from = 0; from <= text.size();) {
    const size_t comma = std::min(text.find(',', from), text.size());
    if (comma > from)
      pieces.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  // One empty piece makes the loop below run once, for the default address.
  if (pieces.empty())
    pieces.emplace_back();
  for (std::string &address : pieces) {
    ZOT_Acceptor *const acceptor = factory->make_acceptor();
    if (acceptor == nullptr) {
      ZOTLIB_TRACE(0, LM_ERROR,
                   "ZOT (%P|%t) unable to create an acceptor for <%C>.\n",
                   address.c_str());
      raise_no_memory();
    }
    int major = 1, minor = 2;
    extract_endpoint_version(address, major, minor);
    // The version is already off, so "1.1@" alone arrives here empty and opens the default address
    // with version 1.1. A version also counts when the address itself is ignored.
    if (ignore_address || address.empty()) {
      // The acceptor belongs to open_default_i from here on; on failure it is already deleted.
      if (open_default_i(orb_core, reactor, major, minor, factory, acceptor,
                         opts) != 0)
        raise_internal();
      continue;
    }
    if (acceptor->open(orb_core, reactor, major, minor, address.c_str(),
                       opts) == -1) {
      // Saved before the delete, which may overwrite errno; the exception below reports this
      // value.
      const int error = errno;
      delete acceptor;
      if (ZOT_debug_level > 0) {
        errno = error;
        ZOTLIB_LOG(LM_ERROR,
                   "ZOT (%P|%t) - Unable to open acceptor for <%C>%p\n",
                   address.c_str(), "");
      }
      raise_bad_param(error);
    }
    if (!append(acceptor))
      raise_no_memory();
  }
  return 0;
}

int ZOT_Acceptor_Registry::open_default(ZOT_ORB_Core *orb_core,
                                        QEL_Reactor *reactor,
                                        const char *options) {
  if (already_open())
    return -1;
  ZOT_ProtocolFactorySet *const factories = factories_of(orb_core);
  // One slot per factory is enough, since each adds at most one acceptor here.
  if (!reserve(factories != nullptr ? factories->size() : 0)) {
    errno = ENOMEM;
    return -1;
  }
  bool opened = false;
  if (factories != nullptr)
    for (auto f = factories->begin(); f != factories->end(); ++f) {
      ZOT_Protocol_Factory *const factory = (*f)->factory();
      // A protocol that needs an explicit endpoint is passed over, not counted as a failure.
      if (factory == nullptr || factory->requires_explicit_endpoint() != 0)
        continue;
      ZOT_Acceptor *const acceptor = factory->make_acceptor();
      if (acceptor == nullptr) {
        ZOTLIB_TRACE(0, LM_ERROR,
                     "ZOT (%P|%t) unable to create an acceptor for <%C>\n",
                     (*f)->protocol_name().c_str());
        return -1;
      }
      // The first protocol that fails ends the whole call, even if others opened; those stay in
      // the array.
      if (open_default_i(orb_core, reactor, 1, 2, factory, acceptor, options) !=
          0)
        return -1;
      opened = true;
    }
  if (!opened) {
    ZOTLIB_TRACE(0, LM_ERROR,
                 "ZOT (%P|%t) No default endpoints opened.\n"
                 "Please specify one or more using the "
                 "\"-ORBListenEndpoints\" option.\n");
    return -1;
  }
  return 0;
}

// Takes the acceptor over: on 0 it is in the array, on -1 it has been deleted.
int ZOT_Acceptor_Registry::open_default_i(ZOT_ORB_Core *orb_core,
                                          QEL_Reactor *reactor, int major,
                                          int minor,
                                          ZOT_Protocol_Factory *factory,
                                          ZOT_Acceptor *acceptor,
                                          const char *options) {
  if (acceptor->open_default(orb_core, reactor, major, minor, options) == -1) {
    const int error = errno;
    delete acceptor;
    if (ZOT_debug_level > 0) {
      errno = error;
      ZOTLIB_LOG(LM_ERROR,
                 "ZOT (%P|%t) - Unable to open default acceptor for <%C>%p\n",
                 factory->prefix(), "");
    }
    return -1;
  }
  if (!append(acceptor)) {
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

size_t ZOT_Acceptor_Registry::endpoint_count() {
  size_t count = 0;
  for (ZOT_Acceptor *acceptor : *this)
    count += acceptor->endpoint_count();
  return count;
}

bool ZOT_Acceptor_Registry::is_collocated(const ZOT_MProfile &mprofile) {
  for (ZOT_Acceptor *acceptor : *this)
    for (CORBA::ULong i = 0; i < ZOT::profile_count(mprofile); ++i) {
      CORBA::ULong tag = 0;
      ZOT_Endpoint *endpoints = nullptr;
      // The tag is compared first, so an acceptor is asked only about endpoints from profiles with
      // its own tag. A profile whose endpoints cannot be had is skipped.
      if (!ZOT::profile_endpoints(mprofile, i, tag, endpoints) ||
          tag != acceptor->tag())
        continue;
      for (ZOT_Endpoint *ep = endpoints; ep != nullptr; ep = ep->next())
        if (acceptor->is_collocated(ep) != 0)
          return true;
    }
  return false;
}

ZOT_Acceptor *ZOT_Acceptor_Registry::get_acceptor(CORBA::ULong tag) {
  for (ZOT_Acceptor *acceptor : *this)
    if (acceptor->tag() == tag)
      return acceptor;
  return nullptr;
}

// The results of close are ignored, so one failure does not keep the others open. The acceptors
// stay in the array, and close_all calls close on them again, so close must bear being repeated.
void ZOT_Acceptor_Registry::close_acceptors() {
  for (ZOT_Acceptor *acceptor : *this)
    acceptor->close();
}

int ZOT_Acceptor_Registry::close_all() {
  close_acceptors();
  for (ZOT_Acceptor *acceptor : *this)
    delete acceptor;
  // Makes a repeated call harmless, such as the destructor's after an explicit close_all: the
  // deleted pointers are no longer in range.
  size_ = 0;
  return 0;
}
