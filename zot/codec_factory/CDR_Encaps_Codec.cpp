#include "zot/codec_factory/CDR_Encaps_Codec.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "qel/Message_Block.h"
#include "zot/cdr/InputCDR.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/types/ORB_Constants.h"
#include "zot/types/SystemException.h"
#include "zot/any_typecode/TypeCode_Constants.h"
#include "zot/any_typecode/Unknown_IDL_Type.h"
#include "zot/codec_factory/CodecFactory_Loader.h"

namespace {

[[noreturn]] void no_memory() {
  throw CORBA::NO_MEMORY(CORBA::SystemException::_zot_minor_code(
                             ZOT::UNKNOWN_LOCATION_CODE, ENOMEM),
                         CORBA::COMPLETED_NO);
}

[[noreturn]] void marshal_failed() {
  throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
}

CORBA::Any *new_any() {
  CORBA::Any *const any = new (std::nothrow) CORBA::Any;
  if (any == nullptr)
    no_memory();
  return any;
}

} // namespace

// The input side: a stream over an aligned copy, in the byte order its
// first octet names.
class ZOT_CDR_Encaps_Codec::Encapsulation {
public:
  Encapsulation(const ZOT_CDR_Encaps_Codec &codec, const CORBA::OctetSeq &data)
      : copy_(data),
        cdr_(copy_.block.data_block(), QEL_Message_Block::DONT_DELETE,
             copy_.start(), copy_.end(), QEL_CDR::BYTE_ORDER_NATIVE,
             codec.major_, codec.minor_, codec.orb_core_) {
    cdr_.char_translator(codec.char_translator_);
    cdr_.wchar_translator(codec.wchar_translator_);
    CORBA::Octet order = 0;
    if (!cdr_.read_octet(order))
      throw FormatMismatch();
    cdr_.reset_byte_order(order == 0 ? QEL_CDR::BYTE_ORDER_BIG_ENDIAN
                                     : QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  }

  ZOT_InputCDR &cdr() { return cdr_; }

private:
  // The octets copied to an 8-byte boundary, so that a stream over them
  // counts alignment from the byte-order octet whatever the address of the
  // caller's sequence.
  struct Aligned_Copy {
    explicit Aligned_Copy(const CORBA::OctetSeq &data)
        : block(static_cast<size_t>(data.length()) + 16) {
      if (block.base() == nullptr)
        no_memory();
      QEL_CDR::mb_align(&block);
      if (data.length() != 0)
        std::memcpy(block.wr_ptr(), data.get_buffer(), data.length());
      block.wr_ptr(data.length());
    }
    size_t start() const {
      return static_cast<size_t>(block.rd_ptr() - block.base());
    }
    size_t end() const {
      return static_cast<size_t>(block.wr_ptr() - block.base());
    }

    QEL_Message_Block block;
  };

  Aligned_Copy copy_;
  ZOT_InputCDR cdr_;
};

ZOT_CDR_Encaps_Codec::ZOT_CDR_Encaps_Codec(
    CORBA::Octet major, CORBA::Octet minor, ZOT_ORB_Core *orb_core,
    QEL_Char_Codeset_Translator *char_translator,
    QEL_WChar_Codeset_Translator *wchar_translator)
    : major_(major), minor_(minor), orb_core_(orb_core),
      char_translator_(char_translator), wchar_translator_(wchar_translator) {}

CORBA::OctetSeq *ZOT_CDR_Encaps_Codec::encode(const CORBA::Any &data) {
  check_type_for_encoding(data);
  ZOT_OutputCDR cdr(0, QEL_CDR::BYTE_ORDER_NATIVE, nullptr, nullptr, nullptr,
                    QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, major_, minor_);
  start(cdr);
  if (!cdr.good_bit() || !(cdr << data))
    marshal_failed();
  return octets(cdr);
}

CORBA::Any *ZOT_CDR_Encaps_Codec::decode(const CORBA::OctetSeq &data) {
  Encapsulation in(*this, data);
  std::unique_ptr<CORBA::Any> any(new_any());
  if (!(in.cdr() >> *any))
    throw FormatMismatch();
  return any.release();
}

CORBA::OctetSeq *ZOT_CDR_Encaps_Codec::encode_value(const CORBA::Any &data) {
  check_type_for_encoding(data);
  ZOT_OutputCDR cdr(0, QEL_CDR::BYTE_ORDER_NATIVE, nullptr, nullptr, nullptr,
                    QEL_DEFAULT_CDR_MEMCPY_TRADEOFF, major_, minor_);
  start(cdr);
  if (!cdr.good_bit())
    marshal_failed();
  ZOT::Any_Impl *const impl = data.impl();
  if (impl == nullptr)
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  // A value kept as bytes is copied from a copy of the holder's stream
  // (Unknown_IDL_Type::marshal_value): the holder may be shared with other
  // Anys and its read position must not move.
  if (impl->encoded() && dynamic_cast<ZOT::Unknown_IDL_Type *>(impl) == nullptr)
    throw CORBA::INTERNAL(0, CORBA::COMPLETED_NO);
  if (!impl->marshal_value(cdr) || !cdr.good_bit())
    marshal_failed();
  return octets(cdr);
}

CORBA::Any *ZOT_CDR_Encaps_Codec::decode_value(const CORBA::OctetSeq &data,
                                               CORBA::TypeCode_ptr tc) {
  Encapsulation in(*this, data);
  std::unique_ptr<CORBA::Any> any(new_any());
  ZOT::Unknown_IDL_Type *const impl =
      new (std::nothrow) ZOT::Unknown_IDL_Type(tc);
  if (impl == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  any->replace(impl);
  try {
    impl->_zot_decode(in.cdr());
  } catch (const CORBA::NO_MEMORY &) {
    errno = ENOMEM;
    return nullptr;
  } catch (const CORBA::SystemException &) {
    // Bytes that do not hold a value of the type: never a partial value.
    throw FormatMismatch();
  }
  return any.release();
}

void ZOT_CDR_Encaps_Codec::check_type_for_encoding(
    const CORBA::Any &data) const {
  // Wide strings have no GIOP 1.0 encoding; only the Any's own type is
  // looked at.
  if (major_ != 1 || minor_ != 0)
    return;
  CORBA::TypeCode_var const tc(data.type());
  if (tc->equivalent(CORBA::_tc_wstring))
    throw InvalidTypeForEncoding();
}

void ZOT_CDR_Encaps_Codec::start(ZOT_OutputCDR &cdr) const {
  cdr.char_translator(char_translator_);
  cdr.wchar_translator(wchar_translator_);
  // A failed write clears the good bit, which the callers test.
  (void)cdr.write_octet(QEL_CDR::BYTE_ORDER_NATIVE);
}

CORBA::OctetSeq *ZOT_CDR_Encaps_Codec::octets(const ZOT_OutputCDR &cdr) {
  const size_t total = cdr.total_length();
  if (total > std::numeric_limits<CORBA::ULong>::max())
    marshal_failed();
  std::unique_ptr<CORBA::OctetSeq> seq(new (std::nothrow) CORBA::OctetSeq);
  CORBA::Octet *const buffer = new (std::nothrow) CORBA::Octet[total];
  if (seq == nullptr || buffer == nullptr) {
    delete[] buffer;
    no_memory();
  }
  CORBA::Octet *to = buffer;
  for (const QEL_Message_Block *b = cdr.begin(); b != nullptr; b = b->cont()) {
    if (b->length() != 0)
      std::memcpy(to, b->rd_ptr(), b->length());
    to += b->length();
  }
  const CORBA::ULong length = static_cast<CORBA::ULong>(total);
  seq->replace(length, length, buffer, true);
  return seq.release();
}

// Any unit of the library registers the loader.
namespace {
const int ZOT_Requires_CodecFactory_Initializer =
    ZOT_CodecFactory_Loader::Initializer();
} // namespace
