/*
 * Builds IIOP acceptors and connectors and answers what can be asked before any exist: the prefix
 * it takes, the character that sets options off, and whether an endpoint must be given. It adds no
 * state to its base, and each object made passes to the caller with no pointer kept here.
 */
#include "zot/iiop/IIOP_Protocol_Factory.h"

#include <cerrno>
#include <new>
#include <strings.h>

#include "qel/OS_Errno.h"
#include "zot/iiop/IIOP_Acceptor.h"
#include "zot/iiop/IIOP_Connector.h"
#include "zot/orb/Default_Resource_Factory.h"
#include "zot/standard/IOP.h"

ZOT_IIOP_Protocol_Factory::ZOT_IIOP_Protocol_Factory()
    : ZOT_Protocol_Factory(IOP::TAG_INTERNET_IOP) {}

ZOT_IIOP_Protocol_Factory::~ZOT_IIOP_Protocol_Factory() = default;

int ZOT_IIOP_Protocol_Factory::init(int, char *[]) {
  return 0;
}

int ZOT_IIOP_Protocol_Factory::match_prefix(
    const QEL_String_Base<char> &prefix) {
  // strcasecmp gives 0 for equal text, so the comparison turns a match into 1: "IIOP" gives 1,
  // "iiops" gives 0.
  return ::strcasecmp(prefix.c_str(), this->prefix()) == 0;
}

const char *ZOT_IIOP_Protocol_Factory::prefix() const {
  return "iiop";
}

char ZOT_IIOP_Protocol_Factory::options_delimiter() const {
  return '/';
}

ZOT_Acceptor *ZOT_IIOP_Protocol_Factory::make_acceptor() {
  // The nothrow form turns a failed allocation into null with errno ENOMEM, so callers must test
  // the pointer.
  ZOT_Acceptor *const acceptor = new (std::nothrow) ZOT_IIOP_Acceptor;
  if (acceptor == nullptr)
    errno = ENOMEM;
  return acceptor;
}

ZOT_Connector *ZOT_IIOP_Protocol_Factory::make_connector() {
  ZOT_Connector *const connector = new (std::nothrow) ZOT_IIOP_Connector;
  if (connector == nullptr)
    errno = ENOMEM;
  return connector;
}

int ZOT_IIOP_Protocol_Factory::requires_explicit_endpoint() const {
  return 0;
}

QEL_STATIC_SVC_DEFINE(ZOT_IIOP_Protocol_Factory, "IIOP_Factory", SVC_OBJ_T,
                      DELETE_OBJECT | DELETE_SELF, 0)
QEL_FACTORY_DEFINE(ZOT_IIOP_Protocol_Factory)

ZOT_Protocol_Factory *ZOT::new_builtin_protocol_factory() {
  return QEL_OS::new_or_enomem<ZOT_IIOP_Protocol_Factory>();
}
