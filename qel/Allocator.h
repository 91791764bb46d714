#ifndef QEL_ALLOCATOR_H
#define QEL_ALLOCATOR_H

// The one memory interface of the framework. Memory always goes back to the
// allocator that produced it. The name, sync and protect operations let a
// shared-memory allocator stand wherever a heap allocator does.

#include <cstddef>
#include <sys/types.h>

class QEL_Allocator {
public:
  virtual ~QEL_Allocator();

  // The process-wide default, made on first use (the heap allocator, in
  // static storage that is never destroyed); null only when the static-object
  // lock cannot be taken.
  static QEL_Allocator *instance();
  // Installs another default and returns the previous one; the caller owns
  // both.
  static QEL_Allocator *instance(QEL_Allocator *allocator);
  // Deletes the default if the framework owns it (at process shut-down).
  static void close_singleton();

  virtual void *malloc(size_t nbytes) = 0;
  // `nbytes` bytes all set to `initial_value`.
  virtual void *calloc(size_t nbytes, char initial_value = '\0') = 0;
  virtual void *calloc(size_t n_elem, size_t elem_size,
                       char initial_value = '\0') = 0;
  virtual void free(void *ptr) = 0;

  // Releases every resource, including the backing store.
  virtual int remove() = 0;

  // 0 bound, 1 already bound (duplicates not allowed), -1 failure.
  virtual int bind(const char *name, void *pointer, int duplicates = 0) = 0;
  // 0 bound; 1 already bound with `pointer` set to the bound value; -1.
  virtual int trybind(const char *name, void *&pointer) = 0;
  virtual int find(const char *name, void *&pointer) = 0;
  virtual int find(const char *name) = 0;
  virtual int unbind(const char *name) = 0;
  virtual int unbind(const char *name, void *&pointer) = 0;

  virtual int sync(ssize_t len = -1, int flags = 0) = 0;
  virtual int sync(void *addr, size_t len, int flags = 0) = 0;
  virtual int protect(ssize_t len = -1, int prot = 0) = 0;
  virtual int protect(void *addr, size_t len, int prot = 0) = 0;

  virtual void dump() const;

protected:
  QEL_Allocator() = default;

private:
  static QEL_Allocator *allocator_;
  // The held default belongs to the framework and is deleted at exit.
  static bool delete_allocator_;
};

// The heap: array new and delete, without throwing.
class QEL_New_Allocator : public QEL_Allocator {
public:
  // 0 bytes gives null and leaves errno alone; failure is ENOMEM.
  void *malloc(size_t nbytes) override;
  // 0 bytes gives a valid zero-length block.
  void *calloc(size_t nbytes, char initial_value = '\0') override;
  // A product that does not fit in size_t is refused with ENOMEM.
  void *calloc(size_t n_elem, size_t elem_size,
               char initial_value = '\0') override;
  void free(void *ptr) override;

  // Not supported: -1 with EOPNOTSUPP.
  int remove() override;
  int bind(const char *name, void *pointer, int duplicates = 0) override;
  int trybind(const char *name, void *&pointer) override;
  int find(const char *name, void *&pointer) override;
  int find(const char *name) override;
  int unbind(const char *name) override;
  int unbind(const char *name, void *&pointer) override;
  int sync(ssize_t len = -1, int flags = 0) override;
  int sync(void *addr, size_t len, int flags = 0) override;
  int protect(ssize_t len = -1, int prot = 0) override;
  int protect(void *addr, size_t len, int prot = 0) override;
};

// Hands out consecutive, unaligned pieces of a caller's buffer; memory
// comes back only with the whole buffer.
class QEL_Static_Allocator_Base : public QEL_Allocator {
public:
  QEL_Static_Allocator_Base(char *buffer, size_t size);

  // Null with ENOMEM once the buffer cannot hold `nbytes` more.
  void *malloc(size_t nbytes) override;
  void *calloc(size_t nbytes, char initial_value = '\0') override;
  // A product that does not fit in size_t is refused with ENOMEM.
  void *calloc(size_t n_elem, size_t elem_size,
               char initial_value = '\0') override;
  // Does nothing.
  void free(void *ptr) override;

  // Not supported: -1, errno untouched.
  int remove() override;
  int bind(const char *name, void *pointer, int duplicates = 0) override;
  int trybind(const char *name, void *&pointer) override;
  int find(const char *name, void *&pointer) override;
  int find(const char *name) override;
  int unbind(const char *name) override;
  int unbind(const char *name, void *&pointer) override;
  int sync(ssize_t len = -1, int flags = 0) override;
  int sync(void *addr, size_t len, int flags = 0) override;
  int protect(ssize_t len = -1, int prot = 0) override;
  int protect(void *addr, size_t len, int prot = 0) override;

protected:
  char *buffer_;
  size_t size_;
  size_t offset_ = 0;
};

#endif
