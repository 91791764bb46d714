#ifndef QEL_BASED_POINTER_T_H
#define QEL_BASED_POINTER_T_H

// Pointers stored inside shared memory.
//
// QEL_Based_Pointer<T> is position-independent: two signed 32-bit words, the
// target and the pointer's own position, both relative to the base of the
// region that holds it. Its value is its own address minus its position plus
// the target, so it stays right wherever the region is mapped (regions under
// 2 GiB). A target of -1 is null. It must not be copied as bytes out of its
// region: its value depends on where it lives.
//
// QEL_Plain_Pointer<T> is an absolute address in a fixed 64-bit word: every
// process must map the region at one address.

#include <cstdint>

template <class T> class QEL_Based_Pointer {
public:
  QEL_Based_Pointer() = default;
  QEL_Based_Pointer(const QEL_Based_Pointer &) = delete;
  QEL_Based_Pointer &operator=(const QEL_Based_Pointer &) = delete;

  // Points at `p` (null allowed), relative to `base`, the start of the
  // region that holds this pointer. False, changing nothing, when either
  // distance does not fit the 32-bit words.
  bool set(const T *p, const void *base) {
    int32_t position = 0;
    int32_t target = -1;
    if (!distance(this, base, position) ||
        (p != nullptr && (!distance(p, base, target) || target == -1)))
      return false;
    base_offset_ = position;
    target_ = target;
    return true;
  }

  T *get() const {
    if (target_ == -1)
      return nullptr;
    const intptr_t base = reinterpret_cast<intptr_t>(this) - base_offset_;
    return reinterpret_cast<T *>(base + target_);
  }

  T *operator->() const { return get(); }

  int32_t target() const { return target_; }
  int32_t base_offset() const { return base_offset_; }

private:
  static bool distance(const void *p, const void *base, int32_t &out) {
    const intptr_t d =
        reinterpret_cast<intptr_t>(p) - reinterpret_cast<intptr_t>(base);
    if (d < INT32_MIN || d > INT32_MAX)
      return false;
    out = static_cast<int32_t>(d);
    return true;
  }

  int32_t target_ = -1;
  int32_t base_offset_ = 0;
};

static_assert(sizeof(QEL_Based_Pointer<char>) == 8,
              "a based pointer is two 32-bit words in shared memory");

template <class T> class QEL_Plain_Pointer {
public:
  QEL_Plain_Pointer() = default;
  QEL_Plain_Pointer(const QEL_Plain_Pointer &) = delete;
  QEL_Plain_Pointer &operator=(const QEL_Plain_Pointer &) = delete;

  // The base is not needed: the address is absolute.
  bool set(const T *p, const void * /* base */) {
    address_ = reinterpret_cast<uintptr_t>(p);
    return true;
  }
  T *get() const { return reinterpret_cast<T *>(address_); }
  T *operator->() const { return get(); }

private:
  uint64_t address_ = 0;
};

static_assert(sizeof(uintptr_t) <= sizeof(uint64_t),
              "an address must fit the 64-bit word of a plain pointer");
static_assert(sizeof(QEL_Plain_Pointer<char>) == 8,
              "a plain pointer is one 64-bit word in shared memory");

#endif
