#ifndef ZOT_MAP_FUNCTORS_H
#define ZOT_MAP_FUNCTORS_H

// Hash and equality of the object adapter's map keys: object ids (octet
// sequences) and servants.

#include <cstdint>
#include <cstring>

#include "qel/Functor.h"
#include "qel/QEL.h"
#include "zot/sequences/Basic_Sequences.h"

class ZOT_ServantBase;

// Object ids are equal when they hold the same octets.
template <> class QEL_Equal_To<CORBA::OctetSeq> {
public:
  bool operator()(const CORBA::OctetSeq &lhs,
                  const CORBA::OctetSeq &rhs) const {
    const CORBA::ULong length = lhs.length();
    return length == rhs.length() &&
           (length == 0 ||
            std::memcmp(lhs.get_buffer(), rhs.get_buffer(), length) == 0);
  }
};

// Generated ids are counters and users' ids often differ in their last
// characters only: a bucket number must depend on every bit of every
// octet. (QEL::hash_pjw gives 100,000 counter ids only 41,457 values,
// which fall into 4 of 64 buckets.) FNV-1a over the octets, then
// MurmurHash3's final mix, which carries the high bits into the low ones a
// bucket count keeps. An empty id hashes to 0.
class ZOT_ObjectId_Hash {
public:
  uint32_t operator()(const CORBA::OctetSeq &id) const {
    const CORBA::ULong length = id.length();
    if (length == 0)
      return 0;
    const CORBA::Octet *octet = id.get_buffer();
    uint32_t h = 2166136261u;
    for (CORBA::ULong i = 0; i < length; ++i)
      h = (h ^ octet[i]) * 16777619u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
  }
};

// Servants come from the heap, often one after the other: addresses a
// fixed stride apart, whose low bits never change. QEL::hash_address makes
// every bit of the address reach the low bits a bucket count keeps.
class ZOT_Servant_Hash {
public:
  uint32_t operator()(const ZOT_ServantBase *servant) const {
    return QEL::hash_address(servant);
  }
};

#endif // ZOT_MAP_FUNCTORS_H
