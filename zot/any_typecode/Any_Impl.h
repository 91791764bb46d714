#ifndef ZOT_ANY_TYPECODE_ANY_IMPL_H
#define ZOT_ANY_TYPECODE_ANY_IMPL_H

// ZOT::Any_Impl: the reference-counted holder behind every CORBA::Any. It
// keeps the value's TypeCode and knows how to write the value; each holder
// class keeps one category of value. An Any is a pointer to one holder,
// shared by its copies.
//
// Extraction from an Any follows one scheme for every holder class: the
// Any's TypeCode must fit, a native holder must be exactly the holder class
// of the wanted type, and a value still held in CDR form is decoded once
// into a new holder that then replaces the Any's (see decode_held).

#include <cerrno>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>

#include "qel/Atomic_Op.h"
#include "qel/Thread_Mutex.h"
#include "zot/types/CORBA_Fwd.h"
#include "zot/types/Exception.h"
#include "zot/cdr/InputCDR.h"

namespace CORBA {
class Any;
class ValueBase;
class AbstractBase;
} // namespace CORBA

namespace ZOT {

class Any_Impl {
public:
  // Frees a held value (strings, references, heap objects); null values
  // are ignored.
  typedef void (*_zot_destructor)(void *);

  // The value's CDR form, without its TypeCode.
  virtual bool marshal_value(ZOT_OutputCDR &cdr) = 0;
  // Drops the TypeCode (and, in the holders that own one, the value); the
  // destructor does neither.
  virtual void free_value();
  virtual int _zot_byte_order() const;
  virtual void _add_ref();
  // free_value(), then delete, with the last reference.
  virtual void _remove_ref();
  // Reads a value into this holder; CORBA::NO_IMPLEMENT here.
  virtual void _zot_decode(ZOT_InputCDR &cdr);
  virtual bool to_object(CORBA::Object_ptr &obj) const;
  virtual bool to_value(CORBA::ValueBase *&value) const;
  virtual bool to_abstract_base(CORBA::AbstractBase *&obj) const;
  virtual ~Any_Impl();

  // The TypeCode, then the value.
  bool marshal(ZOT_OutputCDR &cdr);
  // A new reference.
  CORBA::TypeCode_ptr type() const;
  CORBA::TypeCode_ptr _zot_get_typecode() const { return type_; }
  // Keeps a new reference to `tc` instead of the old TypeCode.
  void type(CORBA::TypeCode_ptr tc);
  // Whether the value is kept as CDR bytes.
  bool encoded() const { return encoded_; }

  static void _zot_any_string_destructor(void *x);
  static void _zot_any_wstring_destructor(void *x);

protected:
  // One reference, owned by the creator; a new reference to `tc`.
  Any_Impl(_zot_destructor destructor, CORBA::TypeCode_ptr tc,
           bool encoded = false);
  Any_Impl(const Any_Impl &) = delete;
  Any_Impl &operator=(const Any_Impl &) = delete;

  // Drops one reference to a holder; the guard of a holder not yet handed
  // to an Any.
  struct Release {
    void operator()(Any_Impl *impl) const { impl->_remove_ref(); }
  };
  template <class Holder> using Holder_Ptr = std::unique_ptr<Holder, Release>;

  // A new holder made from `args` without throwing becomes the holder of
  // `any`. False, with errno ENOMEM and `any` unchanged, without memory.
  template <class Holder, typename... Args>
  static bool install(CORBA::Any &any, Args &&...args) {
    Holder *const impl = new (std::nothrow) Holder(std::forward<Args>(args)...);
    if (impl == nullptr) {
      errno = ENOMEM;
      return false;
    }
    replace(any, impl);
    return true;
  }

  // Where the value of an Any whose TypeCode passed the extraction's test
  // is: in a native holder of the wanted class (`found` points to it), in
  // a native holder of another class (`found` too), or possibly in CDR
  // form (an empty Any lands here too, and then has none).
  enum Location { wanted_holder, other_holder, cdr_form };
  static Location locate(const CORBA::Any &any, const std::type_info &wanted,
                         Any_Impl *&found);
  // The equivalence test most extractions make.
  static bool equivalent_type(const CORBA::Any &any, CORBA::TypeCode_ptr tc);

  // Reads an exception value into `e` through its decoder, the repository
  // id before it read and dropped when `with_id`; false, never a CORBA
  // exception, when either cannot be read.
  static bool decode_exception(ZOT_InputCDR &cdr, CORBA::Exception &e,
                               bool with_id);

  // free_value() of the holders that own their value: the value destructor
  // frees it, once.
  template <typename T> void free_owned(T *&value) {
    if (value_destructor_ != nullptr) {
      value_destructor_(const_cast<void *>(static_cast<const void *>(value)));
      value_destructor_ = nullptr;
    }
    Any_Impl::free_value();
    value = nullptr;
  }

  // The holder of `any`, or null when it is empty.
  static Any_Impl *holder(const CORBA::Any &any);
  // `any` takes over the reference `impl` carries. Extraction swaps the
  // holder of a const Any: the value it denotes stays the same.
  static void replace(const CORBA::Any &any, Any_Impl *impl);
  // The stream that keeps the CDR-held value of `any`, or null when `any`
  // holds no such value. Read from a copy: copies share the bytes.
  static const ZOT_InputCDR *held_cdr(const CORBA::Any &any);

  // The last steps of every extraction: `fresh` (taken over; null when it
  // could not be allocated) reads the value with `read(*fresh, cdr)`,
  // which returns false or raises on failure, and then becomes the holder
  // of `any`. False, with `any` unchanged and `fresh` freed, otherwise.
  // The caller catches CORBA exceptions.
  template <class Holder, class Read>
  static bool decode_from(ZOT_InputCDR &cdr, const CORBA::Any &any,
                          Holder *fresh, Read read) {
    Holder_Ptr<Holder> guard(fresh);
    if (fresh == nullptr) {
      errno = ENOMEM;
      return false;
    }
    if (!read(*fresh, cdr))
      return false;
    replace(any, guard.release());
    return true;
  }
  // The same from the value `any` keeps in CDR form; false when it keeps
  // none.
  template <class Holder, class Read>
  static bool decode_held(const CORBA::Any &any, Holder *fresh, Read read) {
    Holder_Ptr<Holder> guard(fresh);
    if (fresh == nullptr) {
      errno = ENOMEM;
      return false;
    }
    const ZOT_InputCDR *const held = held_cdr(any);
    if (held == nullptr)
      return false;
    ZOT_InputCDR cdr(*held);
    return decode_from(cdr, any, guard.release(), read);
  }

  // The extraction of the holders whose test is equivalence and whose
  // values are read with demarshal_value. `take(holder)` hands the value
  // of a Holder out; `make(tc)` makes an empty Holder for the value kept
  // in CDR form (null without memory).
  template <class Holder, class Make, class Take>
  static bool extract_value(const CORBA::Any &any, CORBA::TypeCode_ptr tc,
                            Make make, Take take) {
    try {
      if (!equivalent_type(any, tc))
        return false;
      Any_Impl *found = nullptr;
      switch (locate(any, typeid(Holder), found)) {
      case wanted_holder:
        take(*static_cast<Holder *>(found));
        return true;
      case other_holder:
        return false;
      case cdr_form:
        break;
      }
      Holder *const fresh = make(any_typecode(any));
      if (!decode_held(any, fresh, [](Holder &h, ZOT_InputCDR &cdr) {
            return h.demarshal_value(cdr);
          }))
        return false;
      take(*fresh);
      return true;
    } catch (const CORBA::Exception &) {
      return false;
    }
  }
  static CORBA::TypeCode_ptr any_typecode(const CORBA::Any &any);

  _zot_destructor value_destructor_;
  CORBA::TypeCode_ptr type_;
  bool const encoded_;

private:
  QEL_Atomic_Op<QEL_Thread_Mutex, unsigned long> refcount_;
};

} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_ANY_IMPL_H
