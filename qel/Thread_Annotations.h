#ifndef QEL_THREAD_ANNOTATIONS_H
#define QEL_THREAD_ANNOTATIONS_H

// Lock contracts checked by clang's thread-safety analysis
// (-Wthread-safety): which lock guards a member, which lock a function
// needs held ("_i" forms), which it takes or gives back. Empty for other
// compilers, so the annotations cost nothing there.

#if defined(__clang__)
#define QEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QEL_THREAD_ANNOTATION(x)
#endif

#define QEL_CAPABILITY(name) QEL_THREAD_ANNOTATION(capability(name))
#define QEL_SCOPED_CAPABILITY QEL_THREAD_ANNOTATION(scoped_lockable)
#define QEL_GUARDED_BY(lock) QEL_THREAD_ANNOTATION(guarded_by(lock))
#define QEL_PT_GUARDED_BY(lock) QEL_THREAD_ANNOTATION(pt_guarded_by(lock))
#define QEL_REQUIRES(...)                                                      \
  QEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QEL_REQUIRES_SHARED(...)                                               \
  QEL_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define QEL_ACQUIRE(...) QEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QEL_ACQUIRE_SHARED(...)                                                \
  QEL_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define QEL_RELEASE(...) QEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QEL_RELEASE_SHARED(...)                                                \
  QEL_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define QEL_RELEASE_GENERIC(...)                                               \
  QEL_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define QEL_TRY_ACQUIRE(...)                                                   \
  QEL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define QEL_TRY_ACQUIRE_SHARED(...)                                            \
  QEL_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
// Lock order: this lock is taken only after (before) the ones named.
#define QEL_ACQUIRED_AFTER(...)                                                \
  QEL_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define QEL_ACQUIRED_BEFORE(...)                                               \
  QEL_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define QEL_EXCLUDES(...) QEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define QEL_ASSERT_CAPABILITY(x) QEL_THREAD_ANNOTATION(assert_capability(x))
#define QEL_RETURN_CAPABILITY(x) QEL_THREAD_ANNOTATION(lock_returned(x))
#define QEL_NO_THREAD_SAFETY_ANALYSIS                                          \
  QEL_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif
