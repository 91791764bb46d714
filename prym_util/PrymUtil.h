#ifndef PRYM_UTIL_PRYMUTIL_H
#define PRYM_UTIL_PRYMUTIL_H

// The library's one export: a process-wide reference count.
extern "C" int prym_util_ref_count;

#endif
