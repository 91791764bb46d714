/*
 * Builds the two kinds of output stream and forwards the question whether a value may be written.
 * A stream without a strategy never gets as far as ask_strategy(), because fragment_stream()
 * answers for it inline; the strategy is fixed at construction.
 */
#include "zot/OutputCDR.h"

#include "zot/GIOP_Fragmentation_Strategy.h"

ZOT_OutputCDR::ZOT_OutputCDR(size_t size, int byte_order,
                             QEL_Allocator *buffer_allocator,
                             QEL_Allocator *data_block_allocator,
                             QEL_Allocator *message_block_allocator,
                             size_t memcpy_tradeoff, CORBA::Octet major_version,
                             CORBA::Octet minor_version)
    : QEL_OutputCDR(size, byte_order, buffer_allocator, data_block_allocator,
                    message_block_allocator, memcpy_tradeoff, major_version,
                    minor_version),
      fragmentation_strategy_(nullptr) {}

ZOT_OutputCDR::ZOT_OutputCDR(
    char *data, size_t size, int byte_order, QEL_Allocator *buffer_allocator,
    QEL_Allocator *data_block_allocator, QEL_Allocator *message_block_allocator,
    size_t memcpy_tradeoff,
    ZOT_GIOP_Fragmentation_Strategy *fragmentation_strategy,
    CORBA::Octet major_version, CORBA::Octet minor_version)
    : QEL_OutputCDR(data, size, byte_order, buffer_allocator,
                    data_block_allocator, message_block_allocator,
                    memcpy_tradeoff, major_version, minor_version),
      fragmentation_strategy_(fragmentation_strategy) {}

// Requires a strategy, as the pointer is not tested here. The strategy receives the stream itself
// along with the size of the pending value, and a result other than 0 makes the insertion
// operators fail without writing the value.
bool ZOT_OutputCDR::ask_strategy(size_t pending_alignment,
                                 size_t pending_length) {
  return fragmentation_strategy_->fragment(*this, pending_alignment,
                                           pending_length) == 0;
}
