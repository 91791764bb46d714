#ifndef QEL_ADDR_H
#define QEL_ADDR_H

// The base of every address type: an address family and the size of the
// address in bytes, both -1 for the wildcard `sap_any`, which stands for
// "no particular address" wherever an address is asked for.
class QEL_Addr {
public:
  // constexpr, so that sap_any is constant-initialised and usable by any
  // code that runs while the library loads.
  constexpr explicit QEL_Addr(int type = -1, int size = -1)
      : addr_type_(type), addr_size_(size) {}
  virtual ~QEL_Addr();

  // The base holds no address: null, nothing set, hash 0.
  virtual void *get_addr() const;
  virtual void set_addr(const void *addr, int len);
  virtual unsigned long hash() const;

  int get_type() const { return addr_type_; }
  void set_type(int type) { addr_type_ = type; }
  int get_size() const { return addr_size_; }
  void set_size(int size) { addr_size_ = size; }
  void base_set(int type, int size) {
    addr_type_ = type;
    addr_size_ = size;
  }

  // Same type and size; derived classes compare their own fields too.
  bool operator==(const QEL_Addr &other) const {
    return addr_type_ == other.addr_type_ && addr_size_ == other.addr_size_;
  }
  bool operator!=(const QEL_Addr &other) const { return !(*this == other); }

  // The wildcard {-1, -1}; defined with the other objects made at load.
  static const QEL_Addr sap_any;

protected:
  int addr_type_;
  int addr_size_;
};

#endif
