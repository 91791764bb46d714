#ifndef ZOT_SEQUENCE_DEFINITION_H
#define ZOT_SEQUENCE_DEFINITION_H

// The shape every IDL sequence type takes: a class derived from its
// template instance with the mapping's constructors, a virtual destructor
// and the deleter Any values use, plus a CDR insertion and extraction pair
// (defined with ZOT_DEFINE_SEQUENCE_CDR through the templates of
// Sequence_CDR_T.h).

#include "zot/types/CORBA_Fwd.h"

// The base may be a template instance whose arguments hold commas.
#define ZOT_DECLARE_SEQUENCE(NAME, ...)                                        \
  ZOT_DECLARE_SEQUENCE_CLASS(NAME, __VA_ARGS__)                                \
  [[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const NAME &seq);         \
  [[nodiscard]] bool operator>>(ZOT_InputCDR &strm, NAME &seq);

// The class alone, for a sequence that never travels (one of local
// references); it may be nested in a class.
#define ZOT_DECLARE_SEQUENCE_CLASS(NAME, ...)                                  \
  class NAME : public __VA_ARGS__ {                                            \
  public:                                                                      \
    typedef __VA_ARGS__ BASE;                                                  \
    NAME() = default;                                                          \
    explicit NAME(CORBA::ULong maximum) : BASE(maximum) {}                     \
    NAME(CORBA::ULong maximum, CORBA::ULong length, BASE::value_type *buffer,  \
         CORBA::Boolean release = false)                                       \
        : BASE(maximum, length, buffer, release) {}                            \
    NAME(const NAME &) = default;                                              \
    NAME &operator=(const NAME &) = default;                                   \
    virtual ~NAME() = default;                                                 \
    static void _zot_any_destructor(void *x) {                                 \
      delete static_cast<NAME *>(x);                                           \
    }                                                                          \
  };

#define ZOT_DEFINE_SEQUENCE_CDR(NAME)                                          \
  [[nodiscard]] bool operator<<(ZOT_OutputCDR &strm, const NAME &seq) {        \
    return ZOT::marshal_sequence(strm, seq);                                   \
  }                                                                            \
  [[nodiscard]] bool operator>>(ZOT_InputCDR &strm, NAME &seq) {               \
    return ZOT::demarshal_sequence(strm, seq);                                 \
  }

#endif // ZOT_SEQUENCE_DEFINITION_H
