#ifndef ZOT_SEQ_VAROUT_T_H
#define ZOT_SEQ_VAROUT_T_H

// The _var and _out holders of a sequence type: a _var owns one heap
// sequence (freed when replaced or destroyed); an _out refers to a
// sequence pointer owned elsewhere.

#include "zot/types/Basic_Types.h"

template <typename SEQ> class ZOT_Seq_Var_T {
public:
  ZOT_Seq_Var_T() = default;
  // Takes `p` over.
  ZOT_Seq_Var_T(SEQ *p) : ptr_(p) {}
  ZOT_Seq_Var_T(const ZOT_Seq_Var_T &p)
      : ptr_(p.ptr_ != nullptr ? new SEQ(*p.ptr_) : nullptr) {}
  ~ZOT_Seq_Var_T() { delete ptr_; }

  ZOT_Seq_Var_T &operator=(SEQ *p) {
    if (p != ptr_) {
      delete ptr_;
      ptr_ = p;
    }
    return *this;
  }
  ZOT_Seq_Var_T &operator=(const ZOT_Seq_Var_T &p) {
    if (this != &p)
      *this = p.ptr_ != nullptr ? new SEQ(*p.ptr_) : nullptr;
    return *this;
  }

  SEQ *operator->() const { return ptr_; }
  operator const SEQ &() const { return *ptr_; }
  operator SEQ &() { return *ptr_; }
  decltype(auto) operator[](CORBA::ULong i) { return (*ptr_)[i]; }
  decltype(auto) operator[](CORBA::ULong i) const {
    return static_cast<const SEQ &>(*ptr_)[i];
  }

  const SEQ &in() const { return *ptr_; }
  SEQ &inout() { return *ptr_; }
  // Frees the held sequence first.
  SEQ *&out() {
    delete ptr_;
    ptr_ = nullptr;
    return ptr_;
  }
  SEQ *_retn() {
    SEQ *const p = ptr_;
    ptr_ = nullptr;
    return p;
  }
  SEQ *ptr() const { return ptr_; }

private:
  SEQ *ptr_ = nullptr;
};

template <typename SEQ> class ZOT_Seq_Out_T {
public:
  ZOT_Seq_Out_T(SEQ *&p) : ptr_(p) { ptr_ = nullptr; }
  // Frees the holder's sequence and refers to its variable.
  ZOT_Seq_Out_T(ZOT_Seq_Var_T<SEQ> &p) : ptr_(p.out()) {}
  ZOT_Seq_Out_T(const ZOT_Seq_Out_T &p) : ptr_(p.ptr_) {}

  ZOT_Seq_Out_T &operator=(const ZOT_Seq_Out_T &p) {
    ptr_ = p.ptr_;
    return *this;
  }
  // Stores `p`, which the owner of the variable then owns.
  ZOT_Seq_Out_T &operator=(SEQ *p) {
    ptr_ = p;
    return *this;
  }

  operator SEQ *&() { return ptr_; }
  SEQ *&ptr() { return ptr_; }
  SEQ *operator->() { return ptr_; }

private:
  SEQ *&ptr_;
};

#endif // ZOT_SEQ_VAROUT_T_H
