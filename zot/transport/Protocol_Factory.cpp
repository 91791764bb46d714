/*
 * Keeps a protocol's factory with an owner flag that decides, when the item dies, whether the
 * factory dies too.
 */
#include "zot/transport/Protocol_Factory.h"

ZOT_Protocol_Factory::~ZOT_Protocol_Factory() = default;

ZOT_Protocol_Item::ZOT_Protocol_Item(const QEL_String_Base<char> &name)
    : name_(name) {}

ZOT_Protocol_Item::~ZOT_Protocol_Item() {
  if (factory_owner_ != 0)
    delete factory_;
}

void ZOT_Protocol_Item::factory(ZOT_Protocol_Factory *factory, int owner) {
  factory_ = factory;
  factory_owner_ = owner;
}
