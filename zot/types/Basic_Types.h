#ifndef ZOT_BASIC_TYPES_H
#define ZOT_BASIC_TYPES_H

// The IDL basic types of the CORBA module. Every width is fixed: these types
// are what the broker lays out in memory and puts on the wire, so none of
// them may follow the platform's `long`.

#include <cstdint>

#include "qel/CDR_Base.h"
#include "qel/CDR_LongDouble.h"

namespace CORBA {

typedef QEL_CDR::Boolean Boolean;
typedef QEL_CDR::Octet Octet;
typedef QEL_CDR::Char Char;
typedef QEL_CDR::WChar WChar;
typedef QEL_CDR::Short Short;
typedef QEL_CDR::UShort UShort;
typedef QEL_CDR::Long Long;
typedef QEL_CDR::ULong ULong;
typedef QEL_CDR::LongLong LongLong;
typedef QEL_CDR::ULongLong ULongLong;
typedef QEL_CDR::Float Float;
typedef QEL_CDR::Double Double;
typedef QEL_CDR::LongDouble LongDouble;

typedef Boolean &Boolean_out;
typedef Octet &Octet_out;
typedef Char &Char_out;
typedef WChar &WChar_out;
typedef Short &Short_out;
typedef UShort &UShort_out;
typedef Long &Long_out;
typedef ULong &ULong_out;
typedef LongLong &LongLong_out;
typedef ULongLong &ULongLong_out;
typedef Float &Float_out;
typedef Double &Double_out;
typedef LongDouble &LongDouble_out;

static_assert(sizeof(Short) == 2 && sizeof(UShort) == 2, "16-bit shorts");
static_assert(sizeof(Long) == 4 && sizeof(ULong) == 4, "32-bit longs");
static_assert(sizeof(LongLong) == 8 && sizeof(ULongLong) == 8,
              "64-bit long longs");
static_assert(sizeof(Float) == 4 && sizeof(Double) == 8, "IEEE widths");
static_assert(sizeof(LongDouble) == 16, "16-octet long double");
static_assert(sizeof(WChar) == 4, "4-octet wide characters");

} // namespace CORBA

#endif // ZOT_BASIC_TYPES_H
