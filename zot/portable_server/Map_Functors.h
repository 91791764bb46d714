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

// QEL::hash_pjw over the id's octets; an empty id hashes to 0.
class ZOT_ObjectId_Hash {
public:
  uint32_t operator()(const CORBA::OctetSeq &id) const {
    return QEL::hash_pjw(reinterpret_cast<const char *>(id.get_buffer()),
                         id.length());
  }
};

// Servants come from the heap, 16-byte aligned: the address's low bits say
// nothing and its bucket-relevant bits would crowd a few buckets. The
// Fibonacci multiple of the address without them spreads them evenly.
class ZOT_Servant_Hash {
public:
  uint32_t operator()(const ZOT_ServantBase *servant) const {
    const uint64_t address = reinterpret_cast<uintptr_t>(servant);
    return static_cast<uint32_t>(((address >> 4) * 0x9E3779B97F4A7C15ull) >>
                                 32);
  }
};

#endif // ZOT_MAP_FUNCTORS_H
