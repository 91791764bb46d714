#ifndef QEL_SIZECDR_H
#define QEL_SIZECDR_H

// Counts the octets that values would take in CDR without writing them.
// It shares every encoding rule with QEL_OutputCDR (QEL_CDR_Writer_T): only
// the primitive placements differ, which here advance a position.

#include <cstddef>
#include <cstdint>

#include "qel/OutputCDR.h"

class QEL_SizeCDR : public QEL_CDR_Writer_T<QEL_SizeCDR> {
public:
  // No code-set hooks: characters are counted by the built-in rules.
  static constexpr bool CODESET_TRANSLATORS = false;

  explicit QEL_SizeCDR(QEL_CDR::Octet major_version = 1,
                       QEL_CDR::Octet minor_version = 2)
      : major_version_(major_version), minor_version_(minor_version) {}

  // Pads the position to `align` (a power of two) and adds `size`. A total
  // beyond 32 bits cannot be represented: the good bit becomes false.
  void adjust(size_t size, size_t align) { adjust_i(size, align); }
  void adjust(size_t size) { adjust_i(size, size); }

  [[nodiscard]] bool write_1(const QEL_CDR::Octet *) { return counted(1, 1); }
  [[nodiscard]] bool write_2(const QEL_CDR::UShort *) { return counted(2, 2); }
  [[nodiscard]] bool write_4(const QEL_CDR::ULong *) { return counted(4, 4); }
  [[nodiscard]] bool write_8(const QEL_CDR::ULongLong *) {
    return counted(8, 8);
  }
  [[nodiscard]] bool write_16(const QEL_CDR::LongDouble *) {
    return counted(16, 8);
  }
  [[nodiscard]] bool write_array(const void *, size_t size, size_t align,
                                 QEL_CDR::ULong length) {
    return length == 0 || counted(size * length, align);
  }

  // The position reached so far.
  size_t total_length() const { return size_; }
  size_t size() const { return size_; }
  bool good_bit() const { return good_bit_; }

  void get_version(QEL_CDR::Octet &major, QEL_CDR::Octet &minor) const {
    major = major_version_;
    minor = minor_version_;
  }
  void set_version(QEL_CDR::Octet major, QEL_CDR::Octet minor) {
    major_version_ = major;
    minor_version_ = minor;
  }

private:
  friend class QEL_CDR_Writer_T<QEL_SizeCDR>;

  // False only when the size cannot be represented.
  bool adjust_i(size_t size, size_t align);
  [[nodiscard]] bool counted(size_t size, size_t align) {
    return adjust_i(size, align);
  }
  // A string's octets and its terminating zero.
  [[nodiscard]] bool write_text(QEL_CDR::ULong length, const QEL_CDR::Char *) {
    return counted(size_t{length} + 1, 1);
  }
  [[nodiscard]] bool write_wchar_units(const QEL_CDR::WChar *,
                                       QEL_CDR::ULong length, size_t width,
                                       size_t align, bool) {
    return counted(size_t{length} * width, align);
  }

  bool good_bit_ = true;
  uint32_t size_ = 0;
  QEL_CDR::Octet major_version_;
  QEL_CDR::Octet minor_version_;
};

inline bool QEL_SizeCDR::adjust_i(size_t size, size_t align) {
  if (align == 0 || (align & (align - 1)) != 0) {
    good_bit_ = false;
    errno = EINVAL;
    return false;
  }
  const uint64_t total =
      uint64_t{size_} + QEL_CDR::padding(size_, align) + size;
  if (total > UINT32_MAX) {
    good_bit_ = false;
    errno = EOVERFLOW;
    return false;
  }
  size_ = static_cast<uint32_t>(total);
  return true;
}

extern template class QEL_CDR_Writer_T<QEL_SizeCDR>;

#endif
