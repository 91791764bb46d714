#ifndef ZOT_MMAP_ALLOCATOR_H
#define ZOT_MMAP_ALLOCATOR_H

// The allocator of output buffers that can be sent with sendfile.
//
// Built so far: buffers from the heap, so that selecting it works; the
// memory-mapped pool (and with it sendfile) arrives with the transport.

#include "qel/Allocator.h"

class ZOT_MMAP_Allocator : public QEL_New_Allocator {
public:
  ZOT_MMAP_Allocator() = default;
};

#endif // ZOT_MMAP_ALLOCATOR_H
