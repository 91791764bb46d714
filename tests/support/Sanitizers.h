#ifndef QEL_TEST_SUPPORT_SANITIZERS_H
#define QEL_TEST_SUPPORT_SANITIZERS_H

// Which sanitizer a test is built with, for gcc (__SANITIZE_*__) and clang
// (__has_feature) alike: QEL_TEST_ASAN and QEL_TEST_TSAN are 1 or 0.

#if defined(__SANITIZE_ADDRESS__)
#define QEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_TEST_ASAN 1
#endif
#endif
#ifndef QEL_TEST_ASAN
#define QEL_TEST_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define QEL_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QEL_TEST_TSAN 1
#endif
#endif
#ifndef QEL_TEST_TSAN
#define QEL_TEST_TSAN 0
#endif

#endif // QEL_TEST_SUPPORT_SANITIZERS_H
