#ifndef QEL_CONTROL_BLOCK_H
#define QEL_CONTROL_BLOCK_H

// The bookkeeping that a pool allocator keeps at the start of its memory
// pool, shared by every process that maps the pool and kept in its backing
// file. Two layouts: QEL_Control_Block with absolute 64-bit addresses (every
// process maps the pool at one address; a pool file is shared only between
// processes of the same build), and QEL_PI_Control_Block with based pointers
// (the pool may be mapped anywhere; its regions stay under 2 GiB).
//
// A block handed out is a header (one allocation unit) followed by the
// caller's memory; free blocks form a circular list in address order whose
// anchor is the control block's base header (size 0). Name nodes carry their
// NUL-terminated name right after the node, in the same allocation.

#include <cstddef>
#include <cstdint>

#include "qel/Based_Pointer_T.h"

struct QEL_Control_Block {
  template <class T> using Pointer = QEL_Plain_Pointer<T>;
  // How far from the control block its pointers reach.
  static constexpr intptr_t max_span = INTPTR_MAX;

  struct QEL_Malloc_Header {
    Pointer<QEL_Malloc_Header> next_block_;
    uint32_t size_ = 0; // in units, the header included
    uint32_t fill_ = 0;
  };

  struct QEL_Name_Node {
    Pointer<char> name_;
    Pointer<char> pointer_; // the bound value
    Pointer<QEL_Name_Node> next_;
    Pointer<QEL_Name_Node> prev_;
  };

  int32_t ref_counter_;
  uint32_t fill0_;
  Pointer<QEL_Name_Node> name_head_;
  Pointer<QEL_Malloc_Header> freep_; // the rover
  // Where the block was laid out: the pool is usable only there.
  uint64_t base_address_;
  char lock_name_[240]; // reserved
  QEL_Malloc_Header base_;

  void record_base() { base_address_ = reinterpret_cast<uintptr_t>(this); }
  bool at_recorded_base() const {
    return base_address_ == reinterpret_cast<uintptr_t>(this);
  }
};

static_assert(sizeof(QEL_Control_Block::QEL_Malloc_Header) == 16,
              "a plain block header is one 16-byte unit");
static_assert(sizeof(QEL_Control_Block::QEL_Name_Node) == 32,
              "a plain name node is four 64-bit words");
static_assert(offsetof(QEL_Control_Block, name_head_) == 8 &&
                  offsetof(QEL_Control_Block, freep_) == 16 &&
                  offsetof(QEL_Control_Block, base_address_) == 24 &&
                  offsetof(QEL_Control_Block, lock_name_) == 32 &&
                  offsetof(QEL_Control_Block, base_) == 272,
              "plain control block layout");
static_assert(sizeof(QEL_Control_Block) == 288,
              "the plain control block fills 18 units");

struct QEL_PI_Control_Block {
  template <class T> using Pointer = QEL_Based_Pointer<T>;
  // How far from the control block its pointers reach.
  static constexpr intptr_t max_span = INT32_MAX;

  struct QEL_Malloc_Header {
    Pointer<QEL_Malloc_Header> next_block_;
    uint32_t size_ = 0; // in units, the header included
    char fill_[12] = {};
  };

  struct QEL_Name_Node {
    Pointer<char> name_;
    Pointer<char> pointer_; // the bound value
    Pointer<QEL_Name_Node> next_;
    Pointer<QEL_Name_Node> prev_;
  };

  int32_t ref_counter_;
  Pointer<QEL_Name_Node> name_head_;
  Pointer<QEL_Malloc_Header> freep_; // the rover
  char lock_name_[256];              // reserved
  char fill_[4];
  QEL_Malloc_Header base_;

  // Based pointers are right wherever the pool is mapped. Each one also
  // holds its own place in the block: a block laid out otherwise (by the
  // plain layout, say) does not pass for this one.
  void record_base() {}
  bool at_recorded_base() const {
    return name_head_.base_offset() == offset_of(&name_head_) &&
           freep_.base_offset() == offset_of(&freep_) &&
           base_.next_block_.base_offset() == offset_of(&base_.next_block_);
  }

private:
  int32_t offset_of(const void *field) const {
    return static_cast<int32_t>(static_cast<const char *>(field) -
                                reinterpret_cast<const char *>(this));
  }
};

static_assert(sizeof(QEL_PI_Control_Block::QEL_Malloc_Header) == 24,
              "a position-independent block header is one 24-byte unit");
static_assert(sizeof(QEL_PI_Control_Block::QEL_Name_Node) == 32,
              "a position-independent name node is four based pointers");
static_assert(offsetof(QEL_PI_Control_Block, name_head_) == 4 &&
                  offsetof(QEL_PI_Control_Block, freep_) == 12 &&
                  offsetof(QEL_PI_Control_Block, lock_name_) == 20 &&
                  offsetof(QEL_PI_Control_Block, base_) == 280,
              "position-independent control block layout");
static_assert(sizeof(QEL_PI_Control_Block) == 304,
              "the position-independent control block is 304 bytes");

#endif
