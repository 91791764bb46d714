#include "qel/CDR_Base.h"

#include <cerrno>

#include "qel/Message_Block.h"

namespace {

// The growth step after `size`: doubling below the exponential limit,
// linear chunks from there on.
size_t step(size_t size) {
  return size < QEL_CDR::EXP_GROWTH_MAX ? size * 2
                                        : size + QEL_CDR::LINEAR_GROWTH_CHUNK;
}

// Appends `n` octets to `mb`; the source may lie in mb's own buffer.
int append(QEL_Message_Block *mb, const char *from, size_t n) {
  if (mb->space() < n) {
    errno = ENOSPC;
    return -1;
  }
  if (n != 0 && from != mb->wr_ptr())
    std::memmove(mb->wr_ptr(), from, n);
  mb->wr_ptr(n);
  return 0;
}

} // namespace

size_t QEL_CDR::first_size(size_t minsize) {
  if (minsize == 0)
    return DEFAULT_BUFSIZE;
  if (minsize > EXP_GROWTH_MAX) {
    // Past the exponential part every size is a multiple of the chunk.
    const size_t chunks = minsize / LINEAR_GROWTH_CHUNK +
                          (minsize % LINEAR_GROWTH_CHUNK != 0 ? 1 : 0);
    return chunks * LINEAR_GROWTH_CHUNK;
  }
  size_t size = DEFAULT_BUFSIZE;
  while (size < minsize)
    size = step(size);
  return size;
}

size_t QEL_CDR::next_size(size_t minsize) {
  const size_t size = first_size(minsize);
  return size == minsize ? step(size) : size;
}

// Four elements per round: the loads and stores are independent, so the
// compiler turns the loop into word-wide swaps.
void QEL_CDR::swap_2_array(const char *orig, char *target, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    swap_2(orig + 2 * i, target + 2 * i);
    swap_2(orig + 2 * i + 2, target + 2 * i + 2);
    swap_2(orig + 2 * i + 4, target + 2 * i + 4);
    swap_2(orig + 2 * i + 6, target + 2 * i + 6);
  }
  for (; i < n; ++i)
    swap_2(orig + 2 * i, target + 2 * i);
}

void QEL_CDR::swap_4_array(const char *orig, char *target, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    swap_4(orig + 4 * i, target + 4 * i);
    swap_4(orig + 4 * i + 4, target + 4 * i + 4);
    swap_4(orig + 4 * i + 8, target + 4 * i + 8);
    swap_4(orig + 4 * i + 12, target + 4 * i + 12);
  }
  for (; i < n; ++i)
    swap_4(orig + 4 * i, target + 4 * i);
}

void QEL_CDR::swap_8_array(const char *orig, char *target, size_t n) {
  for (size_t i = 0; i < n; ++i)
    swap_8(orig + 8 * i, target + 8 * i);
}

void QEL_CDR::swap_16_array(const char *orig, char *target, size_t n) {
  for (size_t i = 0; i < n; ++i)
    swap_16(orig + 16 * i, target + 16 * i);
}

void QEL_CDR::mb_align(QEL_Message_Block *mb) {
  char *const start = ptr_align_binary(mb->base(), MAX_ALIGNMENT);
  mb->rd_ptr(start);
  mb->wr_ptr(start);
}

int QEL_CDR::grow(QEL_Message_Block *mb, size_t minsize) {
  const size_t wanted = first_size(minsize + MAX_ALIGNMENT);
  if (mb->size() >= wanted)
    return 0;
  QEL_Data_Block *const old_db = mb->data_block();
  if (old_db == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Never smaller than the octets kept plus the room to align them.
  const size_t length = mb->length();
  const size_t kept = first_size(length + MAX_ALIGNMENT);
  QEL_Data_Block *const db =
      old_db->clone_nocopy(0, wanted > kept ? wanted : kept);
  if (db == nullptr)
    return -1;
  char *const start = ptr_align_binary(db->base(), MAX_ALIGNMENT);
  if (length != 0)
    std::memcpy(start, mb->rd_ptr(), length);
  mb->data_block(db); // releases the old one unless mb is a view
  mb->rd_ptr(start);
  mb->wr_ptr(start + length);
  mb->clr_flags(QEL_Message_Block::DONT_DELETE);
  return 0;
}

size_t QEL_CDR::total_length(const QEL_Message_Block *begin,
                             const QEL_Message_Block *end) {
  size_t total = 0;
  for (const QEL_Message_Block *i = begin; i != nullptr && i != end;
       i = i->cont())
    total += i->length();
  return total;
}

int QEL_CDR::consolidate(QEL_Message_Block *dst, const QEL_Message_Block *src) {
  if (src == nullptr)
    return 0;
  // Read before dst moves: src may be dst itself.
  const size_t head_length = src->length();
  const size_t total = total_length(src, nullptr);
  const size_t src_phase =
      reinterpret_cast<uintptr_t>(src->rd_ptr()) % MAX_ALIGNMENT;
  // Room for the octets after dst's read position too, so that appending
  // from a read position other than the start cannot run out of space.
  const size_t offset = static_cast<size_t>(dst->rd_ptr() - dst->base());
  const size_t needed = first_size(total + MAX_ALIGNMENT);
  const size_t reach = offset + MAX_ALIGNMENT + total;
  if (dst->size(needed > reach ? needed : first_size(reach)) == -1)
    return -1;
  const size_t dst_phase =
      reinterpret_cast<uintptr_t>(dst->rd_ptr()) % MAX_ALIGNMENT;
  const size_t shift = (src_phase + MAX_ALIGNMENT - dst_phase) % MAX_ALIGNMENT;
  dst->rd_ptr(shift);
  dst->wr_ptr(dst->rd_ptr());
  for (const QEL_Message_Block *i = src; i != nullptr; i = i->cont()) {
    const size_t n = i == src ? head_length : i->length();
    if (append(dst, i->rd_ptr(), n) == -1)
      return -1;
  }
  return 0;
}
