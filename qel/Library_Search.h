#ifndef QEL_LIBRARY_SEARCH_H
#define QEL_LIBRARY_SEARCH_H

// Finding shared-library files on the library path, the symbol-name rule of
// library handles, a temporary file without a name, and two small string
// tools.

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

namespace QEL {

// The names ldfind and ldopen accept, and the room their paths need.
constexpr size_t MAX_LIBRARY_PATH = 4096;

// The name a symbol has in a library: on this platform the name itself. A
// new[] copy for delete[]; null for a null name, null with ENOMEM when the
// copy cannot be made.
char *ldname(const char *symbol_name);

// Finds the file of a shared library. A name without '.' in its file part
// is tried with ".so" added; a name with one is tried as it is (a warning
// is logged unless it ends in ".so"). Each directory is tried with the file
// name, then with "lib" before it: the directory of the name itself when it
// has one, else every entry of LD_LIBRARY_PATH in order (an empty entry is
// "."). 0 with the first existing path in `pathname`; -1 with ENOENT when
// none exists (or LD_LIBRARY_PATH is unset), ENOMEM when a name or path
// does not fit. Paths longer than the buffer are cut.
int ldfind(const char *filename, char pathname[], size_t maxpathnamelen);

// fopen of the file ldfind finds; null when there is none.
FILE *ldopen(const char *filename, const char *type);

// Opens `filename` through QEL_OS::open and removes its name, so the file
// lives only as long as the handle. The handle, or -1 with errno (the
// handle is closed when the name cannot be removed).
int open_temp_file(const char *filename, int mode, mode_t perm = 0);

// Replaces every `search` in `str` by `replace`; how many were replaced.
size_t strrepl(char *str, char search, char replace);
size_t strrepl(wchar_t *str, wchar_t search, wchar_t replace);

// Splits a text at each occurrence of a multi-character `token`, without
// hidden state. A non-null `str` starts a split; null goes on from
// `next_start`. The token found is overwritten with a NUL, `next_start`
// moves past it (null after the last piece) and the current piece is
// returned; null once nothing is left.
char *strsplit_r(char *str, const char *token, char *&next_start);
wchar_t *strsplit_r(wchar_t *str, const wchar_t *token, wchar_t *&next_start);

} // namespace QEL

#endif
