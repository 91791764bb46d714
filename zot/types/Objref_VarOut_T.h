#ifndef ZOT_OBJREF_VAROUT_T_H
#define ZOT_OBJREF_VAROUT_T_H

// The _var and _out holders of an interface's references, through its
// ZOT::Objref_Traits: a _var owns one reference and releases it when
// replaced or destroyed; an _out refers to a reference variable owned
// elsewhere (an out argument).

#include "zot/types/Objref_Traits_T.h"

template <typename T> class ZOT_Objref_Var_T {
public:
  typedef ZOT::Objref_Traits<T> traits;

  ZOT_Objref_Var_T() : ptr_(traits::nil()) {}
  // Takes the reference `p` carries over.
  ZOT_Objref_Var_T(T *p) : ptr_(p) {}
  ZOT_Objref_Var_T(const ZOT_Objref_Var_T &p)
      : ptr_(traits::duplicate(p.ptr_)) {}
  ~ZOT_Objref_Var_T() { traits::release(ptr_); }

  ZOT_Objref_Var_T &operator=(T *p) {
    if (p != ptr_) {
      traits::release(ptr_);
      ptr_ = p;
    }
    return *this;
  }
  ZOT_Objref_Var_T &operator=(const ZOT_Objref_Var_T &p) {
    if (this != &p) {
      T *const copy = traits::duplicate(p.ptr_);
      traits::release(ptr_);
      ptr_ = copy;
    }
    return *this;
  }

  T *operator->() const { return ptr_; }
  operator T * const &() const { return ptr_; }
  operator T *&() { return ptr_; }

  T *in() const { return ptr_; }
  T *&inout() { return ptr_; }
  // Releases the held reference first.
  T *&out() {
    traits::release(ptr_);
    ptr_ = traits::nil();
    return ptr_;
  }
  // Hands the reference to the caller.
  T *_retn() {
    T *const p = ptr_;
    ptr_ = traits::nil();
    return p;
  }
  T *ptr() const { return ptr_; }

private:
  T *ptr_;
};

template <typename T> class ZOT_Objref_Out_T {
public:
  typedef ZOT::Objref_Traits<T> traits;

  ZOT_Objref_Out_T(T *&p) : ptr_(p) { ptr_ = traits::nil(); }
  // Releases the holder's reference and refers to its variable.
  ZOT_Objref_Out_T(ZOT_Objref_Var_T<T> &p) : ptr_(p.out()) {}
  ZOT_Objref_Out_T(const ZOT_Objref_Out_T &p) : ptr_(p.ptr_) {}

  ZOT_Objref_Out_T &operator=(const ZOT_Objref_Out_T &p) {
    ptr_ = p.ptr_;
    return *this;
  }
  // Stores the reference `p` carries.
  ZOT_Objref_Out_T &operator=(T *p) {
    ptr_ = p;
    return *this;
  }
  ZOT_Objref_Out_T &operator=(const ZOT_Objref_Var_T<T> &p) {
    ptr_ = traits::duplicate(p.ptr());
    return *this;
  }

  operator T *&() { return ptr_; }
  T *&ptr() { return ptr_; }
  T *operator->() { return ptr_; }

private:
  T *&ptr_;
};

#endif // ZOT_OBJREF_VAROUT_T_H
