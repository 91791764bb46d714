#ifndef ZOT_SEQUENCE_CDR_T_H
#define ZOT_SEQUENCE_CDR_T_H

// Writing sequences to a broker output stream and reading them from a
// broker input stream.
//
// Writing: the fragmentation hook, the length, then the elements (basic
// values as array writes cut at the fragment's maximum, strings each as a
// lone string, references and structs each with their own insertion).
//
// Reading: the length is checked against the octets left in the stream
// before anything is allocated (whatever the element size: no count larger
// than the received data is ever allocated for); the elements are read
// into a new sequence that replaces the target only when all of it was
// read, so a failure leaves the target as it was.

#include <type_traits>

#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/sequences/Unbounded_Basic_String_Sequence_T.h"
#include "zot/sequences/Unbounded_Object_Reference_Sequence_T.h"
#include "zot/sequences/Unbounded_Value_Sequence_T.h"

namespace ZOT {
namespace details {

// The array operations of the basic element types, cut into fragments
// like any value; other element types (structs) go one by one through
// their own operators.
template <typename T> struct cdr_array { static constexpr bool basic = false; };

#define ZOT_CDR_ARRAY(TYPE, NAME)                                              \
  template <> struct cdr_array<TYPE> {                                         \
    static constexpr bool basic = true;                                        \
    [[nodiscard]] static bool write(ZOT_OutputCDR &strm, const TYPE *x,        \
                                    CORBA::ULong n) {                          \
      return strm.write_in_parts(n, 1, 1, [&strm, x](size_t at, size_t k) {    \
        return strm.write_##NAME##_array(x + at,                               \
                                         static_cast<CORBA::ULong>(k));        \
      });                                                                      \
    }                                                                          \
    [[nodiscard]] static bool read(ZOT_InputCDR &strm, TYPE *x,                \
                                   CORBA::ULong n) {                           \
      return strm.read_##NAME##_array(x, n);                                   \
    }                                                                          \
  };
// Numbers may go out from the caller's own array (see
// write_array_by_reference).
#define ZOT_CDR_NUMBER_ARRAY(TYPE, NAME, ALIGN)                                \
  template <> struct cdr_array<TYPE> {                                         \
    static constexpr bool basic = true;                                        \
    [[nodiscard]] static bool write(ZOT_OutputCDR &strm, const TYPE *x,        \
                                    CORBA::ULong n) {                          \
      return strm.write_array_in_parts(x, sizeof(TYPE), ALIGN, n);             \
    }                                                                          \
    [[nodiscard]] static bool read(ZOT_InputCDR &strm, TYPE *x,                \
                                   CORBA::ULong n) {                           \
      return strm.read_##NAME##_array(x, n);                                   \
    }                                                                          \
  };
ZOT_CDR_ARRAY(CORBA::Boolean, boolean)
ZOT_CDR_ARRAY(CORBA::Char, char)
ZOT_CDR_NUMBER_ARRAY(CORBA::Short, short, 2)
ZOT_CDR_NUMBER_ARRAY(CORBA::UShort, ushort, 2)
ZOT_CDR_NUMBER_ARRAY(CORBA::Long, long, 4)
ZOT_CDR_NUMBER_ARRAY(CORBA::ULong, ulong, 4)
ZOT_CDR_NUMBER_ARRAY(CORBA::LongLong, longlong, 8)
ZOT_CDR_NUMBER_ARRAY(CORBA::ULongLong, ulonglong, 8)
ZOT_CDR_NUMBER_ARRAY(CORBA::Float, float, 4)
ZOT_CDR_NUMBER_ARRAY(CORBA::Double, double, 8)
ZOT_CDR_NUMBER_ARRAY(CORBA::LongDouble, longdouble, 8)
#undef ZOT_CDR_NUMBER_ARRAY
#undef ZOT_CDR_ARRAY

// In GIOP 1.2 every wide character of a sequence carries its own length
// octet, as a lone wchar does (only a wstring's characters go without):
// the elements go one by one there.
template <> struct cdr_array<CORBA::WChar> {
  static constexpr bool basic = true;
  template <class Stream> static bool giop_1_2(const Stream &strm) {
    CORBA::Octet major = 0;
    CORBA::Octet minor = 0;
    strm.get_version(major, minor);
    return major == 1 && minor >= 2;
  }
  [[nodiscard]] static bool write(ZOT_OutputCDR &strm, const CORBA::WChar *x,
                                  CORBA::ULong n) {
    if (!giop_1_2(strm))
      return strm.write_wchar_array(x, n);
    for (CORBA::ULong i = 0; i < n; ++i)
      if (!strm.write_wchar(x[i]))
        return false;
    return true;
  }
  [[nodiscard]] static bool read(ZOT_InputCDR &strm, CORBA::WChar *x,
                                 CORBA::ULong n) {
    if (!giop_1_2(strm))
      return strm.read_wchar_array(x, n);
    for (CORBA::ULong i = 0; i < n; ++i)
      if (!strm.read_wchar(x[i]))
        return false;
    return true;
  }
};

[[nodiscard]] inline bool write_length(ZOT_OutputCDR &strm,
                                       CORBA::ULong length) {
  return strm.fragment_stream(4, 4) && strm.write_ulong(length);
}

// The count of a sequence about to be read: false when it cannot be read
// or is larger than the octets left.
[[nodiscard]] inline bool read_length(ZOT_InputCDR &strm,
                                      CORBA::ULong &length) {
  return strm.read_ulong(length) && strm.good_bit() && length <= strm.length();
}

} // namespace details

template <typename T>
[[nodiscard]] bool marshal_sequence(ZOT_OutputCDR &strm,
                                    const unbounded_value_sequence<T> &source) {
  const CORBA::ULong length = source.length();
  if (!details::write_length(strm, length))
    return false;
  if constexpr (details::cdr_array<T>::basic) {
    if (length == 0)
      return true;
    // A sequence without storage gets its buffer first, as get_buffer()
    // gives it.
    const T *buffer = source.get_buffer();
    if (buffer == nullptr)
      buffer = const_cast<unbounded_value_sequence<T> &>(source).get_buffer();
    return details::cdr_array<T>::write(strm, buffer, length);
  } else {
    for (CORBA::ULong i = 0; i < length; ++i)
      if (!(strm << source[i]))
        return false;
    return true;
  }
}

// The `length` elements after a length already read.
template <typename T>
[[nodiscard]] bool demarshal_elements(ZOT_InputCDR &strm, CORBA::ULong length,
                                      unbounded_value_sequence<T> &target) {
  unbounded_value_sequence<T> tmp(length);
  tmp.length(length);
  if constexpr (details::cdr_array<T>::basic) {
    if (!details::cdr_array<T>::read(strm, tmp.get_buffer(), length))
      return false;
  } else {
    for (CORBA::ULong i = 0; i < length; ++i)
      if (!(strm >> tmp[i]))
        return false;
  }
  tmp.swap(target);
  return true;
}

template <typename T>
[[nodiscard]] bool demarshal_sequence(ZOT_InputCDR &strm,
                                      unbounded_value_sequence<T> &target) {
  CORBA::ULong length = 0;
  return details::read_length(strm, length) &&
         demarshal_elements(strm, length, target);
}

template <typename charT>
[[nodiscard]] bool
marshal_sequence(ZOT_OutputCDR &strm,
                 const unbounded_basic_string_sequence<charT> &source) {
  const CORBA::ULong length = source.length();
  if (!details::write_length(strm, length))
    return false;
  for (CORBA::ULong i = 0; i < length; ++i) {
    const charT *const s = source[i];
    bool written;
    if constexpr (std::is_same<charT, CORBA::Char>::value) {
      // Offered, and cut when it may not fit, as any string.
      written = strm << s;
    } else {
      const size_t n =
          s != nullptr ? details::string_traits_base<charT>::length(s) : 0;
      written = strm.fragment_stream(4, 4) &&
                strm.write_wstring(static_cast<CORBA::ULong>(n), s);
    }
    if (!written || !strm.good_bit())
      return false;
  }
  return true;
}

template <typename charT>
[[nodiscard]] bool
demarshal_sequence(ZOT_InputCDR &strm,
                   unbounded_basic_string_sequence<charT> &target) {
  CORBA::ULong length = 0;
  if (!details::read_length(strm, length))
    return false;
  unbounded_basic_string_sequence<charT> tmp(length);
  tmp.length(length);
  for (CORBA::ULong i = 0; i < length; ++i) {
    charT *s = nullptr;
    bool read;
    if constexpr (std::is_same<charT, CORBA::Char>::value)
      read = strm.read_string(s);
    else
      read = strm.read_wstring(s);
    if (!read)
      return false;
    tmp[i] = s;
  }
  tmp.swap(target);
  return true;
}

template <typename OBJECT, typename VAR>
[[nodiscard]] bool marshal_sequence(
    ZOT_OutputCDR &strm,
    const unbounded_object_reference_sequence<OBJECT, VAR> &source) {
  const CORBA::ULong length = source.length();
  if (!details::write_length(strm, length))
    return false;
  for (CORBA::ULong i = 0; i < length; ++i)
    if (!Objref_Traits<OBJECT>::marshal(source[i], strm))
      return false;
  return true;
}

template <typename OBJECT, typename VAR>
[[nodiscard]] bool
demarshal_sequence(ZOT_InputCDR &strm,
                   unbounded_object_reference_sequence<OBJECT, VAR> &target) {
  CORBA::ULong length = 0;
  if (!details::read_length(strm, length))
    return false;
  unbounded_object_reference_sequence<OBJECT, VAR> tmp(length);
  tmp.length(length);
  for (CORBA::ULong i = 0; i < length; ++i)
    if (!(strm >> tmp[i].inout()))
      return false;
  tmp.swap(target);
  return true;
}

// Octets: a shared block is chained into the output (large blocks by
// reference); received octets share the stream's block when the stream
// allows it (see the definition).
[[nodiscard]] bool
marshal_sequence(ZOT_OutputCDR &strm,
                 const unbounded_value_sequence<CORBA::Octet> &source);
[[nodiscard]] bool
demarshal_sequence(ZOT_InputCDR &strm,
                   unbounded_value_sequence<CORBA::Octet> &target);
// As marshal_sequence, but octets the sequence owns are handed to the
// stream (write_octets_given), leaving it empty: a long run then goes out
// from its own memory instead of being copied.
[[nodiscard]] bool
marshal_sequence_given(ZOT_OutputCDR &strm,
                       unbounded_value_sequence<CORBA::Octet> &source);

} // namespace ZOT

#endif // ZOT_SEQUENCE_CDR_T_H
