#ifndef ZOT_STORABLE_FLATFILEFACTORY_H
#define ZOT_STORABLE_FLATFILEFACTORY_H

// Flat-file streams for the files of one directory.

#include "zot/persistence/Storable_Factory.h"

namespace ZOT {

class Storable_FlatFileFactory : public Storable_Factory {
public:
  Storable_FlatFileFactory(const QEL_String_Base<char> &directory,
                           bool use_backup, bool retry_on_ebadf);
  // Retries on stale handles exactly when the directory is on NFS.
  Storable_FlatFileFactory(const QEL_String_Base<char> &directory,
                           bool use_backup);
  ~Storable_FlatFileFactory() override;

  const QEL_String_Base<char> &get_directory() const { return directory_; }
  bool use_backup() const { return use_backup_; }
  bool retry_on_ebadf() const { return retry_on_ebadf_; }

  // A Storable_FlatFileStream on directory + "/" + file (the "/" always,
  // also after an empty directory or one ending in "/"), with this
  // factory's backup and retry settings.
  Storable_Base *create_stream(const QEL_String_Base<char> &file,
                               const char *mode, bool = false) override;

  // Whether the directory (made absolute from the current directory when
  // relative) lies on a mount of type "nfs", looked up in "/etc/mtab".
  // The mount that counts is the last of the longest mount directories
  // that are a plain text prefix of the path (no check that the prefix
  // ends at a path component: a mount on ".../a" counts for ".../ab"),
  // the first exact match ending the search; only the type "nfs", in any
  // case, counts as NFS ("nfs4" does not). Kept so for the files and
  // set-ups that rely on it.
  static bool is_nfs(const QEL_String_Base<char> &directory);

private:
  QEL_String_Base<char> directory_;
  bool use_backup_;
  bool retry_on_ebadf_;
};

namespace Storable_Detail {
// is_nfs over the given mount table instead of "/etc/mtab".
bool is_nfs(const QEL_String_Base<char> &directory, const char *mount_table);
} // namespace Storable_Detail

} // namespace ZOT

#endif // ZOT_STORABLE_FLATFILEFACTORY_H
