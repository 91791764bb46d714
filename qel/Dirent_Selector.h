#ifndef QEL_DIRENT_SELECTOR_H
#define QEL_DIRENT_SELECTOR_H

// The entries of a directory, chosen by a caller's filter and put in the
// caller's order (through scandir).

#include <dirent.h>

typedef int (*QEL_SCANDIR_SELECTOR)(const struct dirent *entry);
typedef int (*QEL_SCANDIR_COMPARATOR)(const struct dirent **a,
                                      const struct dirent **b);

class QEL_Dirent_Selector {
public:
  QEL_Dirent_Selector() = default;
  // Calls close().
  virtual ~QEL_Dirent_Selector();

  QEL_Dirent_Selector(const QEL_Dirent_Selector &) = delete;
  QEL_Dirent_Selector &operator=(const QEL_Dirent_Selector &) = delete;

  // Lists `directory`: the entries `selector` accepts (all when null), in
  // `comparator`'s order (the directory's own when null). An earlier list
  // is closed first. The number of entries, or -1 with scandir's errno.
  int open(const char *directory, QEL_SCANDIR_SELECTOR selector = nullptr,
           QEL_SCANDIR_COMPARATOR comparator = nullptr);
  // Frees the entries and the list; length() is -1 afterwards. Returns 0.
  int close();

  // The number of entries (-1 after a failed open or a close).
  int length() const { return n_; }
  // Entry `index`, 0 to length() - 1.
  dirent *operator[](int index) const { return namelist_[index]; }

private:
  dirent **namelist_ = nullptr;
  int n_ = 0;
};

#endif
