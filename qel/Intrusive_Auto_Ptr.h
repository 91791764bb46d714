#ifndef QEL_INTRUSIVE_AUTO_PTR_H
#define QEL_INTRUSIVE_AUTO_PTR_H

// A smart pointer to an object that counts its own references: the free
// functions intrusive_add_ref(X *) and intrusive_remove_ref(X *), found by
// argument-dependent lookup, add and drop one (the object decides what to
// do when the last one goes).
template <class X> class QEL_Intrusive_Auto_Ptr {
public:
  QEL_Intrusive_Auto_Ptr(X *p = nullptr) : p_(p) { add_ref(p_); }
  QEL_Intrusive_Auto_Ptr(const QEL_Intrusive_Auto_Ptr &other) : p_(other.p_) {
    add_ref(p_);
  }
  ~QEL_Intrusive_Auto_Ptr() {
    X *p = p_;
    p_ = nullptr;
    remove_ref(p);
  }

  QEL_Intrusive_Auto_Ptr &operator=(const QEL_Intrusive_Auto_Ptr &other) {
    reset(other.p_);
    return *this;
  }

  // Drops the reference to the old object and holds p with a reference
  // added. The new reference comes first, so resetting to the object
  // already held never lets its count reach zero on the way.
  void reset(X *p = nullptr) {
    add_ref(p);
    X *old = p_;
    p_ = p;
    remove_ref(old);
  }

  // Trades the held objects: no count changes.
  void swap(QEL_Intrusive_Auto_Ptr &other) noexcept {
    X *const p = p_;
    p_ = other.p_;
    other.p_ = p;
  }

  // Holds `p` with the reference its caller gives up: no count changes.
  static QEL_Intrusive_Auto_Ptr adopt(X *p) {
    QEL_Intrusive_Auto_Ptr held;
    held.p_ = p;
    return held;
  }
  // Gives the held reference up to the caller: no count changes.
  X *release() {
    X *const p = p_;
    p_ = nullptr;
    return p;
  }

  X *get() const { return p_; }
  X *operator->() const { return p_; }
  X &operator*() const { return *p_; }

private:
  static void add_ref(X *p) {
    if (p != nullptr)
      intrusive_add_ref(p);
  }
  static void remove_ref(X *p) {
    if (p != nullptr)
      intrusive_remove_ref(p);
  }

  X *p_;
};

#endif
