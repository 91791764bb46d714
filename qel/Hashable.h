#ifndef QEL_HASHABLE_H
#define QEL_HASHABLE_H

// An object that computes its hash once, on first use, and keeps it.
class QEL_Hashable {
public:
  virtual ~QEL_Hashable();

  // The kept hash, computed by hash_i() first when there is none yet. The
  // first call is not meant to race with another on the same object.
  virtual unsigned long hash() const;

protected:
  QEL_Hashable() = default;

  virtual unsigned long hash_i() const = 0;

  // 0 while not computed (a hash_i() of 0 is computed again each time).
  mutable unsigned long hash_value_ = 0;
};

#endif
