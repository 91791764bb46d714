#ifndef ZOT_PORTABLE_SERVER_LOCAL_USER_EXCEPTION_T_H
#define ZOT_PORTABLE_SERVER_LOCAL_USER_EXCEPTION_T_H

// A user exception of a local interface: it never travels, so its CDR
// operators refuse without touching the stream, and encoding or decoding
// it raises CORBA::MARSHAL.
//
// ZOT_PS_LOCAL_EXCEPTION(E) declares such an exception E, and its TypeCode
// constant _tc_E, inside the interface that raises it; the definitions are
// the rows of Local_User_Exceptions.cpp.

#include "zot/cdr/User_Exception_T.h"

template <class E>
class ZOT_Local_User_Exception_T : public ZOT_User_Exception_T<E> {
  friend bool operator<<(ZOT_OutputCDR &, const E &) { return false; }
  friend bool operator>>(ZOT_InputCDR &, E &) { return false; }

protected:
  ZOT_Local_User_Exception_T(const char *repository_id, const char *local_name)
      : ZOT_User_Exception_T<E>(repository_id, local_name) {}
  ZOT_Local_User_Exception_T(const ZOT_Local_User_Exception_T &) = default;
  ZOT_Local_User_Exception_T &
  operator=(const ZOT_Local_User_Exception_T &) = default;
};

#define ZOT_PS_LOCAL_EXCEPTION(E)                                              \
  class E : public ZOT_Local_User_Exception_T<E> {                             \
  public:                                                                      \
    E();                                                                       \
    E(const E &) = default;                                                    \
    E &operator=(const E &) = default;                                         \
    ~E() override;                                                             \
    CORBA::TypeCode_ptr _zot_type() const override;                            \
  };                                                                           \
  static CORBA::TypeCode_ptr const _tc_##E;

#endif // ZOT_PORTABLE_SERVER_LOCAL_USER_EXCEPTION_T_H
