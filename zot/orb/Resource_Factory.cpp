/*
 * Supplies the defaults a concrete resource factory inherits for whatever it does not override.
 * Creating operations return null, so a caller must test the result before use. Nothing here keeps
 * state, and the only computed answer is the cache limit, taken from the process's handle limit.
 */
#include "zot/orb/Resource_Factory.h"

#include "qel/QEL.h"

ZOT_Resource_Factory::~ZOT_Resource_Factory() = default;

int ZOT_Resource_Factory::use_locked_data_blocks() const {
  return 0;
}

QEL_Reactor *ZOT_Resource_Factory::get_reactor() {
  return nullptr;
}

// Nothing to take back, as the base get_reactor makes no reactor; a factory that overrides one
// should override the other.
void ZOT_Resource_Factory::reclaim_reactor(QEL_Reactor *) {}

ZOT_Acceptor_Registry *ZOT_Resource_Factory::get_acceptor_registry() {
  return nullptr;
}

ZOT_Connector_Registry *ZOT_Resource_Factory::get_connector_registry() {
  return nullptr;
}

void ZOT_Resource_Factory::use_local_memory_pool(bool) {}

QEL_Allocator *ZOT_Resource_Factory::input_cdr_dblock_allocator() {
  return nullptr;
}

QEL_Allocator *ZOT_Resource_Factory::input_cdr_buffer_allocator() {
  return nullptr;
}

QEL_Allocator *ZOT_Resource_Factory::input_cdr_msgblock_allocator() {
  return nullptr;
}

// Neither locked nor unlocked: -1 says the factory does not know, so test for 1 rather than for
// non-zero.
int ZOT_Resource_Factory::input_cdr_allocator_type_locked() {
  return -1;
}

QEL_Allocator *ZOT_Resource_Factory::output_cdr_dblock_allocator() {
  return nullptr;
}

QEL_Allocator *ZOT_Resource_Factory::output_cdr_buffer_allocator() {
  return nullptr;
}

QEL_Allocator *ZOT_Resource_Factory::output_cdr_msgblock_allocator() {
  return nullptr;
}

QEL_Allocator *ZOT_Resource_Factory::amh_response_handler_allocator() {
  return nullptr;
}

QEL_Allocator *ZOT_Resource_Factory::ami_response_handler_allocator() {
  return nullptr;
}

ZOT_ProtocolFactorySet *ZOT_Resource_Factory::get_protocol_factories() {
  return nullptr;
}

// Fails, in keeping with the null set from get_protocol_factories; a factory with protocols must
// override both.
int ZOT_Resource_Factory::init_protocol_factories() {
  return -1;
}

ZOT_Codeset_Manager *ZOT_Resource_Factory::codeset_manager() {
  return nullptr;
}

// Half the limit leaves handles for other uses; 1024 handles allow 512 cached transports, and an
// odd limit rounds down.
int ZOT_Resource_Factory::cache_maximum() const {
  return QEL::max_handles() / 2;
}

int ZOT_Resource_Factory::purge_percentage() const {
  return 0;
}

int ZOT_Resource_Factory::max_muxed_connections() const {
  return 0;
}

bool ZOT_Resource_Factory::refresh_IORTable() const {
  return false;
}

// Reports success without touching the arguments, so callers must initialise them;
// ZOT_Parser_Registry::open starts from null and 0 and treats that as failure.
int ZOT_Resource_Factory::get_parser_names(char **&, int &) {
  return 0;
}

QEL_Lock *ZOT_Resource_Factory::create_cached_connection_lock() {
  return nullptr;
}

int ZOT_Resource_Factory::locked_transport_cache() {
  return 0;
}

int ZOT_Resource_Factory::load_default_protocols() {
  return 0;
}
