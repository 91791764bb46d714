#ifndef ZOT_VT_MAPS_RESET_H
#define ZOT_VT_MAPS_RESET_H

// Empties a stream's value-type indirection tables when a message's
// arguments are done, also when an argument raises: the tables name
// positions in that message only.

namespace ZOT {

template <class STREAM> class VT_Maps_Reset {
public:
  explicit VT_Maps_Reset(STREAM &cdr) : cdr_(cdr) {}
  ~VT_Maps_Reset() { cdr_.reset_vt_indirect_maps(); }
  VT_Maps_Reset(const VT_Maps_Reset &) = delete;
  VT_Maps_Reset &operator=(const VT_Maps_Reset &) = delete;

private:
  STREAM &cdr_;
};

} // namespace ZOT

#endif // ZOT_VT_MAPS_RESET_H
