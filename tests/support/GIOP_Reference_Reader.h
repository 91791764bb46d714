/*
 * Turns one complete GIOP message held in memory into a plain struct of its header fields, or into
 * an error text. The entry function checks the fixed header, then walks the type-specific header
 * with a cursor that knows the byte order and the current position. Failure is sticky: once a read
 * runs out of octets, later reads give zeros or empty values, so the parsing code runs straight
 * through and looks at the outcome once, at the end. The result copies what it keeps and does not
 * refer to the input afterwards.
 */
#ifndef QEL_TEST_SUPPORT_GIOP_REFERENCE_READER_H
#define QEL_TEST_SUPPORT_GIOP_REFERENCE_READER_H

// A GIOP reader written from the OMG rules alone, to check the broker's
// writers and readers against: the 12-octet header, then the Request,
// Reply, LocateRequest, LocateReply, CancelRequest and Fragment headers of
// GIOP 1.0, 1.1 and 1.2, with CDR alignment counted from the first octet
// of the message. It shares no code with the broker.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel_test {
namespace giop {

typedef std::vector<uint8_t> Octets;

struct Profile {
  uint32_t tag = 0;
  Octets data;
};

// Fields that the message's type or version does not carry keep the defaults given here, so look
// at type and minor before trusting a zero or an empty value.
struct Message {
  // Empty when the message was read to the end of its header.
  std::string error;

  uint8_t major = 0, minor = 0, flags = 0, type = 0;
  uint32_t size = 0;
  bool little_endian = false;
  bool more_fragments = false;

  std::vector<std::pair<uint32_t, Octets>> contexts;
  uint32_t request_id = 0;
  // 1.0 and 1.1: the response-expected octet; 1.2: the response flags.
  uint8_t response = 0;
  uint8_t reserved[3] = {0, 0, 0};
  // The target: 1.0 and 1.1 always a key (disposition 0).
  int16_t disposition = 0;
  Octets object_key;
  Profile profile;
  uint32_t profile_index = 0;
  std::string type_id;
  std::vector<Profile> profiles;
  std::string operation;
  Octets principal;
  uint32_t status = 0;
  // A LocateReply's forward reference.
  std::string forward_type_id;
  std::vector<Profile> forward_profiles;
  // Where the header ends (the body, if any, starts).
  size_t header_end = 0;
};

// Holds a reference to the octets, which must outlive the cursor. Positions count from the start
// of the message, not of the current field, because alignment depends on that.
class Cursor {
public:
  Cursor(const Octets &m, bool little) : m_(m), little_(little) {}

  size_t pos() const { return pos_; }
  void pos(size_t p) { pos_ = p; }
  bool ok() const { return ok_; }

  // In a 1.2 Request the disposition ends at octet 22, so the key length that follows is read from
  // 24. Padding may carry the position past the end; ok_ is then cleared, which keeps the unsigned
  // subtractions in number() and octets() from wrapping.
  void align(size_t n) {
    while (pos_ % n != 0)
      ++pos_;
    if (pos_ > m_.size())
      ok_ = false;
  }
  uint64_t number(size_t n) {
    align(n);
    if (!ok_ || m_.size() - pos_ < n) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t octet = m_[pos_ + i];
      // For a 4-octet value the first octet is shifted by 0 when little-endian and by 24 when
      // big-endian.
      v |= octet << (8 * (little_ ? i : n - 1 - i));
    }
    pos_ += n;
    return v;
  }
  uint8_t u8() { return static_cast<uint8_t>(number(1)); }
  uint16_t u16() { return static_cast<uint16_t>(number(2)); }
  uint32_t u32() { return static_cast<uint32_t>(number(4)); }
  Octets octets(size_t n) {
    if (!ok_ || m_.size() - pos_ < n) {
      ok_ = false;
      return Octets();
    }
    Octets o(m_.begin() + static_cast<std::ptrdiff_t>(pos_),
             m_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return o;
  }
  Octets sequence() { return octets(u32()); }
  std::string string() {
    const uint32_t n = u32();
    const Octets o = octets(n);
    // The length counts the terminating zero, so even an empty string has length 1 and a length of
    // 0 is an error. Testing n first also keeps back() off an empty vector.
    if (!ok_ || n == 0 || o.back() != 0) {
      ok_ = false;
      return std::string();
    }
    return std::string(o.begin(), o.end() - 1);
  }
  Profile profile() {
    Profile p;
    p.tag = u32();
    p.data = sequence();
    return p;
  }
  std::vector<Profile> ior(std::string &type_id) {
    type_id = string();
    const uint32_t n = ok_ ? u32() : 0;
    // A profile takes at least 8 octets: a count beyond that is a lie.
    std::vector<Profile> profiles;
    // Checked before resize(), so a corrupt count cannot cause a huge allocation: with 20 octets
    // left, at most 2 profiles are accepted.
    if (n > (m_.size() - pos_) / 8) {
      ok_ = false;
      return profiles;
    }
    profiles.resize(n);
    for (size_t i = 0; ok_ && i < profiles.size(); ++i)
      profiles[i] = profile();
    return profiles;
  }
  std::vector<std::pair<uint32_t, Octets>> contexts() {
    std::vector<std::pair<uint32_t, Octets>> list;
    const uint32_t n = u32();
    for (uint32_t i = 0; ok_ && i < n; ++i) {
      // Read in its own statement, since the order in which function arguments are evaluated is
      // unspecified and the id must come before the data.
      const uint32_t id = u32();
      list.emplace_back(id, sequence());
    }
    return list;
  }

private:
  const Octets &m_;
  bool little_;
  size_t pos_ = 0;
  bool ok_ = true;
};

inline void read_target_1_2(Cursor &c, Message &m) {
  m.disposition = static_cast<int16_t>(c.u16());
  switch (m.disposition) {
  case 0:
    m.object_key = c.sequence();
    break;
  case 1:
    m.profile = c.profile();
    break;
  case 2:
    m.profile_index = c.u32();
    m.profiles = c.ior(m.type_id);
    break;
  default:
    m.error = "unknown addressing disposition";
  }
}

inline Message read_message(const Octets &octets) {
  Message m;
  if (octets.size() < 12) {
    m.error = "short header";
    return m;
  }
  if (octets[0] != 'G' || octets[1] != 'I' || octets[2] != 'O' ||
      octets[3] != 'P') {
    m.error = "bad magic";
    return m;
  }
  m.major = octets[4];
  m.minor = octets[5];
  m.flags = octets[6];
  m.type = octets[7];
  if (m.major != 1 || m.minor > 2) {
    m.error = "bad version";
    return m;
  }
  // In 1.0 this octet is a plain byte-order boolean; only from 1.1 on is it a set of flag bits.
  if (m.minor == 0 && m.flags > 1) {
    m.error = "bad 1.0 byte order";
    return m;
  }
  m.little_endian = (m.flags & 1) != 0;
  m.more_fragments = m.minor != 0 && (m.flags & 2) != 0;
  Cursor c(octets, m.little_endian);
  c.pos(8);
  m.size = c.u32();
  // The buffer must hold exactly one message: trailing octets are refused just like missing ones.
  if (octets.size() - 12 != m.size) {
    m.error = "size does not match";
    return m;
  }
  const bool v12 = m.minor == 2;
  switch (m.type) {
  case 0: // Request
    // 1.2 moved the service contexts from the front of the Request and Reply headers to the end,
    // hence the separate branches.
    if (v12) {
      m.request_id = c.u32();
      m.response = c.u8();
      for (uint8_t &r : m.reserved)
        r = c.u8();
      read_target_1_2(c, m);
      m.operation = c.string();
      m.contexts = c.contexts();
    } else {
      m.contexts = c.contexts();
      m.request_id = c.u32();
      m.response = c.u8();
      if (m.minor == 1)
        for (uint8_t &r : m.reserved)
          r = c.u8();
      m.object_key = c.sequence();
      m.operation = c.string();
      m.principal = c.sequence();
    }
    break;
  case 1: // Reply
    if (v12) {
      m.request_id = c.u32();
      m.status = c.u32();
      m.contexts = c.contexts();
    } else {
      m.contexts = c.contexts();
      m.request_id = c.u32();
      m.status = c.u32();
    }
    break;
  case 2: // CancelRequest
    m.request_id = c.u32();
    break;
  case 3: // LocateRequest
    m.request_id = c.u32();
    if (v12)
      read_target_1_2(c, m);
    else
      m.object_key = c.sequence();
    break;
  case 4: // LocateReply
    m.request_id = c.u32();
    m.status = c.u32();
    // Only these statuses carry an object reference, which is read as part of the header, so
    // header_end then lies behind it.
    if (m.status == 2 || (v12 && m.status == 3))
      m.forward_profiles = c.ior(m.forward_type_id);
    break;
  case 5: // CloseConnection
  case 6: // MessageError
    break;
  case 7: // Fragment
    // A 1.1 Fragment has no header of its own: request_id stays 0 and header_end is 12.
    if (v12)
      m.request_id = c.u32();
    break;
  default:
    m.error = "unknown message type";
    return m;
  }
  // An error already set, such as an unknown disposition, is more precise and is kept.
  if (!c.ok() && m.error.empty())
    m.error = "header runs past the message";
  m.header_end = c.pos();
  return m;
}

} // namespace giop
} // namespace qel_test

#endif // QEL_TEST_SUPPORT_GIOP_REFERENCE_READER_H
