/*
 * hash() keeps the derived class's hash_i() result, with 0 meaning none yet.
 */
#include "qel/Hashable.h"

QEL_Hashable::~QEL_Hashable() = default;

unsigned long QEL_Hashable::hash() const {
  if (hash_value_ == 0)
    hash_value_ = hash_i();
  return hash_value_;
}
