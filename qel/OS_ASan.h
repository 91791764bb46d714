#ifndef QEL_OS_ASAN_H
#define QEL_OS_ASAN_H

// What a build with AddressSanitizer is told about memory that the heap
// does not see: the pools hand out and take back pieces of large regions,
// and mark the pieces they hold as unaddressable, so that a use after free
// inside a pool is reported like one on the heap. Without AddressSanitizer
// QEL_ASAN is undefined and the marks cost nothing.
//
// Marks live in this process only, and stay on an address after its memory
// is unmapped: whoever unmaps marked memory clears the marks first.

#if defined(__SANITIZE_ADDRESS__)
#define QEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_ASAN 1
#endif
#endif

#ifdef QEL_ASAN
#include <sanitizer/asan_interface.h>
#define QEL_POISON_MEMORY(addr, size) ASAN_POISON_MEMORY_REGION(addr, size)
#define QEL_UNPOISON_MEMORY(addr, size) ASAN_UNPOISON_MEMORY_REGION(addr, size)
#else
#define QEL_POISON_MEMORY(addr, size) ((void)(addr), (void)(size))
#define QEL_UNPOISON_MEMORY(addr, size) ((void)(addr), (void)(size))
#endif

#endif
