#ifndef QEL_SPIPE_ADDR_H
#define QEL_SPIPE_ADDR_H

// The address of a rendezvous pipe: the owner's group and user ids and the
// path of the rendezvous point.

#include <cstddef>
#include <cstdint>

#include "qel/Addr.h"

class QEL_SPIPE_Addr : public QEL_Addr {
public:
  static constexpr int ADDR_TYPE = 42;
  static constexpr size_t PATH_SIZE = 4097; // with the terminator

  // The record the address is: its whole size is the address's size.
  struct SPIPE_Addr {
    uint32_t gid;
    uint32_t uid;
    char rendezvous[PATH_SIZE];
  };

  // All zero, of full size.
  QEL_SPIPE_Addr();
  QEL_SPIPE_Addr(const QEL_SPIPE_Addr &other);
  QEL_SPIPE_Addr &operator=(const QEL_SPIPE_Addr &other);
  // set() with these arguments.
  explicit QEL_SPIPE_Addr(const char *path, uint32_t gid = 0, uint32_t uid = 0);

  // The path (cut to 4096 characters) and ids; ids of 0 are the process's
  // own. The size covers the ids and the path with its terminator. 0, or
  // -1 with EINVAL for a null path.
  int set(const char *path, uint32_t gid = 0, uint32_t uid = 0);
  // Takes the other's type and size and as many bytes of its record; a
  // source of type -1 gives an all-zero record. 0.
  int set(const QEL_SPIPE_Addr &other);

  void *get_addr() const override;
  // Copies `len` bytes (at most the record's size) into the record, whose
  // size becomes `len`.
  void set_addr(const void *addr, int len) override;
  // The path, cut to `length` - 1 characters. 0.
  virtual int addr_to_string(char *buffer, size_t length) const;
  // set(path, 0, 0).
  virtual int string_to_addr(const char *path);

  const char *get_path_name() const { return spipe_addr_.rendezvous; }
  uint32_t group_id() const { return spipe_addr_.gid; }
  uint32_t user_id() const { return spipe_addr_.uid; }

private:
  SPIPE_Addr spipe_addr_;
};

static_assert(sizeof(QEL_SPIPE_Addr::SPIPE_Addr) == 4108,
              "the rendezvous record keeps its size");

#endif
